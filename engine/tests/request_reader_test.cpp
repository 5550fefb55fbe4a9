// The request reader and the configuration derived from a request.
#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "request_reader.h"
#include "request_writer.h"
#include "wav_writer.h"

#include <cmath>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace nw::engine {
namespace {

using testsupport::PassEnded;
using testsupport::RequestWriter;

// The reader fills the global cfg and also depends on globals such as pass_number. Tests therefore
// call prepare_engine_run between unrelated reads, and leave it out between two passes of one
// conversion.
class RequestReaderTest : public ::testing::Test {
  protected:
    testsupport::TempFolder folder;
    std::string wav = folder.file("in.wav");
    std::string midi = folder.file("out.mid");
    std::string request_path = folder.file("request.npr");
    std::string status = folder.file("status.txt");

    // The default recording is one second of mono silence at 44100 Hz. Tests that need stereo,
    // another rate or another length write over the same path before they read the request.
    void SetUp() override {
        testsupport::prepare_engine_run(status);
        testsupport::write_wav(wav, {testsupport::silence(1.0, 44100)});
    }
    // Runs the same preparation again, because tests leave engine globals changed, for example
    // pass_number at 2.
    void TearDown() override { testsupport::prepare_engine_run(status); }

    // A one-part request with fixed timing, so that no detection runs.
    RequestWriter request() const { return RequestWriter::basic(wav, midi); }

    // Returns a reference to the global configuration, not a copy. After a second read the earlier
    // reference shows the new values too, so whatever concerns the first read has to be checked
    // before the next one.
    const Config& read(const RequestWriter& r) {
        r.write(request_path);
        read_request_file(request_path);
        return cfg;
    }
    // Takes the request text as it stands, for tests where the exact line endings matter or where
    // the settings of RequestWriter::basic would hide a default.
    const Config& read_text(const std::string& text) {
        testsupport::write_text_file(request_path, text);
        read_request_file(request_path);
        return cfg;
    }
    // For requests that must be refused: the reader reports this by throwing PassEnded, which is
    // caught here and returned as a copy.
    PassEnded read_failing(const RequestWriter& r) {
        r.write(request_path);
        try {
            read_request_file(request_path);
        } catch (const PassEnded& end) {
            return end;
        }
        ADD_FAILURE() << "the request was accepted";
        // Reached only when nothing was thrown. The zeros match none of the codes the callers
        // expect, so their own checks fail as well.
        return {0, 0};
    }
    // An ensemble request: Filter 0, the program folder for the instrument lists.
    RequestWriter ensemble() const {
        const char* program_dir = std::getenv("NW_PROGRAM_DIR");
        // The null check on the variable comes first because a std::string can't be built from a
        // null pointer. Active0 is removed so that a test declares its tracks itself through part.
        return request()
            .set("Filter", 0)
            .set("ExePath", std::string(program_dir ? program_dir : "") + "/")
            .remove("Active0");
    }
};

// ---- Line reading and key matching --------------------------------------------

TEST_F(RequestReaderTest, ValuesAndTheirClamps) {
    // The field is a function because the cases look at members of different types, some of them
    // derived from the value and not stored under its key.
    struct Case {
        const char* key;
        const char* value;
        std::function<double(const Config&)> field;
        double expected;
    };
    // Two treatments of bad values are mixed here. Some keys move to the nearest limit, such as
    // StereoPan 150 to 100; others drop the value for a fixed one, such as Transpose 200 to 0.
    // Some rows check derived values: Gain 150 is a percentage and becomes 1.5, and Sensitivity 2
    // gives 2^2 = 4 substeps. A decimal comma is read like a point, and text after a number is
    // ignored.
    const Case cases[] = {
        {"ReferencePitch", "500", [](const Config& c) { return c.ReferencePitch; }, 452.8},
        {"ReferencePitch", "400", [](const Config& c) { return c.ReferencePitch; }, 427.5},
        {"ReferencePitch", "442,5", [](const Config& c) { return c.ReferencePitch; }, 442.5},
        {"ReferencePitch", "442.5", [](const Config& c) { return c.ReferencePitch; }, 442.5},
        {"ReferencePitch", "nan", [](const Config& c) { return c.ReferencePitch; }, 427.5},
        {"Tempo", "92,5", [](const Config& c) { return c.Tempo; }, 92.5},
        {"StereoPan", "150", [](const Config& c) { return c.StereoPan; }, 100},
        {"StereoPan", "-3", [](const Config& c) { return c.StereoPan; }, 0},
        {"InputThreshold", "40000", [](const Config& c) { return c.InputThreshold; }, 0},
        {"InputThreshold", "abc", [](const Config& c) { return c.InputThreshold; }, 0},
        {"InputThreshold", " 500x", [](const Config& c) { return c.InputThreshold; }, 500},
        {"PitchMode", "200", [](const Config& c) { return c.PitchMode; }, 128},
        {"Speed", "0", [](const Config& c) { return c.speed_factor; }, 1},
        {"Speed", "5000", [](const Config& c) { return c.speed_factor; }, 9.99},
        {"Gain", "-5", [](const Config& c) { return c.velocity_gain; }, 1},
        {"Gain", "150", [](const Config& c) { return c.velocity_gain; }, 1.5},
        {"Transpose", "200", [](const Config& c) { return c.Transpose; }, 0},
        {"Transpose", "-12", [](const Config& c) { return c.Transpose; }, -12},
        {"KeySignature", "9", [](const Config& c) { return c.KeySignature; }, 0},
        {"Controller", "300", [](const Config& c) { return c.Controller; }, 11},
        {"TimeSignatureDenominator", "7", [](const Config& c) { return c.beat_unit; }, 4},
        {"TimeSignatureDenominator", "3", [](const Config& c) { return c.beat_unit; }, 8},
        {"Sensitivity", "9", [](const Config& c) { return c.Sensitivity; }, 1},
        {"Sensitivity", "2", [](const Config& c) { return c.substeps; }, 4},
        {"MidiDevice", "-5", [](const Config& c) { return c.MidiDevice; }, -1},
        {"OutputThreshold", "100", [](const Config& c) { return c.note_threshold; }, 126},
        {"OutputThreshold", "0", [](const Config& c) { return c.OutputThreshold; }, 5},
        {"StereoMode", "7", [](const Config& c) { return c.StereoMode; }, 0},
        {"PauseBetweenNotes", "5", [](const Config& c) { return c.PauseBetweenNotes; }, 1},
        {"VelocityOn", "0", [](const Config& c) { return c.fixed_velocity; }, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + "=" + k.value);
        // Starts each case from a fresh engine state, so that a value left by the case before
        // can't make this one pass.
        testsupport::prepare_engine_run(status);
        const Config& c = read(request().set(k.key, std::string(k.value)));
        EXPECT_NEAR(k.field(c), k.expected, 1e-6);
    }
}

TEST_F(RequestReaderTest, DefaultsOfARequestThatSetsAlmostNothing) {
    // Written as plain text, since a request from RequestWriter::basic already carries settings
    // that would cover the defaults tested here.
    const Config& c = read_text("AudioFile=" + wav + "\nMidiFile=" + midi + "\nTempo=120\nChordRes=1\n" +
                                "TimeSignatureNumerator=4\nActive0=1\n");
    EXPECT_EQ(c.KeyMin, 28);
    EXPECT_EQ(c.low_key, 28);
    EXPECT_EQ(c.note_top, 85);
    EXPECT_EQ(c.high_key, 127); // 85 + 42 capped
    EXPECT_EQ(c.OutputThreshold, 5);
    EXPECT_EQ(c.PitchMode, 30);
    EXPECT_EQ(c.Compress, 1);
    EXPECT_DOUBLE_EQ(c.ReferencePitch, 440);
    EXPECT_EQ(c.Channel[0], 0); // channel 1, 0-based
    EXPECT_EQ(c.active_count, 1);
    EXPECT_EQ(c.window_samples, 19651);
    // A missing key leaves 8, whereas an out-of-range 9 becomes 0. With 8 there is no fixed key to
    // constrain notes to, as the key mask test shows.
    EXPECT_EQ(c.KeySignature, 8);
    EXPECT_EQ(c.fixed_velocity, 64);
    EXPECT_EQ(c.MidiFile, midi);
    EXPECT_EQ(c.live_mode, 0);
}

TEST_F(RequestReaderTest, KeysAreFoundAnywhereBeforeTheFirstEquals) {
    // "MidiChannel=" holds the key Channel.
    EXPECT_EQ(read(request().remove("MidiChan").line("MidiChannel=3")).Channel[0], 2);

    // A folder named "Rate=" in a path belongs to the path's key.
    const std::string odd_folder = folder.file("Rate=");
    // The folder and a copy of the recording have to exist, because the reader opens the audio
    // file while it reads the request.
    std::filesystem::create_directory(odd_folder);
    const std::string odd_wav = odd_folder + "/in.wav";
    const std::string odd_midi = odd_folder + "/out.mid";
    std::filesystem::copy_file(wav, odd_wav);
    testsupport::prepare_engine_run(status);
    const Config& c = read(request().set("AudioFile", odd_wav).set("MidiFile", odd_midi));
    EXPECT_EQ(c.AudioFile, odd_wav);
    EXPECT_EQ(c.MidiFile, odd_midi);
    // The rate is still the one of the WAV file, so the "Rate=" inside the path was not taken for
    // a setting.
    EXPECT_EQ(c.Rate, 44100);
}

TEST_F(RequestReaderTest, LinesOfAnyLengthWithCarriageReturns) {
    // Adds 26 characters at a time until the path has at least 400. Many short folder names are
    // used because file systems limit the length of a single name.
    std::string deep = folder.path();
    while (deep.size() < 400)
        deep += "/a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    const std::string long_midi = deep + "/out.mid";
    std::string text = request().set("MidiFile", long_midi).set("ReferencePitch", 441.0).text();
    // Gives the lines Windows endings. A carriage return left on a value would become part of the
    // file paths and break the comparisons below.
    std::string crlf;
    for (char ch : text)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const Config& c = read_text(crlf);
    EXPECT_EQ(c.MidiFile, long_midi);
    EXPECT_EQ(c.AudioFile, wav);
    EXPECT_DOUBLE_EQ(c.ReferencePitch, 441);
}

TEST_F(RequestReaderTest, EmptyValuesAndShortTextLinesAreIgnored) {
    // The empty lines follow lines that set the same keys: "Transpose=" must leave the 4 from the
    // line before, and "Tempo=" the 120 of the basic request, rather than turn them into 0.
    const Config& c = read(request().line("Tempo=").line("ExePath=x").line("Transpose=4").line("Transpose="));
    EXPECT_DOUBLE_EQ(c.Tempo, 120);
    EXPECT_EQ(c.ExePath, ""); // a text value needs two characters
    EXPECT_EQ(c.Transpose, 4);
}

TEST_F(RequestReaderTest, ARequestWithoutAMidiFileWritesBesideTheAudio) {
    const Config& c = read(request().remove("MidiFile"));
    // The name is that of the recording, in.wav, with its extension replaced.
    EXPECT_EQ(c.MidiFile, folder.file("in.mid"));
}

// ---- Tracks ---------------------------------------------------------------------

TEST_F(RequestReaderTest, TheTrackListEndsAtTheFirstMissingActiveKey) {
    // Sixteen tracks are all accepted. The channels 1 + n % 9 stay within 1 to 9, because a part
    // on channel 10 would be taken as drums and moved to a pass of its own.
    RequestWriter all = ensemble().set("PitchMode", 16).set("KeyMin", 36).set("KeyMax", 96);
    for (int n = 0; n < 16; ++n)
        all.part(n, 1 + (n % 9), n, 0, 1);
    EXPECT_EQ(read(all).active_count, 16);

    testsupport::prepare_engine_run(status);
    RequestWriter gap = ensemble().set("PitchMode", 6).set("KeyMin", 36).set("KeyMax", 96);
    for (int n = 0; n < 6; ++n)
        gap.part(n, 1 + n, n, 0, 1);
    // Parts 4 and 5 still have their Active keys, but the list stops at the gap, so only parts 0
    // to 2 remain.
    gap.remove("Active3");
    const Config& c = read(gap);
    EXPECT_EQ(c.active_count, 3);
    EXPECT_EQ(c.Active[3], 0);
    EXPECT_EQ(c.Active[4], 0);
    // Seven bytes of track setup for each of the three tracks.
    EXPECT_EQ(c.track_setup_bytes, 21);
}

TEST_F(RequestReaderTest, OneInstrumentReadsOnlyTrackZero) {
    // The request is not an ensemble, so the channel and program come from MidiChan and MidiPat,
    // and the part added for track 1 is ignored. Channel 5 is stored 0-based as 4.
    RequestWriter r = request().set("MidiChan", 5).set("MidiPat", 40);
    r.part(1, 2, 3);
    const Config& c = read(r);
    EXPECT_EQ(c.active_count, 1);
    EXPECT_EQ(c.active_list[0], 0);
    EXPECT_EQ(c.Channel[0], 4);
    EXPECT_EQ(c.Patch[0], 40);
    EXPECT_EQ(c.track_setup_bytes, 7);
}

TEST_F(RequestReaderTest, ChannelsAndProgramsOutOfRange) {
    RequestWriter r = ensemble().set("PitchMode", 4).set("KeyMin", 36).set("KeyMax", 96);
    // After the track number come the channel and the program. Channels are 1-based in the request
    // and 0-based in the configuration, so 3 is stored as 2 and a muted 0 as -1.
    r.part(0, 20, 200, 0, 1).part(1, 0, 5, 0, 1).part(2, 3, -1, 0, 1);
    const Config& c = read(r);
    EXPECT_EQ(c.Channel[0], 0);  // outside 0..16: channel 1
    EXPECT_EQ(c.Patch[0], 0);    // outside 0..127: Filter's value
    EXPECT_EQ(c.Channel[1], -1); // channel 0: muted
    EXPECT_EQ(c.Channel[2], 2);
    EXPECT_EQ(c.track_setup_bytes, 14); // no header entry for the muted track
}

TEST_F(RequestReaderTest, PolyphonyOfAnEnsembleIsTheLargerSideSum) {
    // Two channels are needed: with mono input the split by side is dropped and there would be
    // only one sum.
    testsupport::write_wav(wav, {testsupport::silence(1.0, 44100), testsupport::silence(1.0, 44100)});
    RequestWriter r = ensemble().set("StereoMode", 1).set("KeyMin", 36).set("KeyMax", 96);
    // The fourth argument is the side and the fifth the polyphony. Side 0 adds up to 3 and side 1
    // to 2 + 4 = 6, so PitchMode becomes 6.
    r.part(0, 1, 0, 0, 3).part(1, 2, 0, 1, 2).part(2, 3, 0, 1, 4);
    const Config& c = read(r);
    EXPECT_EQ(c.PitchMode, 6);
    EXPECT_EQ(c.side_count, 2);
}

// ---- Pass decisions ------------------------------------------------------------

TEST_F(RequestReaderTest, AnEnsembleOfOnlyADrumPartConvertsInOneDrumPass) {
    RequestWriter r = ensemble().set("PitchMode", 4).set("DrumKit", std::string("35,38,42,47,57,"));
    r.part(0, 10, 0, 0, 2);
    const Config& c = read(r);
    // With no pitched part to convert, the first pass is already the drum pass. It therefore
    // writes straight to the requested MIDI file and not to a pass file.
    EXPECT_EQ(c.drum_pass, 1);
    EXPECT_EQ(c.drum_track, -1);
    EXPECT_EQ(c.rhythm_mode, 0);
    EXPECT_LE(c.KeyMin, 35); // the kit's drum templates may widen the analysed range below it
    // The top of the range is the highest note of the kit and does not come from KeyMax.
    EXPECT_EQ(c.note_top, 57);
    EXPECT_EQ(c.MidiFile, midi);
    // An assertion, because the lines below index the mask up to note 57 and would read past the
    // end of a shorter one.
    ASSERT_GE(c.key_mask.size(), 58u);
    // Mask entries are 0 or 1, so a sum of 5 means that all five kit notes are allowed. Note 36
    // lies between them but is not in the kit, so it stays 0.
    EXPECT_EQ(c.key_mask[35] + c.key_mask[38] + c.key_mask[42] + c.key_mask[47] + c.key_mask[57], 5);
    EXPECT_EQ(c.key_mask[36], 0);
    EXPECT_EQ(c.Channel[0], 9);
    EXPECT_EQ(c.active_count, 1);
}

TEST_F(RequestReaderTest, ADrumKitWithoutUsableNotesFallsBackToOneDrumNote) {
    // Neither 10 nor 99 is usable as a kit note. What is left is the single-note mode of PitchMode
    // 0, with the note taken from MidiPat.
    RequestWriter r = ensemble().set("PitchMode", 0).set("MidiPat", 40).set("DrumKit", std::string("10,99,"));
    r.part(0, 10, 0);
    const Config& c = read(r);
    EXPECT_EQ(c.rhythm_mode, 1);
    // The ensemble asked for Filter 0, but the fallback turns instrument filtering off. The range
    // then shrinks to the one note, 40 to 40.
    EXPECT_EQ(c.Filter, -1);
    EXPECT_EQ(c.KeyMin, 40);
    EXPECT_EQ(c.note_top, 40);
    EXPECT_EQ(c.window_samples, 1882);
}

TEST_F(RequestReaderTest, ADrumPartBesideOthersGetsItsOwnPass) {
    RequestWriter r = ensemble().set("PitchMode", 4).set("KeyMin", 36).set("KeyMax", 96);
    // The drum part sits between two pitched ones, so the first pass has to close the gap: two
    // active tracks and 2 x 7 = 14 setup bytes.
    r.part(0, 1, 0, 0, 2).part(1, 10, 0, 1, 2).part(2, 2, 24, 0, 2);
    const Config& first = read(r);
    EXPECT_EQ(first.drum_track, 1);
    EXPECT_EQ(first.drum_pass, 0);
    EXPECT_EQ(first.active_count, 2);
    EXPECT_EQ(first.track_setup_bytes, 14);
    EXPECT_EQ(first.MidiFile, pass_file_name(1));
    // The requested path is kept aside, since MidiFile now names the file of this pass.
    EXPECT_EQ(first.saved_output_path, midi);

    // Moves to the second pass by hand, without prepare_engine_run, so that the engine state stays
    // as the first pass left it. The same request is then read again with a different result.
    pass_number = 2;
    const Config& second = read(r);
    EXPECT_EQ(second.drum_pass, 1);
    EXPECT_EQ(second.active_count, 1);
    // The drum part was track 1 in the request, but it is the only one in this pass and moves to
    // index 0 with its channel and polyphony.
    EXPECT_EQ(second.Channel[0], 9);
    EXPECT_EQ(second.Poly[0], 2);
    EXPECT_EQ(second.track_setup_bytes, 7);
    EXPECT_EQ(second.MidiFile, pass_file_name(2));
    EXPECT_EQ(second.saved_output_path, midi);
}

TEST_F(RequestReaderTest, StereoIsolationRunsAChordPassThenTheStereoPass) {
    const RequestWriter r = request().set("StereoMode", 2);
    // The recording is replaced by a stereo one, since mode 2 works on the difference between two
    // channels.
    testsupport::write_wav(wav, {testsupport::silence(1.0, 44100), testsupport::silence(1.0, 44100)});
    const Config& first = read(r);
    // The requested mode is remembered here while StereoMode itself is 0, so the first pass
    // analyses the audio without isolation.
    EXPECT_EQ(first.stereo_pass_mode, 2);
    EXPECT_EQ(first.StereoMode, 0);
    EXPECT_EQ(first.MidiFile, pass_file_name(1));
    EXPECT_EQ(first.track_setup_bytes, 7);

    pass_number = 2;
    const Config& second = read(r);
    EXPECT_EQ(second.StereoMode, 2);
    // The second pass contributes no track setup bytes; the seven of the single track were counted
    // in the first pass.
    EXPECT_EQ(second.track_setup_bytes, 0);
    EXPECT_EQ(second.MidiFile, pass_file_name(2));
    EXPECT_EQ(second.saved_output_path, midi);
}

TEST_F(RequestReaderTest, AMasterFileMakesTheFirstPassWriteAPassFile) {
    // A single pass would otherwise write directly to the requested path. A master file is enough
    // to send its output to a pass file and keep that path for later.
    const Config& c = read(request().set("MasterFile", folder.file("master.mid")));
    EXPECT_EQ(c.MidiFile, pass_file_name(1));
    EXPECT_EQ(c.saved_output_path, midi);
}

TEST_F(RequestReaderTest, MonoInputIsNotSplitBySide) {
    RequestWriter r = ensemble().set("StereoMode", 1).set("KeyMin", 36).set("KeyMax", 96);
    r.part(0, 1, 0, 0, 3).part(1, 2, 0, 1, 2);
    const Config& c = read(r);
    // The request asks for a split and puts part 1 on side 1. With one channel both are undone, so
    // the part moves to side 0 instead of being left on a side that is not analysed.
    EXPECT_EQ(c.StereoMode, 0);
    EXPECT_EQ(c.side_count, 1);
    EXPECT_EQ(c.Track[1], 0);

    testsupport::prepare_engine_run(status);
    EXPECT_EQ(read(request().set("StereoMode", 1)).StereoMode, 0); // one instrument: no split
}

// ---- Derived analysis and timing values ---------------------------------------

TEST_F(RequestReaderTest, NoteRangeAndAnalysisWindow) {
    struct Case {
        int filter;
        int key_min;
        int key_max;
        int note_top;
        int high_key;
    };
    // The analysis reaches 42 keys above the top note, up to 127: 60 gives 102, and 70 gives 112.
    // When KeyMax is below KeyMin, as with 70 and 50, the bottom is used as the top.
    const Case cases[] = {
        {0, 36, 90, 90, 127},  // 90 + 42 capped at 127
        {-1, 36, 90, 90, 127}, // 132 below the Nyquist note 136, capped
        {-1, 28, 60, 60, 102}, {0, 10, 60, 60, 102}, {-1, 70, 50, 70, 112}, // the top is at least the bottom
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key_max);
        testsupport::prepare_engine_run(status);
        RequestWriter r = k.filter == 0 ? ensemble() : request();
        r.set("KeyMin", k.key_min).set("KeyMax", k.key_max).set("PitchMode", 4);
        if (k.filter == 0) r.part(0, 1, 0, 0, 4, k.key_min, k.key_max);
        const Config& c = read(r);
        EXPECT_EQ(c.note_top, k.note_top);
        EXPECT_EQ(c.high_key, k.high_key);
        // KeyMax is overwritten with the widened limit. The top note the request asked for
        // survives only in note_top.
        EXPECT_EQ(c.KeyMax, k.high_key);
        // Instrument templates (when the program folder has them) start at 21.
        EXPECT_EQ(c.low_key, c.Filter != -1 ? std::max(21, k.key_min) : k.key_min);
    }
}

TEST_F(RequestReaderTest, TheNyquistNoteLimitsTheAnalysisAtLowRates) {
    testsupport::write_wav(wav, {testsupport::silence(1.0, 8000)}, {8000, 16});
    const Config& c = read(request().set("KeyMin", 36).set("KeyMax", 96));
    // 69 + 12 x log2(4000 / 440) is about 107.2, rounded down to 107. The requested 96 + 42 would
    // exceed even 127, so here the sampling rate sets the limit.
    EXPECT_EQ(c.nyquist_note, 107); // 4000 Hz
    EXPECT_EQ(c.high_key, 107);
}

TEST_F(RequestReaderTest, TimeGridAndChordBuffer) {
    struct Case {
        double tempo;
        double resolution;
        int sensitivity;
        int chord_res;
        int denominator;
        double steps_per_beat;
        double hop_samples;
        int chord_frames;
    };
    // First row: a beat at tempo 120 is 22050 samples, and 16 steps a whole note make 4 steps a
    // quarter, so 22050 / 4 = 5512.5. Sensitivity 1 doubles the steps and halves the hop. The
    // denominator is a power of two, so 3 means eighth-note beats, and the tempo counts those: 60
    // / 90 s is 29400 samples. Chord frames are steps per beat times ChordRes, 4 x 2 = 8.
    const Case cases[] = {
        {120, 4, 0, 2, 2, 4, 5512.5, 8},       {120, 5, 0, 2, 2, 8, 2756.25, 16},
        {120, 7, 0, 24, 2, 32, 689.0625, 384},                                // 768 blocks capped
        {120, 4, 1, 1, 2, 8, 2756.25, 8},      {90, 3, 0, 1, 3, 1, 29400, 1}, // eighth-note beats
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.resolution);
        testsupport::prepare_engine_run(status);
        const Config& c = read(request()
                                   .set("Tempo", k.tempo)
                                   .set("Resolution", k.resolution)
                                   .set("Sensitivity", k.sensitivity)
                                   .set("ChordRes", k.chord_res)
                                   .set("TimeSignatureDenominator", k.denominator));
        EXPECT_DOUBLE_EQ(c.steps_per_beat, k.steps_per_beat);
        EXPECT_DOUBLE_EQ(c.hop_samples, k.hop_samples);
        EXPECT_EQ(c.chord_frames, k.chord_frames);
        // Two bytes a sample, with the fraction dropped: 689.0625 samples give 1378 bytes. The hop
        // in samples keeps its fraction.
        EXPECT_EQ(c.hop_bytes, static_cast<int>(2 * k.hop_samples));
    }
}

TEST_F(RequestReaderTest, AutomaticSensitivityFitsTheGridToTheWindow) {
    // KeyMax 96 gives a grid window of 17 periods of C7 (about 358 samples):
    // a 5512.5-sample step is split into 2^4 blocks.
    const Config& c = read(request().set("KeyMax", 96).set("Resolution", 4).remove("Sensitivity"));
    EXPECT_EQ(c.grid_window, 358);
    EXPECT_EQ(c.Sensitivity, 4);
    EXPECT_EQ(c.substeps, 16);
    EXPECT_DOUBLE_EQ(c.hop_samples, 5512.5 / 16);
}

TEST_F(RequestReaderTest, AudioRange) {
    testsupport::write_wav(wav, {testsupport::silence(4.0, 44100)});
    struct Case {
        int entire;
        double start;
        double end;
        double start_time;
        double end_time;
    };
    // A bad start falls back to 0 and a bad end to the end of the audio, independently of each
    // other: start 5 with end 2 keeps the 2, and start 1 with end 9 keeps the 1.
    const Case cases[] = {
        {1, 1, 2, 0, -1},                    // -1: the whole audio
        {0, 1, 2, 1, 2},    {0, 5, 2, 0, 2}, // a start beyond the end of the audio
        {0, 1, 0.5, 1, -1},                  // an end before the start
        {0, 1, 9, 1, -1},   {0, -2, 3, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.start);
        testsupport::prepare_engine_run(status);
        const Config& c =
            read(request().set("EntireAudio", k.entire).set("StartPoint", k.start).set("EndPoint", k.end));
        EXPECT_DOUBLE_EQ(c.duration, static_cast<double>(c.data_bytes) / 2 / 44100);
        EXPECT_DOUBLE_EQ(c.start_time, k.start_time);
        EXPECT_DOUBLE_EQ(c.end_time, k.end_time < 0 ? c.duration : k.end_time);
        // The time is rounded to a whole sample before it is doubled, so an offset can't fall
        // between the two bytes of a 16-bit sample. A start of 1 s lies 88200 bytes after the data
        // offset.
        EXPECT_EQ(c.start_byte, c.data_offset + 2 * static_cast<std::int64_t>(44100 * k.start_time + 0.5));
        EXPECT_EQ(c.end_byte, c.data_offset + 2 * static_cast<std::int64_t>(44100 * c.end_time + 0.5));
    }
}

TEST_F(RequestReaderTest, KeyMaskFollowsTheKeySignatureWhenConstrained) {
    const Config& c =
        read(request().set("KeyMin", 60).set("KeyMax", 72).set("KeySignature", -1).set("Constrain", 1));
    // One flat is F major, and F is pitch class 5 counted from C.
    EXPECT_EQ(c.tonic, 5); // F major
    EXPECT_EQ(c.AutoDetectKey, 0);
    // The mask is indexed by key number and reaches up to the top note, so 72 needs 73 entries.
    // Keys below KeyMin exist in it but stay 0.
    ASSERT_EQ(c.key_mask.size(), 73u);
    const int expected[] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1}; // C D E F G A Bb C
    for (int k = 60; k <= 72; ++k)
        EXPECT_EQ(c.key_mask[static_cast<std::size_t>(k)], expected[k - 60]) << k;
    EXPECT_EQ(c.key_mask[59], 0);

    testsupport::prepare_engine_run(status);
    // Signature 8 gives no key to follow, so Constrain is switched off and the whole range stays
    // allowed instead of being masked by a key that is not known.
    const Config& free =
        read(request().set("KeyMin", 60).set("KeyMax", 72).set("KeySignature", 8).set("Constrain", 1));
    EXPECT_EQ(free.Constrain, 0);
    for (int k = 60; k <= 72; ++k)
        EXPECT_EQ(free.key_mask[static_cast<std::size_t>(k)], 1);
}

TEST_F(RequestReaderTest, AutoTimingFitsTheTempoToTheGridWindow) {
    const Config& c = read(request().set("AutoTiming", 1).set("KeyMax", 96).set("Tempo", 0));
    // 44100 / 358 x 15 = 1847.8, halved four times: 115.5 at resolution 8, capped to 6.
    EXPECT_NEAR(c.Tempo, 115.48, 0.01);
    // Halving the tempo four times raises the resolution from 4 to 8, and the cap then brings it
    // down to 6.
    EXPECT_FLOAT_EQ(c.resolution, 6);
    EXPECT_EQ(c.TempoDetect, 0);
    EXPECT_EQ(c.MinimumLength, 2);
    // Room for three seconds of hops, with the fraction dropped.
    EXPECT_EQ(c.autotiming_buffer.size(), static_cast<std::size_t>(44100 / c.hop_samples * 3));
}

TEST_F(RequestReaderTest, ATapFileIsOpenedOnlyWithAFixedTempo) {
    const std::string taps = folder.file("taps.tt");
    testsupport::write_bytes(taps, {0xF4, 0x01});
    // The basic request has a fixed tempo of 120, so the tap file is opened. The checks below use
    // cfg directly, which this read has just filled.
    EXPECT_NE(read(request().set("TempoFile", taps).set("Sensitivity", 0)).tap_file, nullptr);
    EXPECT_EQ(cfg.whole_steps_per_beat, 4);
    // 44100 / 1000 is 44.1 samples a millisecond; divided by the 4 steps of a beat that makes
    // 11.025.
    EXPECT_FLOAT_EQ(cfg.tap_unit, 44100.0f / 1000 / 4);

    testsupport::prepare_engine_run(status);
    // Automatic timing works out its own tempo, so the tap file stays closed even though the
    // request names it.
    EXPECT_EQ(read(request().set("TempoFile", taps).set("AutoTiming", 1)).tap_file, nullptr);
}

// ---- Failures ------------------------------------------------------------------

TEST_F(RequestReaderTest, RequestsThatCannotBeConverted) {
    const std::string raw = folder.file("in.raw");
    // A file without a header, so the format has to come from the Tracks, BitsPerSample and Rate
    // keys of the request.
    testsupport::write_bytes(raw, std::vector<std::uint8_t>(8000, 0));
    struct Case {
        const char* what;
        RequestWriter request;
        int code;
        int detail;
    };
    // The first three cases have an unusable sample format and end with code 4, the last two an
    // unusable time grid and end with code 7. A step of a whole note against a 64th-note beat
    // leaves 1/64 step a beat, too little for a division of 1. At the other end, 32767 is the
    // largest tick division a MIDI header can hold, since its top bit selects another time format.
    const Case cases[] = {
        {"raw samples without a rate",
         request().set("AudioFile", raw).set("Tracks", 1).set("BitsPerSample", 16), 4, 10},
        {"three channels",
         request().set("AudioFile", raw).set("Tracks", 3).set("BitsPerSample", 16).set("Rate", 8000), 4, 9},
        {"12-bit samples",
         request().set("AudioFile", raw).set("Tracks", 1).set("BitsPerSample", 12).set("Rate", 8000), 4, 11},
        {"a division of 0",
         request().set("Resolution", 0).set("Sensitivity", 0).set("TimeSignatureDenominator", 6), 7, 24},
        {"a division above 32767",
         request()
             .set("Resolution", 7)
             .set("Sensitivity", 7)
             .set("TimeSignatureDenominator", 0)
             .set("Speed", 999),
         7, 25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        testsupport::prepare_engine_run(status);
        // Caught inside read_failing, so one refused request does not stop the remaining cases.
        const PassEnded end = read_failing(k.request);
        EXPECT_EQ(end.code, k.code);
        EXPECT_EQ(end.detail, k.detail);
    }
}

TEST_F(RequestReaderTest, AMissingRequestEndsThePass) {
    try {
        // read_failing can't be used here, because it writes the request file before it reads it.
        read_request_file(folder.file("missing.npr"));
        // Without an exception the test has to fail explicitly, or a reader that silently kept its
        // defaults would pass.
        FAIL() << "a missing request was read";
    } catch (const PassEnded& end) {
        EXPECT_EQ(end.code, 3);
        EXPECT_EQ(end.detail, 8);
    }
}

} // namespace
} // namespace nw::engine
