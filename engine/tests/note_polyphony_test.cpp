// A track's polyphony in the written file: however far a note-on is dated
// back towards where its note starts, the MIDI file never holds more notes at
// once on a track's channel than its polyphony, and on a one-voice channel a
// note's pitch bend and controllers come while it sounds alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine_runner.h"
#include "midi_reader.h"
#include "request_writer.h"
#include "wav_writer.h"

namespace nw::engine {
namespace {

namespace ts = nw::testsupport;

constexpr int kRate = 44100;

struct Tone {
    int key;
    double at;      // seconds
    double seconds; // how long it lasts
};

// Plucked tones, each cut off after its length, at a level that leaves room
// for four at once.
ts::Signal plucked(const std::vector<Tone>& tones, double seconds) {
    ts::Signal s = ts::silence(seconds, kRate);
    for (const Tone& t : tones) {
        const ts::Signal note = ts::plucked_note(ts::note_frequency(t.key), t.seconds, kRate, 0.2);
        const auto start = static_cast<std::size_t>(t.at * kRate);
        for (std::size_t i = 0; i < note.size() && start + i < s.size(); ++i)
            s[start + i] += note[i];
    }
    return s;
}

// Four-note chords changing every half second.
ts::Signal four_note_chords() {
    const std::vector<std::vector<int>> chords = {{48, 60, 64, 67}, {53, 57, 60, 65}, {43, 59, 62, 67},
                                                  {48, 55, 64, 72}, {45, 57, 60, 64}, {41, 60, 65, 69}};
    std::vector<Tone> tones;
    double at = 0.5;
    for (const std::vector<int>& chord : chords) {
        for (const int key : chord)
            tones.push_back({key, at, 0.5});
        at += 0.5;
    }
    return plucked(tones, at + 0.7);
}

// Notes a half second apart, each ringing on for 1.6 s under the next ones.
ts::Signal ringing_notes() {
    std::vector<Tone> tones;
    double at = 0.5;
    for (const int key : {60, 64, 67, 62, 65, 69, 57, 72})
        tones.push_back({key, at, 1.6}), at += 0.5;
    return plucked(tones, at + 1.8);
}

// A melody of steady tones, each going on until the next starts.
ts::Signal legato_melody() {
    ts::Signal s = ts::silence(0.5, kRate);
    for (const int key : {60, 62, 64, 65, 67, 65, 64, 62, 60, 67, 64, 72})
        s = ts::concat(s, ts::sine(ts::note_frequency(key), 0.25, kRate, 0.4));
    return ts::concat(s, ts::silence(0.7, kRate));
}

struct Input {
    const char* name;
    ts::Signal (*make)();
};

struct Grid {
    int resolution;
    int sensitivity; // -1: the engine's own choice
};

// The most notes sounding at once on one channel, reading the events in file
// order (a note-on of a sounding key starts it again); on a one-voice channel
// also the bends and controllers that come while another note sounds too.
struct Crowding {
    std::size_t most = 0;
    std::uint32_t at_tick = 0;
    int shared_bends = 0;
};

Crowding crowding(const ts::MidiTrack& track, int channel) {
    Crowding c;
    std::set<int> sounding;
    for (const ts::MidiEvent& e : track.events) {
        if (!e.is_channel() || e.channel() != channel) continue;
        if (e.is_note_on()) {
            sounding.insert(e.data[0]);
            if (sounding.size() > c.most) c.most = sounding.size(), c.at_tick = e.tick;
        } else if (e.is_note_off()) {
            sounding.erase(e.data[0]);
        } else if ((e.kind() == 0xE0 || e.kind() == 0xB0) && sounding.size() > 1) {
            ++c.shared_bends;
        }
    }
    return c;
}

TEST(NotePolyphonyTest, TheWrittenFileNeverHoldsMoreNotesAtOnceThanThePolyphony) {
    const Input inputs[] = {{"four-note chords", four_note_chords},
                            {"ringing notes", ringing_notes},
                            {"legato melody", legato_melody}};
    const Grid grids[] = {{4, 2}, {5, -1}, {6, 0}, {6, 1}, {5, 2}};
    for (const Input& input : inputs) {
        ts::TempFolder folder;
        const std::string wav = folder.file("played.wav");
        const std::string midi = folder.file("heard.mid");
        ts::write_wav(wav, {input.make()}, ts::WavFormat{kRate, 16});
        for (int pitch_mode = 1; pitch_mode <= 4; ++pitch_mode)
            for (const Grid grid : grids) {
                ts::RequestWriter request = ts::RequestWriter::basic(wav, midi);
                request.set("PitchMode", pitch_mode)
                    .set("Resolution", grid.resolution)
                    .set("PitchBend", 1)
                    .set("Controller", 7)
                    .set("KeyMin", 36)
                    .set("KeyMax", 84);
                if (grid.sensitivity >= 0) request.set("Sensitivity", grid.sensitivity);
                request.write(folder.file("request.npr"));
                const ts::EngineRun run = ts::run_engine(folder, folder.file("request.npr"));
                const std::string where =
                    std::string(input.name) + ", PitchMode " + std::to_string(pitch_mode) + ", resolution " +
                    std::to_string(grid.resolution) + " / " + std::to_string(grid.sensitivity);
                ASSERT_EQ(run.status_line.rfind("100000.000", 0), 0u) << where << ": " << run.status_line;
                const ts::MidiParse parsed = ts::read_midi_file(midi);
                ASSERT_TRUE(parsed.ok) << where << ": " << parsed.error;
                ASSERT_FALSE(parsed.file.tracks.empty()) << where;
                const ts::MidiTrack& track = parsed.file.tracks[0];
                ASSERT_FALSE(ts::note_events(track).empty()) << where << ": no notes";
                const Crowding c = crowding(track, 0);
                EXPECT_LE(c.most, static_cast<std::size_t>(pitch_mode))
                    << where << ": " << c.most << " notes at tick " << c.at_tick;
                EXPECT_LE(c.most, 4u) << where; // the input holds no more
                if (pitch_mode == 1) {
                    EXPECT_EQ(c.shared_bends, 0)
                        << where << ": bends or controllers while another note sounds";
                }
            }
    }
}

} // namespace
} // namespace nw::engine
