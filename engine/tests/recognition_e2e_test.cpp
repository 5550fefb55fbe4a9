// Recognition end to end, through the engine program: generated recordings
// become MIDI files whose notes match what was played, with chord names, the
// key and the note range reported, and the same bytes on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine_runner.h"
#include "midi_reader.h"
#include "request_writer.h"
#include "wav_writer.h"

namespace nw::engine {
namespace {

namespace ts = nw::testsupport;

constexpr int kRate = 44100;
// Tempo 120 with a sixteenth-note grid: a grid step is 1/8 s and 24 ticks.
constexpr double kStepSeconds = 0.125;
// At tempo 120 a quarter note lasts 0.5 s, which is four steps or 96 ticks, so one second of audio
// is 192 ticks. Changing the tempo or grid of a request makes both constants wrong.
constexpr int kTicksPerStep = 24;

// Played times are in seconds and heard times in grid steps. expect_heard converts the former
// before it compares the two.
struct Played {
    int key;
    double at; // seconds from the start of the recording
};

struct Heard {
    int key;
    int step; // grid step of the note-on
};

// A test writes the recording to wav, calls convert, and only then reads the result. track and
// notes_heard take what is in the MIDI file at that moment, so they describe the latest
// conversion.
class RecognitionTest : public ::testing::Test {
  protected:
    // Must stay the first member: wav and midi are initialised from it in declaration order.
    ts::TempFolder folder;
    std::string wav = folder.file("played.wav");
    std::string midi = folder.file("heard.mid");

    ts::RequestWriter request() const { return ts::RequestWriter::basic(wav, midi); }

    // Does not judge the outcome. The caller has to check the status before it trusts the MIDI
    // file. The request path is reused, so a second conversion overwrites the first request.
    ts::EngineRun convert(const ts::RequestWriter& r) {
        const std::string path = folder.file("request.npr");
        r.write(path);
        return ts::run_engine(folder, path);
    }

    // An unreadable status line is recorded as a failure here, but the test goes on with default
    // fields, so callers still assert on progress, where 100000 stands for a finished conversion.
    static ts::StatusFields status_of(const ts::EngineRun& run) {
        ts::StatusFields fields;
        EXPECT_TRUE(ts::parse_status_line(run.status_line, fields)) << run.status_line;
        return fields;
    }

    // Returns an empty track when the file can't be parsed or has no tracks, so that callers see
    // no notes instead of indexing past the end.
    ts::MidiTrack track() const {
        const ts::MidiParse parsed = ts::read_midi_file(midi);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        if (!parsed.ok || parsed.file.tracks.empty()) return {};
        return parsed.file.tracks[0];
    }

    std::vector<Heard> notes_heard() const {
        std::vector<Heard> heard;
        // The division drops the remainder: a note-on at tick 50 counts as step 2, the same as one
        // at tick 48.
        for (const ts::NoteEvent& e : ts::note_events(track()))
            if (e.on) heard.push_back({e.note, static_cast<int>(e.tick) / kTicksPerStep});
        return heard;
    }

    // Every played note is heard once, within one grid step of its start, and
    // nothing else is heard.
    void expect_heard(const std::vector<Played>& played) const {
        std::vector<Heard> heard = notes_heard();
        std::string all;
        for (const Heard& h : heard)
            all += " " + std::to_string(h.key) + "@" + std::to_string(h.step);
        // The count rules out additional notes; the loop below only looks for the ones that were
        // played.
        EXPECT_EQ(heard.size(), played.size()) << "heard:" << all;
        for (const Played& p : played) {
            // A note played at 0.25 s lies on step 2, so a note-on of its key on step 1, 2 or 3 is
            // accepted.
            const double step = p.at / kStepSeconds;
            bool found = false;
            for (const Heard& h : heard)
                found = found || (h.key == p.key && std::abs(h.step - step) <= 1.0);
            EXPECT_TRUE(found) << "key " << p.key << " at step " << step << "; heard:" << all;
        }
    }
};

ts::Signal tone(int key, double seconds) {
    return ts::sine(ts::note_frequency(key), seconds, kRate, 0.5);
}
ts::Signal rest(double seconds) {
    return ts::silence(seconds, kRate);
}

TEST_F(RecognitionTest, SingleNotesComeOutAsTheirKeys) {
    for (const int key : {45, 57, 64, 76}) {
        // The quarter second of silence puts the onset two grid steps into the file rather than on
        // its first sample.
        ts::write_wav(wav, {ts::concat(ts::concat(rest(0.25), tone(key, 1.0)), rest(0.5))});
        const ts::EngineRun run = convert(request());
        ASSERT_EQ(status_of(run).progress, 100000.0) << run.status_line;
        expect_heard({{key, 0.25}});
        EXPECT_EQ(status_of(run).lowest_note, key);
        EXPECT_EQ(status_of(run).highest_note, key);
    }
}

TEST_F(RecognitionTest, MelodyComesOutNoteByNoteAndGivesTheKeyAndRange) {
    const std::vector<int> keys = {60, 62, 64, 65, 67, 69, 71, 72, 67, 64, 60};
    ts::Signal signal = rest(0.25);
    std::vector<Played> played;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The times must follow the signal built beside them: 0.25 s of rest, then 0.5 s a note,
        // which gives steps 2, 6, 10 and so on.
        played.push_back({keys[i], 0.25 + 0.5 * static_cast<double>(i)});
        signal = ts::concat(signal, tone(keys[i], 0.5));
    }
    ts::write_wav(wav, {ts::concat(signal, rest(0.5))});
    const ts::EngineRun run = convert(request());
    ASSERT_EQ(status_of(run).progress, 100000.0) << run.status_line;
    expect_heard(played);
    const ts::StatusFields status = status_of(run);
    // The range is that of the notes heard, here the lowest and highest keys of the melody, and
    // not the limits set in the request.
    EXPECT_EQ(status.lowest_note, 60);
    EXPECT_EQ(status.highest_note, 72);
    EXPECT_EQ(status.key_signature, 0); // C major
    EXPECT_EQ(status.minor, 0);
}

TEST_F(RecognitionTest, ChordsComeOutWithEveryNote) {
    const std::vector<std::vector<int>> chords = {{60, 67}, {57, 64}, {60, 64, 67}, {53, 57, 60}};
    ts::Signal signal = rest(0.25);
    std::vector<Played> played;
    double at = 0.25;
    for (const std::vector<int>& keys : chords) {
        std::vector<double> frequencies;
        for (const int key : keys) {
            frequencies.push_back(ts::note_frequency(key));
            played.push_back({key, at});
        }
        signal = ts::concat(ts::concat(signal, ts::chord(frequencies, 1.0, kRate, 0.3)), rest(0.25));
        // One second of chord and 0.25 s of rest make ten grid steps, so the four chords start on
        // steps 2, 12, 22 and 32.
        at += 1.25;
    }
    ts::write_wav(wav, {signal});
    ASSERT_EQ(status_of(convert(request())).progress, 100000.0);
    expect_heard(played);
}

// The notes last 1 s but start 0.375 s apart, so up to three sound together and a new onset has to
// be told from tones still ringing.
TEST_F(RecognitionTest, ArpeggioOfPluckedNotesComesOutInOrder) {
    const std::vector<int> keys = {48, 52, 55, 60, 64, 67, 72};
    ts::Signal signal = rest(3.0 + 0.25);
    std::vector<Played> played;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const double at = 0.25 + 0.375 * static_cast<double>(i);
        played.push_back({keys[i], at});
        const ts::Signal note = ts::plucked_note(ts::note_frequency(keys[i]), 1.0, kRate, 0.4);
        const auto start = static_cast<std::size_t>(at * kRate);
        // The last note starts at 2.5 s and would end at 3.5 s, past the 3.25 s signal. The second
        // bound cuts off its tail.
        for (std::size_t j = 0; j < note.size() && start + j < signal.size(); ++j)
            signal[start + j] += note[j];
    }
    ts::write_wav(wav, {signal});
    ASSERT_EQ(status_of(convert(request())).progress, 100000.0);
    expect_heard(played);
}

TEST_F(RecognitionTest, SustainedChordIsNamedInTheFile) {
    const std::vector<double> c_major = {ts::note_frequency(60), ts::note_frequency(64),
                                         ts::note_frequency(67)};
    const std::vector<double> a_minor = {ts::note_frequency(57), ts::note_frequency(60),
                                         ts::note_frequency(64)};
    ts::write_wav(
        wav, {ts::concat(ts::concat(ts::chord(c_major, 3.0, kRate, 0.3), ts::chord(a_minor, 3.0, kRate, 0.3)),
                         rest(0.5))});
    const ts::EngineRun run = convert(request());
    ASSERT_EQ(status_of(run).progress, 100000.0);
    std::vector<std::string> names;
    const ts::MidiTrack heard = track();
    // Meta event 0x06 is the standard MIDI marker, which is where the chord names are expected.
    for (const ts::MidiEvent* e : ts::meta_events(heard, 0x06))
        names.push_back(e->text());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "C");
    // A minor shares C and E with the chord before it, so its name is looked for anywhere in the
    // list rather than straight after "C".
    EXPECT_NE(std::find(names.begin(), names.end(), "Am"), names.end());
}

TEST_F(RecognitionTest, SameRecordingAndRequestGiveTheSameBytes) {
    ts::Signal signal = rest(0.25);
    for (const int key : {48, 55, 64, 70, 62})
        signal = ts::concat(signal, ts::plucked_note(ts::note_frequency(key), 0.6, kRate, 0.5));
    ts::write_wav(wav, {signal});
    // Pitch bend and a controller are switched on so that the comparison also covers their output,
    // not just the notes.
    const ts::RequestWriter r = request().set("PitchMode", 30).set("PitchBend", 1).set("Controller", 11);
    ASSERT_EQ(status_of(convert(r)).progress, 100000.0);
    // Read before the loop, because the later conversions write to the same path.
    const std::vector<std::uint8_t> first = ts::read_file_bytes(midi);
    // Without this check, files that hold no notes at all would also pass as equal.
    ASSERT_FALSE(notes_heard().empty());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(status_of(convert(r)).progress, 100000.0);
        EXPECT_EQ(ts::read_file_bytes(midi), first) << "run " << run;
    }
}

TEST_F(RecognitionTest, SingleDrumNoteWithoutANoteNumberIsRefused) {
    ts::write_wav(wav, {ts::clicks(0.5, 2.0, kRate)});
    const ts::EngineRun run = convert(request().set("PitchMode", 0).remove("MidiPat"));
    // A refused request reports a negative code in the progress field. It is compared as float,
    // since the decimal fraction has no exact binary form.
    EXPECT_FLOAT_EQ(static_cast<float>(status_of(run).progress), -8.061f) << run.status_line;
}

TEST_F(RecognitionTest, SingleDrumNoteTakesEveryHit) {
    ts::write_wav(wav, {ts::concat(rest(0.25), ts::clicks(0.5, 2.0, kRate))});
    // On MIDI channel 10 the drum note is written as it is.
    const ts::EngineRun run = convert(request().set("PitchMode", 0).set("MidiChan", 10).set("MidiPat", 38));
    ASSERT_EQ(status_of(run).progress, 100000.0) << run.status_line;
    const std::vector<Heard> heard = notes_heard();
    // Clicks at 0.5 s intervals over 2 s give four hits. Only their number and key are checked,
    // not their times.
    EXPECT_EQ(heard.size(), 4u);
    for (const Heard& h : heard)
        EXPECT_EQ(h.key, 38);
}

} // namespace
} // namespace nw::engine
