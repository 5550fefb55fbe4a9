// The shipped templates at work: a piano-and-organ duet and a drum pattern,
// rendered with FluidSynth from a known score, are converted by the engine
// program with the program folder's templates, and the notes it writes are
// compared with the score.
#include "engine_runner.h"
#include "midi_reader.h"
#include "request_writer.h"
#include "wav_writer.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace nw::testsupport;

// Each test lays out a score, has render turn it into a WAV in a temporary folder, writes a
// request and runs the engine on it. heard_notes then reads the engine's MIDI file back in
// seconds, and the test matches those notes to the score by key and time. Detailed figures are
// printed, while the checks set looser limits. Both tests skip when the soundfont file is absent,
// and NW_PROGRAM_DIR names the program folder they pass on.
constexpr int rate = 44100;

// render and the duet test keep pointers to these inside the score vector, so the vector must not
// grow or be reordered once they are taken.
struct ScoreNote {
    double start;  // seconds
    double length; // seconds
    int channel;   // 0-based; 9 drums
    int program;
    int key;
    int velocity;
};

// The soundfont the templates were made from; NW_TEMPLATE_CHECK_SOUNDFONT
// names another one to see how the templates carry over to other sounds.
std::string soundfont() {
    // A variable that is set but empty counts as unset.
    const char* chosen = std::getenv("NW_TEMPLATE_CHECK_SOUNDFONT");
    return chosen && *chosen ? chosen : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
}

// Tells whether the file exists, not whether FluidSynth can load it; if loading fails, render
// returns an empty signal.
bool have_soundfont() {
    return std::filesystem::exists(soundfont());
}

// The score played by FluidSynth with fixed settings (no reverb, chorus or
// dither), mono, scaled to 0.9 of full scale.
Signal render(const std::vector<ScoreNote>& score, double seconds) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    Signal out;
    if (fluid_synth_sfload(synth, soundfont().c_str(), 1) != FLUID_FAILED) {
        struct Event {
            long sample;
            bool on;
            const ScoreNote* note;
        };
        // Events carry absolute sample positions, so 0.5 seconds is sample 22050 and rounding does
        // not add up from note to note.
        std::vector<Event> events;
        for (const ScoreNote& n : score) {
            events.push_back({std::lround(n.start * rate), true, &n});
            events.push_back({std::lround((n.start + n.length) * rate), false, &n});
        }
        // At the same sample a note-off goes first; the other way round it would end a new note on
        // the same key.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.sample != b.sample ? a.sample < b.sample : !a.on && b.on;
        });
        // Channel 9 is passed over and keeps the drum kit FluidSynth gives it.
        for (const ScoreNote& n : score)
            if (n.channel != 9) fluid_synth_program_change(synth, n.channel, n.program);
        const auto run_to = [&](long sample) {
            // The output's length is the current time in samples. Events at the same sample
            // therefore ask for nothing more, and each note starts on its exact sample.
            const long count = sample - static_cast<long>(out.size());
            if (count <= 0) return;
            std::vector<float> left(static_cast<std::size_t>(count)), right(static_cast<std::size_t>(count));
            fluid_synth_write_float(synth, static_cast<int>(count), left.data(), 0, 1, right.data(), 0, 1);
            for (long i = 0; i < count; ++i)
                out.push_back((left[static_cast<std::size_t>(i)] + right[static_cast<std::size_t>(i)]) / 2);
        };
        for (const Event& e : events) {
            run_to(e.sample);
            if (e.on)
                fluid_synth_noteon(synth, e.note->channel, e.note->key, e.note->velocity);
            else
                fluid_synth_noteoff(synth, e.note->channel, e.note->key);
        }
        // Plays on after the last event so that releases are heard: the duet's last notes end at
        // 8.45 of its 9.5 seconds.
        run_to(std::lround(seconds * rate));
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    double largest = 0;
    for (double s : out)
        largest = std::max(largest, std::abs(s));
    // Silence and an empty signal are left as they are, which avoids dividing by zero.
    if (largest > 0)
        for (double& s : out)
            s *= 0.9 / largest;
    return out;
}

// Channels come straight from the MIDI file and are compared with the 0-based ones of the score.
struct HeardNote {
    double start; // seconds
    int channel;
    int key;
};

// The note-ons of every track, in seconds (one tempo for the whole file).
std::vector<HeardNote> heard_notes(const std::string& path) {
    const MidiParse parse = read_midi_file(path);
    // A file that cannot be read fails the test here, yet the function goes on, so it returns
    // before the division is used.
    EXPECT_TRUE(parse.ok) << parse.error;
    std::vector<HeardNote> notes;
    if (!parse.ok) return notes;
    // Without a tempo event MIDI assumes 120 quarter notes a minute, which is 0.5 seconds each.
    double seconds_per_tick = 0.5 / parse.file.division;
    for (const MidiTrack& track : parse.file.tracks)
        for (const MidiEvent* tempo : meta_events(track, 0x51))
            if (tempo->data.size() == 3)
                seconds_per_tick =
                    (tempo->data[0] << 16 | tempo->data[1] << 8 | tempo->data[2]) / 1e6 / parse.file.division;
    for (const MidiTrack& track : parse.file.tracks)
        for (const NoteEvent& e : note_events(track))
            if (e.on) notes.push_back({e.tick * seconds_per_tick, e.channel, e.note});
    return notes;
}

std::string program_folder() {
    const char* dir = std::getenv("NW_PROGRAM_DIR");
    // The slash is added because the result is passed on as a folder prefix; without the variable
    // it stays empty.
    return dir ? std::string(dir) + "/" : std::string();
}

TEST(TemplateCheck, DuetNotesGoToTheirInstruments) {
    if (!have_soundfont()) GTEST_SKIP() << "no soundfont " << soundfont();
    // Piano melody in quarter notes over a sustained church organ line, sharing
    // the notes around middle C; 120 beats per minute.  Each part plays one
    // note at a time, and the request says so.
    constexpr int organ = 19;
    std::vector<ScoreNote> score;
    const int melody[] = {60, 64, 67, 72, 71, 67, 64, 62, 60, 65, 69, 72, 71, 67, 62, 59};
    for (int i = 0; i < 16; ++i)
        score.push_back({0.5 + i * 0.5, 0.45, 0, 0, melody[i], 96});
    // Keys 59 and 60 occur in both parts, but at times far enough apart that a heard note can
    // match just one of them.
    const int line[] = {55, 57, 53, 55, 57, 60, 59, 55};
    for (int i = 0; i < 8; ++i)
        score.push_back({0.5 + i * 1.0, 0.95, 1, organ, line[i], 96});

    TempFolder folder;
    write_wav(folder.file("duet.wav"), {render(score, 9.5)});
    RequestWriter::basic(folder.file("duet.wav"), folder.file("duet.mid"))
        .set("ExePath", program_folder())
        .set("Filter", 0)
        .set("PitchMode", 8)
        .set("KeyMin", 36)
        .set("KeyMax", 96)
        .part(0, 1, 0, 0, 1, 36, 96)
        .part(1, 2, organ, 0, 1, 36, 96)
        .write(folder.file("duet.npr"));
    const EngineRun run = run_engine(folder, folder.file("duet.npr"));
    // Nothing after this makes sense without an output file, so the test stops, showing the
    // engine's status line and error output.
    ASSERT_EQ(run.status_line.substr(0, 6), "100000") << run.status_line << run.err;

    // A heard note is right when its own instrument plays that key then, wrong
    // when only the other one does, and extra when neither does.
    int right = 0, wrong = 0, extra = 0;
    // Keyed by score note, so a note heard twice counts twice in right but once as found.
    std::map<const ScoreNote*, bool> found;
    for (const HeardNote& h : heard_notes(folder.file("duet.mid"))) {
        const ScoreNote* own = nullptr;
        const ScoreNote* other = nullptr;
        // A start may be up to 0.15 seconds early or as late as the note's end: the first C5, key
        // 72, lasts from 2.0 to 2.45 and accepts 1.85 to 2.45.
        for (const ScoreNote& n : score)
            if (n.key == h.key && h.start >= n.start - 0.15 && h.start <= n.start + n.length)
                (n.channel == h.channel ? own : other) = &n;
        if (own) {
            ++right;
            found[own] = true;
        } else if (other) {
            ++wrong;
        } else {
            ++extra;
        }
    }
    const auto found_of = [&](int channel) {
        int count = 0;
        for (const auto& [note, yes] : found)
            count += yes && note->channel == channel;
        return count;
    };
    std::printf("duet: %d notes heard on their own part, %d on the other part, %d not in the score; "
                "found %d of 16 piano notes and %d of 8 organ notes\n",
                right, wrong, extra, found_of(0), found_of(1));
    // Notes on their own part must be at least twice those on the other, and 15 of the 24 score
    // notes must be found. Extra notes are printed but fail nothing.
    EXPECT_GE(right, 2 * wrong);
    EXPECT_GE(found_of(0) + found_of(1), 15);
}

TEST(TemplateCheck, DrumPatternGivesTheKitsNotes) {
    if (!have_soundfont()) GTEST_SKIP() << "no soundfont " << soundfont();
    // Two bars of a rock pattern at 120 beats per minute with the Basic Kit's drums.
    std::vector<ScoreNote> score;
    for (int bar = 0; bar < 4; ++bar) {
        // Each bar lasts two seconds and the first starts at 0.5.
        const double t = 0.5 + bar * 2.0;
        for (int eighth = 0; eighth < 8; ++eighth)
            score.push_back({t + eighth * 0.25, 0.1, 9, 0, 42, 80});
        score.push_back({t, 0.1, 9, 0, 35, 110});
        score.push_back({t + 1.0, 0.1, 9, 0, 35, 110});
        score.push_back({t + 0.5, 0.1, 9, 0, 38, 110});
        score.push_back({t + 1.5, 0.1, 9, 0, 38, 110});
        // Bars alternate: the first and third open with key 57, the second and fourth close with
        // key 47, so each of these is played twice.
        if (bar % 2 == 1) score.push_back({t + 1.75, 0.1, 9, 0, 47, 100});
        if (bar % 2 == 0) score.push_back({t, 0.1, 9, 0, 57, 100});
    }

    TempFolder folder;
    write_wav(folder.file("drums.wav"), {render(score, 9.5)});
    RequestWriter::basic(folder.file("drums.wav"), folder.file("drums.mid"))
        .set("ExePath", program_folder())
        .set("Filter", 0)
        .set("PitchMode", 0)
        .set("Channel", 10)
        .set("Poly0", 4)
        .set("DrumKit", "35,38,42,47,57,")
        .set("OutputThreshold", 999)
        .write(folder.file("drums.npr"));
    const EngineRun run = run_engine(folder, folder.file("drums.npr"));
    ASSERT_EQ(run.status_line.substr(0, 6), "100000") << run.status_line << run.err;

    // By key: all notes heard, those heard on time, and those in the score.
    std::map<int, int> hits, matched, scored;
    for (const ScoreNote& n : score)
        ++scored[n.key];
    for (const HeardNote& h : heard_notes(folder.file("drums.mid"))) {
        ++hits[h.key];
        for (const ScoreNote& n : score)
            if (n.key == h.key && std::abs(h.start - n.start) <= 0.08) {
                ++matched[h.key];
                // One heard note counts once at most, but two heard notes may match the same
                // stroke, so matched can exceed scored.
                break;
            }
    }
    std::string figures;
    int kit_notes_heard = 0;
    for (int drum : {35, 38, 42, 47, 57}) {
        figures += " " + std::to_string(drum) + ": " + std::to_string(matched[drum]) + " of " +
                   std::to_string(hits[drum]) + " hits on time, " + std::to_string(scored[drum]) + " played;";
        // Adds 1 for a drum with at least one hit on time; a drum never heard reads as 0 from the
        // map.
        kit_notes_heard += matched[drum] > 0;
    }
    int outside_kit = 0;
    // The loop above may have added kit keys with a count of 0 to hits, which this condition
    // passes over.
    for (const auto& [key, count] : hits)
        if (key != 35 && key != 38 && key != 42 && key != 47 && key != 57) outside_kit += count;
    std::printf("drums:%s %d hits outside the kit\n", figures.c_str(), outside_kit);
    EXPECT_EQ(outside_kit, 0);
    // Each of the five drums needs a single hit on time; how many were missed shows in the printed
    // figures alone.
    EXPECT_EQ(kit_notes_heard, 5);
}

} // namespace
