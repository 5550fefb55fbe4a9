/*
 * Turns a disc's track list into continuous sound. The public calls run on the caller's thread,
 * while play_track() starts one reading thread that executes run(), which feeds playback_ in
 * chunks and moves on to the next audio track by itself. mutex_ guards the play state the two
 * threads share. run() reads drive_ and disc_ without it, so these may change only after halt()
 * has joined the thread. A disc has to be opened before play_track() can succeed.
 */
#include "cd/player.h"
#include "cd/cd_internal.h"

#include <cdio/read.h>

#include <chrono>
#include <vector>

namespace nw::cd {

namespace {

// Sectors read at a time: one second of audio.
constexpr int kChunkSectors = sectors_per_second;

} // namespace

// The header only declares this type, so whatever deletes drive_, such as close() and the
// destructor, has to be defined below this point.
struct Player::OpenDrive {
    detail::CdioPtr cdio;
};

Player::Player(int output_device) : output_device_(output_device) {}

Player::~Player() {
    close();
}

Problem Player::open(const std::string& device) {
    close();
    Problem problem;
    detail::CdioPtr cdio = detail::open_cdio(device, problem);
    disc_ = DiscInfo{};
    disc_.device = device;
    if (!cdio) {
        disc_.problem = problem;
        return problem;
    }
    detail::read_toc(cdio.get(), disc_);
    // Without a disc drive_ stays null, which makes play_track() refuse any number.
    if (!disc_.present()) return disc_.problem;
    drive_ = std::make_unique<OpenDrive>(OpenDrive{std::move(cdio)});
    return disc_.problem; // a disc without audio opens, but says so
}

Problem Player::open(const DiscInfo& disc) {
    close();
    if (!disc.present()) {
        disc_ = disc;
        return disc.problem ? disc.problem
                            : Problem{Trouble::no_disc, problem_message(Trouble::no_disc, disc.device)};
    }
    Problem problem;
    detail::CdioPtr cdio = detail::open_cdio(disc.device, problem);
    // On this path disc_ stays the empty one that close() left, and drive_ stays null.
    if (!cdio) return problem;
    disc_ = disc;
    drive_ = std::make_unique<OpenDrive>(OpenDrive{std::move(cdio)});
    return disc_.problem;
}

void Player::close() {
    // halt() comes first and outside the lock: it takes mutex_ itself, and run() must have ended
    // before the handle it reads from goes away.
    halt();
    std::lock_guard lock(mutex_);
    current_ = 0;
    drive_.reset();
    disc_ = DiscInfo{};
}

void Player::halt() {
    {
        std::lock_guard lock(mutex_);
        halting_ = true;
    }
    wake_.notify_all();
    // mutex_ is free here because run() needs it to see halting_; holding it would block both
    // threads for good. A read already under way is finished first.
    if (session_.joinable()) session_.join();
    std::lock_guard lock(mutex_);
    // Cleared only after the join, or the old session could miss it; left set, it would end the
    // next session at its first check.
    halting_ = false;
    playback_.close();
    queued_ = 0;
    track_frames_ = 0;
    pending_seek_.reset();
}

Problem Player::play_track(int track) {
    // Checked before halt(), so a refused track leaves the one that plays undisturbed.
    const Track* t = disc_.track(track);
    if (!drive_ || !t)
        return {Trouble::bad_track, problem_message(Trouble::bad_track, disc_.device, std::to_string(track))};
    if (!t->audio)
        return {Trouble::not_audio, problem_message(Trouble::not_audio, disc_.device, std::to_string(track))};
    halt();
    const int result = playback_.open(output_device_, sample_rate, 2);
    std::lock_guard lock(mutex_);
    current_ = track;
    queued_ = 0;
    track_frames_ = static_cast<std::uint64_t>(t->sectors) * frames_per_sector;
    paused_ = false;
    at_end_ = false;
    problem_ = {};
    if (result != audio::ok) {
        problem_ = {Trouble::read_error, "The CD cannot be played: " + playback_.last_error()};
        return problem_;
    }
    session_ = std::thread([this, track] { run(track); });
    return {};
}

void Player::run(int track) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kChunkSectors) * samples_per_sector);
    for (;;) {
        const Track* t = disc_.track(track);
        {
            std::lock_guard lock(mutex_);
            current_ = track;
            queued_ = 0;
            track_frames_ = static_cast<std::uint64_t>(t->sectors) * frames_per_sector;
        }
        // Queue the track while its beginning already sounds.
        for (std::int32_t done = 0; done < t->sectors;) {
            // A 200-sector track is read as 75, 75 and 50 sectors. The read runs without mutex_,
            // so pause() and seek() need not wait for the drive.
            const int count = std::min<std::int32_t>(kChunkSectors, t->sectors - done);
            const auto result = cdio_read_audio_sectors(drive_->cdio.get(), samples.data(),
                                                        t->first_sector + done, static_cast<unsigned>(count));
            std::lock_guard lock(mutex_);
            if (halting_) return;
            if (result != DRIVER_OP_SUCCESS) {
                problem_ = {Trouble::read_error,
                            problem_message(Trouble::read_error, disc_.device, std::to_string(track))};
                playback_.pause();
                return;
            }
            playback_.queue(samples.data(), static_cast<std::size_t>(count) * frames_per_sector);
            done += count;
            queued_ += static_cast<std::uint64_t>(count) * frames_per_sector;
            // For example, seek(30) with 10 seconds queued leaves frame 1323000 pending (30 *
            // 44100). The sound stays off until queued_ has reached it, then starts there unless
            // paused.
            if (pending_seek_ && *pending_seek_ <= queued_) {
                playback_.seek(*pending_seek_);
                pending_seek_.reset();
            }
            if (!paused_ && !pending_seek_ && !playback_.is_playing() && playback_.position() < queued_)
                playback_.play();
        }
        // Wait for the track to sound to its end.
        std::unique_lock lock(mutex_);
        // The position is polled every 20 ms; seek(), resume() and halt() cut the wait short
        // through wake_. While paused, the end is not tested.
        while (!halting_) {
            if (pending_seek_) { // past the end: the track is over
                pending_seek_.reset();
                break;
            }
            if (!paused_ && playback_.position() >= track_frames_) break;
            wake_.wait_for(lock, std::chrono::milliseconds(20));
        }
        if (halting_) return;
        const int following = neighbour(track, 1);
        if (following == 0) {
            at_end_ = true;
            playback_.stop();
            return;
        }
        // The next track gets a queue of its own.
        const int result = playback_.open(output_device_, sample_rate, 2);
        if (result != audio::ok) {
            problem_ = {Trouble::read_error, "The CD cannot be played: " + playback_.last_error()};
            return;
        }
        track = following;
    }
}

// Walks over data tracks and gives up at the first number the disc lacks. With audio tracks 1 and
// 3 around data track 2, neighbour(1, 1) gives 3. From 0, before anything has played, a step of 1
// begins at track 1.
int Player::neighbour(int track, int step) const {
    for (int n = track + step; n >= 1 && n <= 99; n += step) {
        const Track* t = disc_.track(n);
        if (!t) return 0;
        if (t->audio) return n;
    }
    return 0;
}

void Player::pause() {
    std::lock_guard lock(mutex_);
    // Keeps run() from starting the sound again with its next chunk; the reading itself goes on.
    paused_ = true;
    playback_.pause();
}

void Player::resume() {
    std::lock_guard lock(mutex_);
    // Once play has ended by itself (the end of the disc, a failure) only play_track() starts it again.
    if (at_end_ || !problem_.ok()) return;
    paused_ = false;
    // With a seek pending, run() starts the sound once it has read that far.
    if (playback_.is_open() && !pending_seek_) playback_.play();
    wake_.notify_all();
}

void Player::stop() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    pending_seek_.reset();
    playback_.stop();
}

void Player::seek(int seconds) {
    std::lock_guard lock(mutex_);
    if (!playback_.is_open()) return;
    const std::uint64_t frame = static_cast<std::uint64_t>(std::max(seconds, 0)) * sample_rate;
    if (frame <= queued_) {
        pending_seek_.reset();
        playback_.seek(frame);
    } else {
        // Not read yet: the reading thread moves there once it has.
        playback_.pause();
        pending_seek_ = frame;
    }
    wake_.notify_all();
}

bool Player::next() {
    // play_track() clears paused_, so the new track sounds even after pause() or stop().
    const int track = neighbour(current_track(), 1);
    return track != 0 && play_track(track).ok();
}

bool Player::previous() {
    const int track = neighbour(current_track(), -1);
    return track != 0 && play_track(track).ok();
}

int Player::current_track() const {
    std::lock_guard lock(mutex_);
    return current_;
}

int Player::position_seconds() const {
    std::lock_guard lock(mutex_);
    if (!playback_.is_open()) return 0;
    return static_cast<int>(std::min(playback_.position(), track_frames_) / sample_rate);
}

bool Player::is_playing() const {
    std::lock_guard lock(mutex_);
    // Silence while the drive catches up or a seek is pending still counts as playing.
    return !paused_ && !at_end_ && playback_.is_open() && problem_.ok() &&
           (playback_.is_playing() || queued_ < track_frames_ || pending_seek_);
}

Problem Player::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

} // namespace nw::cd
