// Note timing end to end: a note comes out at the time it starts in the
// audio, for low and high keys, at coarse and fine analysis hops, for
// synthetic plucked tones and for a piano rendered by FluidSynth.
#include <gtest/gtest.h>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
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

// A grid at tempo 120: 2^resolution steps a whole note, 2^sensitivity blocks a step.
struct Grid {
    int resolution;
    int sensitivity;
    double step_seconds() const { return 2.0 / std::pow(2.0, resolution); }
};

struct Played {
    int key;
    double at; // seconds
};

class OnsetTimingTest : public ::testing::Test {
  protected:
    ts::TempFolder folder;
    std::string wav = folder.file("played.wav");
    std::string midi = folder.file("heard.mid");

    // Converts the recording at tempo 120 on the grid (from its first sample)
    // and returns its note-ons.
    std::vector<Played> note_ons(const ts::Signal& signal, Grid grid, int rate = kRate) {
        ts::write_wav(wav, {signal}, ts::WavFormat{rate, 16});
        const std::string request = folder.file("request.npr");
        ts::RequestWriter::basic(wav, midi)
            .set("Resolution", grid.resolution)
            .set("Sensitivity", grid.sensitivity)
            .set("KeyMin", 28)
            .set("KeyMax", 96)
            .write(request);
        const ts::EngineRun run = ts::run_engine(folder, request);
        EXPECT_EQ(run.status_line.rfind("100000.000", 0), 0u) << run.status_line;
        const ts::MidiParse parsed = ts::read_midi_file(midi);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        std::vector<Played> ons;
        if (!parsed.ok || parsed.file.tracks.empty()) return ons;
        const double seconds_per_tick = grid.step_seconds() / 24.0;
        for (const ts::NoteEvent& e : ts::note_events(parsed.file.tracks[0]))
            if (e.on) ons.push_back({e.note, e.tick * seconds_per_tick});
        return ons;
    }
};

// For each played note, the time from it to the nearest note-on of its key
// (an absent key counts as infinitely late).
std::vector<double> onset_errors(const std::vector<Played>& played, const std::vector<Played>& heard) {
    std::vector<double> errors;
    for (const Played& p : played) {
        double best = HUGE_VAL;
        for (const Played& h : heard)
            if (h.key == p.key && std::abs(h.at - p.at) < std::abs(best)) best = h.at - p.at;
        errors.push_back(best);
    }
    return errors;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? HUGE_VAL : v[v.size() / 2];
}

std::string listed(const std::vector<double>& errors) {
    std::string text;
    for (const double e : errors)
        text += " " + std::to_string(static_cast<int>(std::lround(e * 1000))) + " ms";
    return text;
}

ts::Signal plucked_tones(int key, const std::vector<double>& times, double seconds) {
    ts::Signal s = ts::silence(seconds, kRate);
    for (const double at : times) {
        const ts::Signal note = ts::plucked_note(ts::note_frequency(key), 1.0, kRate, 0.5);
        const auto start = static_cast<std::size_t>(at * kRate);
        for (std::size_t i = 0; i < note.size() && start + i < s.size(); ++i)
            s[start + i] += note[i];
    }
    return s;
}

const int kKeys[] = {36, 42, 48, 54, 60, 66, 72, 78, 84};

TEST_F(OnsetTimingTest, OnBeatNotesComeOutOnTheirBeatsWhereABlockIsAGridStep) {
    // 1.0 s and 2.5 s lie on the grid at every resolution here.
    const std::vector<double> times = {1.0, 2.5};
    for (const Grid grid : {Grid{4, 0}, Grid{5, 0}, Grid{6, 0}})
        for (const int key : kKeys) {
            const std::vector<Played> heard = note_ons(plucked_tones(key, times, 4.0), grid);
            const std::vector<double> errors = onset_errors({{key, 1.0}, {key, 2.5}}, heard);
            for (const double e : errors)
                EXPECT_NEAR(e, 0.0, 1e-6)
                    << "key " << key << ", resolution " << grid.resolution << ":" << listed(errors);
        }
}

TEST_F(OnsetTimingTest, NotesComeOutWithinTwentyMillisecondsAtFineHops) {
    // On and off the grid; each key on its own.
    const std::vector<double> times = {1.0, 2.53, 4.07, 5.61};
    for (const Grid grid : {Grid{6, 1}, Grid{5, 2}}) {
        std::vector<double> all;
        for (const int key : kKeys) {
            std::vector<Played> played;
            for (const double at : times)
                played.push_back({key, at});
            const std::vector<double> errors =
                onset_errors(played, note_ons(plucked_tones(key, times, 7.0), grid));
            // Every note is found, within one grid step and a block of its start.
            for (const double e : errors)
                EXPECT_LT(std::abs(e), grid.step_seconds() + 0.016) << "key " << key << ":" << listed(errors);
            all.insert(all.end(), errors.begin(), errors.end());
        }
        EXPECT_LE(std::abs(median(all)), 0.020) << "resolution " << grid.resolution << ":" << listed(all);
    }
}

// ---- A piano rendered by FluidSynth ------------------------------------------

// Renders the notes on the General MIDI piano (program 0), reverb and chorus
// off, each note held 0.4 s; mono at `rate`, peaking at 0.8 of full scale.
ts::Signal render_piano(const std::vector<Played>& notes, double seconds, int rate) {
    ts::Signal out;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, "/usr/share/sounds/sf2/FluidR3_GM.sf2", 1) != FLUID_FAILED) {
        struct Event {
            std::size_t sample;
            int key;
            bool on;
        };
        std::vector<Event> events;
        for (const Played& n : notes) {
            events.push_back({static_cast<std::size_t>(std::lround(n.at * rate)), n.key, true});
            events.push_back({static_cast<std::size_t>(std::lround((n.at + 0.4) * rate)), n.key, false});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.sample < b.sample; });
        const auto total = static_cast<std::size_t>(seconds * rate);
        std::vector<float> left(total), right(total);
        std::size_t done = 0;
        const auto render_to = [&](std::size_t end) {
            while (done < end) {
                const int n = static_cast<int>(std::min<std::size_t>(end - done, 4096));
                fluid_synth_write_float(synth, n, left.data() + done, 0, 1, right.data() + done, 0, 1);
                done += static_cast<std::size_t>(n);
            }
        };
        for (const Event& e : events) {
            render_to(std::min(e.sample, total));
            if (e.on)
                fluid_synth_noteon(synth, 0, e.key, 100);
            else
                fluid_synth_noteoff(synth, 0, e.key);
        }
        render_to(total);
        float peak = 0;
        for (std::size_t i = 0; i < total; ++i)
            peak = std::max(peak, std::abs(left[i] + right[i]));
        for (std::size_t i = 0; i < total; ++i)
            out.push_back(peak > 0 ? 0.8 * (left[i] + right[i]) / peak : 0.0);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

TEST_F(OnsetTimingTest, RenderedPianoNotesComeOutWhereTheyWerePlayed) {
    // A line across the keyboard, on and off the beat, each note alone.
    std::vector<Played> played;
    double at = 1.0;
    for (const int key : {36, 43, 48, 55, 60, 64, 67, 72, 76, 79, 84, 77, 65, 53, 41}) {
        played.push_back({key, at});
        at += (played.size() % 3 == 0) ? 0.5 + 0.07 : 0.5;
    }
    const ts::Signal piano = render_piano(played, at + 1.0, kRate);
    ASSERT_FALSE(piano.empty()) << "the General MIDI soundfont is missing";
    const Grid grid{6, 1};
    const std::vector<double> errors = onset_errors(played, note_ons(piano, grid));
    // The piano's tone builds up over 10 to 70 ms after its note-on; the grid
    // step is 31 ms.
    for (std::size_t i = 0; i < errors.size(); ++i)
        EXPECT_LT(std::abs(errors[i]), 0.070) << "key " << played[i].key << ":" << listed(errors);
    EXPECT_LE(std::abs(median(errors)), 0.025) << listed(errors);
}

} // namespace
} // namespace nw::engine
