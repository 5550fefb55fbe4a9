// Plays the audio tracks of a CD through the audio layer's playback: the
// track's sectors are read with libcdio on a thread of the player and queued
// while they sound. Play goes on into the following audio tracks to the end
// of the disc, as a CD player does.
#pragma once

#include "cd/cd.h"

#include "audio/audio.h"
#include "audio/playback.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace nw::cd {

class Player {
  public:
    explicit Player(int output_device = audio::default_device);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Opens the disc in `device` and reads its tracks; closes what was open.
    // Reading the tracks can take seconds on a real drive.
    Problem open(const std::string& device);
    // Opens the drive of a disc whose tracks an earlier query (CdQueries) has
    // read, and plays by those tracks: quick enough for the UI thread.
    Problem open(const DiscInfo& disc);
    void close(); // stops and releases the drive; safe to repeat
    const DiscInfo& disc() const { return disc_; }

    // Plays `track` from its start. Fails for a track number the disc does not
    // have (0 included) or a data track, and when the output cannot be opened.
    Problem play_track(int track);
    void pause();
    void resume();
    // Stops and goes back to the start of the current track.
    void stop();
    // Moves within the current track; a position past its end ends the track.
    void seek(int seconds);
    // The next or the previous audio track; false when there is none.
    bool next();
    bool previous();

    // The track that plays, or that played last (stopped or at the end of the
    // disc); 0 before anything has played.
    int current_track() const;
    // Whole seconds played in the current track.
    int position_seconds() const;
    bool is_playing() const;
    // Why play stopped by itself (the drive failed, the output failed).
    Problem problem() const;

  private:
    void halt();                              // ends the session's thread and closes the output
    void run(int track);                      // one session: this track and the ones after it
    int neighbour(int track, int step) const; // the nearest audio track that way, 0 when none

    struct OpenDrive; // the libcdio handle

    int output_device_;
    std::unique_ptr<OpenDrive> drive_;
    DiscInfo disc_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    audio::Playback playback_;
    std::thread session_;
    bool halting_ = false;
    bool paused_ = false;
    int current_ = 0;
    std::uint64_t queued_ = 0; // frames of the current track queued so far
    std::uint64_t track_frames_ = 0;
    std::optional<std::uint64_t> pending_seek_;
    bool at_end_ = false; // the disc has played to its end
    Problem problem_;
};

} // namespace nw::cd
