// Tempo, beat and meter detection: from onset lists (the analysis alone) and
// from click tracks written as WAV files (the onset scan and the analysis).
#include "tempo_detector.h"

#include "audio_input.h"
#include "config.h"
#include "end_of_pass.h"
#include "status_file.h"

#include "engine_runner.h"
#include "request_writer.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace nw::engine {
namespace {

struct PassEnded {
    int code;
    int detail;
};

[[noreturn]] void throw_pass_end(int code, int detail) {
    throw PassEnded{code, detail};
}

// Ticks of a steady pulse of `bpm` beats per minute, from `first` on.
std::vector<std::int32_t> pulse(double bpm, int count, double first = 1000) {
    std::vector<std::int32_t> onsets;
    const double beat = tempo_ticks_per_second * 60.0 / bpm;
    for (int i = 0; i < count; ++i)
        onsets.push_back(static_cast<std::int32_t>(first + i * beat));
    return onsets;
}

// Beats of `beats`-beat measures, with one extra onset half a beat after each
// downbeat (the figure that marks the measure).  A figure that repeats every
// measure makes the measure the strongest period when it is 2 s or shorter,
// so the meter tests use measures longer than that.
std::vector<std::int32_t> measures(double bpm, int beats, int count, double first = 1000) {
    std::vector<std::int32_t> onsets;
    const double beat = tempo_ticks_per_second * 60.0 / bpm;
    for (int m = 0; m < count; ++m) {
        const double downbeat = first + m * beats * beat;
        onsets.push_back(static_cast<std::int32_t>(downbeat));
        onsets.push_back(static_cast<std::int32_t>(downbeat + beat / 2));
        for (int i = 1; i < beats; ++i)
            onsets.push_back(static_cast<std::int32_t>(downbeat + i * beat));
    }
    return onsets;
}

// Every beat followed by a note on its last triplet (a shuffle).
std::vector<std::int32_t> shuffle(std::vector<std::int32_t> beats_only, double bpm) {
    const double beat = tempo_ticks_per_second * 60.0 / bpm;
    std::vector<std::int32_t> onsets;
    for (std::int32_t t : beats_only) {
        onsets.push_back(t);
        onsets.push_back(static_cast<std::int32_t>(t + beat * 2 / 3));
    }
    std::sort(onsets.begin(), onsets.end());
    onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
    return onsets;
}

class TempoAnalysisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg = Config{};
        engine_status = Status{};
        end_process = throw_pass_end;
        cfg.sample_rate = 44100;
        cfg.frame_bytes = 2;
        cfg.sample_type = 17;
        cfg.data_offset = 68;
        cfg.start_byte = 68;
        cfg.TempoDetect = 1;
        cfg.TimeSignatureNumerator = 0;
        cfg.TimeSignatureDenominator = 2;
        cfg.Tempo = 120;
        cfg.beats_per_second = 2;
    }

    // Runs the analysis; the error (code, detail) it ends the pass with, or (0, 0).
    std::pair<int, int> analyse(const std::vector<std::int32_t>& onsets, float resolution = -1) {
        try {
            analyse_onsets(onsets, true, &resolution, &chord_res);
        } catch (const PassEnded& end) {
            return {end.code, end.detail};
        }
        return {0, 0};
    }

    int chord_res = 0;
};

TEST_F(TempoAnalysisTest, SteadyPulsesGiveTheirTempoFoldedIntoSixtyToOneHundredTwenty) {
    struct Case {
        double bpm;
        double expected;
    };
    // 150 folds to 75; pulses two seconds apart fold to 60; 60 and 120 stay.
    for (const Case c : {Case{60, 60}, Case{90, 90}, Case{100, 100}, Case{120, 120}, Case{150, 75},
                         Case{30, 60}, Case{200, 100}}) {
        SetUp();
        ASSERT_EQ(analyse(pulse(c.bpm, 40)), std::make_pair(0, 0)) << c.bpm;
        EXPECT_NEAR(cfg.Tempo, c.expected, c.expected * 0.01) << c.bpm;
        EXPECT_DOUBLE_EQ(cfg.Tempo, 60 * cfg.beats_per_second);
        EXPECT_DOUBLE_EQ(engine_status.tempo, cfg.Tempo);
    }
}

TEST_F(TempoAnalysisTest, ExactPulsePeriodsGiveTheExactBeat) {
    ASSERT_EQ(analyse(pulse(100, 30)), std::make_pair(0, 0)); // 6615 ticks apart
    EXPECT_EQ(tempo_analysis.beat_period, 6615);
    EXPECT_DOUBLE_EQ(cfg.Tempo, 100);
    SetUp();
    ASSERT_EQ(analyse(pulse(150, 30)), std::make_pair(0, 0)); // 4410 doubled
    EXPECT_EQ(tempo_analysis.beat_period, 8820);
    EXPECT_DOUBLE_EQ(cfg.Tempo, 75);
}

TEST_F(TempoAnalysisTest, MeasureFiguresGiveTheMeter) {
    ASSERT_EQ(analyse(measures(80, 3, 16)), std::make_pair(0, 0));
    EXPECT_EQ(cfg.TimeSignatureNumerator, 3);
    EXPECT_EQ(cfg.TimeSignatureDenominator, 2);
    EXPECT_EQ(engine_status.numerator, 3);
    EXPECT_NEAR(cfg.Tempo, 80, 0.8);

    SetUp();
    ASSERT_EQ(analyse(measures(100, 4, 12)), std::make_pair(0, 0));
    EXPECT_EQ(cfg.TimeSignatureNumerator, 4);
    EXPECT_EQ(cfg.TimeSignatureDenominator, 2);
    EXPECT_NEAR(cfg.Tempo, 100, 1);
}

TEST_F(TempoAnalysisTest, TernarySubdivisionMakesCompoundMeterOnlyWithAutomaticResolution) {
    ASSERT_EQ(analyse(shuffle(pulse(100, 48), 100)), std::make_pair(0, 0));
    EXPECT_TRUE(tempo_analysis.ternary_subdivision);
    EXPECT_EQ(cfg.TimeSignatureNumerator, 12); // 4/4 becomes 12/8
    EXPECT_EQ(cfg.TimeSignatureDenominator, 3);

    SetUp();
    ASSERT_EQ(analyse(shuffle(measures(80, 3, 16), 80)), std::make_pair(0, 0));
    EXPECT_EQ(cfg.TimeSignatureNumerator, 9); // 3/4 becomes 9/8
    EXPECT_EQ(cfg.TimeSignatureDenominator, 3);

    // An automatic resolution other than -1 keeps the simple meter.
    SetUp();
    ASSERT_EQ(analyse(shuffle(pulse(100, 48), 100), -2), std::make_pair(0, 0));
    EXPECT_EQ(cfg.TimeSignatureNumerator, 4);
    EXPECT_EQ(cfg.TimeSignatureDenominator, 2);
}

TEST_F(TempoAnalysisTest, UnusableNumeratorIsReplacedByTheDetectedMeter) {
    cfg.TimeSignatureNumerator = 5;
    ASSERT_EQ(analyse(measures(80, 3, 16)), std::make_pair(0, 0));
    EXPECT_EQ(cfg.TimeSignatureNumerator, 3);
    // A given numerator keeps the requested beat unit.
    cfg.TimeSignatureDenominator = 3;
    cfg.TimeSignatureNumerator = 6;
    chord_res = 0;
    ASSERT_EQ(analyse(measures(80, 3, 16)), std::make_pair(0, 0));
    EXPECT_EQ(cfg.TimeSignatureNumerator, 6);
    EXPECT_EQ(cfg.TimeSignatureDenominator, 3);
}

TEST_F(TempoAnalysisTest, ChordResolutionFitsTheMeter) {
    struct Case {
        int numerator;
        int chord_res;
        int expected;
    };
    for (const Case c : {Case{4, 2, 2}, Case{4, 3, 4}, Case{4, 8, 8}, Case{3, 0, 3}, Case{6, 0, 3},
                         Case{4, 0, 2}, Case{2, 1, 1}, Case{12, 5, 12}}) {
        SetUp();
        cfg.TimeSignatureNumerator = c.numerator;
        chord_res = c.chord_res;
        ASSERT_EQ(analyse(pulse(100, 24)), std::make_pair(0, 0));
        EXPECT_EQ(chord_res, c.expected) << c.numerator << " " << c.chord_res;
        EXPECT_EQ(engine_status.chord_resolution, c.expected);
    }
}

TEST_F(TempoAnalysisTest, TooFewOnsetsFailOnlyWhenTempoOrResolutionIsAutomatic) {
    EXPECT_EQ(analyse({}), std::make_pair(9, 36));
    EXPECT_EQ(analyse({5000}), std::make_pair(9, 36));

    // A fixed tempo with an automatic resolution still needs the onsets.
    cfg.TempoDetect = 0;
    EXPECT_EQ(analyse({5000}, -1), std::make_pair(9, 36));

    // A fixed tempo and resolution: the defaults apply silently.
    EXPECT_EQ(analyse({5000}, 4), std::make_pair(0, 0));
    EXPECT_EQ(cfg.TimeSignatureNumerator, 4);
    EXPECT_EQ(cfg.TimeSignatureDenominator, 2);
    EXPECT_EQ(chord_res, 2);
    EXPECT_DOUBLE_EQ(cfg.Tempo, 120);
}

TEST_F(TempoAnalysisTest, NoPeriodInTheBeatRangeFailsLikeTooFewOnsets) {
    // Onsets three and a half seconds apart share no lag the histogram holds.
    const std::vector<std::int32_t> sparse{1000, 40000, 80000};
    EXPECT_EQ(analyse(sparse), std::make_pair(9, 37));
    cfg.TempoDetect = 0;
    EXPECT_EQ(analyse(sparse, 3), std::make_pair(0, 0));
    EXPECT_EQ(cfg.TimeSignatureNumerator, 4);
}

TEST_F(TempoAnalysisTest, WithoutAScanOnlyTheChordResolutionIsSet) {
    cfg.TempoDetect = 0;
    cfg.TimeSignatureNumerator = 3;
    float resolution = -1;
    analyse_onsets({}, false, &resolution, &chord_res);
    EXPECT_EQ(chord_res, 3);
    EXPECT_EQ(cfg.TimeSignatureNumerator, 3);
    EXPECT_DOUBLE_EQ(cfg.Tempo, 120);
}

TEST_F(TempoAnalysisTest, FirstDownbeatIsFoundFromTheMetricalGrid) {
    // The music starts 1.5 s into the file; an eighth-note pickup leads into
    // every downbeat, so the first onset is a downbeat.
    struct Case {
        double bpm;
        int beats;
    };
    for (const Case c : {Case{100, 4}, Case{80, 3}, Case{60, 4}}) {
        SetUp();
        const double beat = tempo_ticks_per_second * 60.0 / c.bpm;
        std::vector<std::int32_t> onsets;
        for (int m = 0; m < 16; ++m) {
            const double downbeat = 16537 + m * c.beats * beat;
            for (int i = 0; i < c.beats; ++i)
                onsets.push_back(static_cast<std::int32_t>(downbeat + i * beat));
            onsets.push_back(static_cast<std::int32_t>(downbeat + (c.beats - 0.5) * beat));
        }
        ASSERT_EQ(analyse(onsets), std::make_pair(0, 0));
        EXPECT_EQ(cfg.TimeSignatureNumerator, c.beats);
        const double start_ticks =
            static_cast<double>(cfg.start_byte - cfg.data_offset) / cfg.frame_bytes / 4;
        EXPECT_NEAR(start_ticks, 16537, beat * 0.01) << c.bpm;
        EXPECT_DOUBLE_EQ(engine_status.first_beat_time,
                         static_cast<double>(cfg.start_byte - cfg.data_offset) / cfg.frame_bytes /
                             cfg.sample_rate);
    }
}

TEST_F(TempoAnalysisTest, FixedTempoKeepsTheTempoAndTheStart) {
    cfg.TempoDetect = 0;
    cfg.Tempo = 90;
    cfg.beats_per_second = 1.5;
    cfg.start_byte = 1000;
    ASSERT_EQ(analyse(pulse(100, 24), 4), std::make_pair(0, 0));
    EXPECT_DOUBLE_EQ(cfg.Tempo, 90);
    EXPECT_EQ(cfg.start_byte, 1000);
}

// ---- Click tracks through the onset scan ---------------------------------------

class ClickTrackTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (audio_file) std::fclose(audio_file);
        audio_file = nullptr;
    }

    // Writes `channels` as a WAV file and sets the pass up as the request
    // reader does for the whole file; the WAV header is 44 bytes.
    void open(const std::vector<testsupport::Signal>& channels, testsupport::WavFormat format) {
        const std::string path = folder.file("clicks.wav");
        testsupport::write_wav(path, channels, format);
        cfg = Config{};
        engine_status = Status{};
        end_process = throw_pass_end;
        const int channel_count = static_cast<int>(channels.size());
        cfg.sample_rate = format.rate;
        cfg.frame_bytes = channel_count * format.bits / 8;
        cfg.sample_type = channel_count + format.bits;
        cfg.data_offset = 44;
        cfg.data_bytes = static_cast<std::int64_t>(channels[0].size()) * cfg.frame_bytes;
        cfg.start_byte = cfg.data_offset;
        cfg.end_byte = cfg.data_offset + cfg.data_bytes;
        cfg.TempoDetect = 1;
        cfg.Tempo = 120;
        cfg.beats_per_second = 2;
        audio_file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(audio_file, nullptr);
    }

    std::pair<int, int> detect(float resolution = -1) {
        try {
            detect_tempo_and_meter(&resolution, &chord_res);
        } catch (const PassEnded& end) {
            return {end.code, end.detail};
        }
        return {0, 0};
    }

    testsupport::TempFolder folder;
    int chord_res = 0;
};

TEST_F(ClickTrackTest, ClickTracksGiveTheirTempoAtAnyRateAndSampleSize) {
    for (const double bpm : {60, 90, 100, 120})
        for (const int rate : {44100, 48000})
            for (const int bits : {8, 16}) {
                open({testsupport::clicks(60 / bpm, 6, rate)}, {rate, bits});
                ASSERT_EQ(detect(), std::make_pair(0, 0)) << bpm << " bpm " << rate << " Hz " << bits;
                EXPECT_NEAR(cfg.Tempo, bpm, bpm * 0.01) << bpm << " bpm " << rate << " Hz " << bits;
                EXPECT_EQ(cfg.TimeSignatureNumerator, 4);
                TearDown();
            }
    // Faster than 120 beats per minute folds to half the tempo.
    open({testsupport::clicks(0.4, 6, 44100)}, {44100, 16});
    ASSERT_EQ(detect(), std::make_pair(0, 0));
    EXPECT_NEAR(cfg.Tempo, 75, 0.75);
}

TEST_F(ClickTrackTest, StereoClicksAreMixedByThePan) {
    // The clicks are on the right channel only: a pan fully left hears nothing.
    const auto track = testsupport::clicks(0.6, 8, 44100);
    const auto quiet = testsupport::silence(8, 44100);
    open({quiet, track}, {44100, 16});
    cfg.StereoPan = 100;
    ASSERT_EQ(detect(), std::make_pair(0, 0));
    EXPECT_NEAR(cfg.Tempo, 100, 1);
    TearDown();
    open({quiet, track}, {44100, 16});
    cfg.StereoPan = 0;
    EXPECT_EQ(detect(), std::make_pair(9, 36));
}

TEST_F(ClickTrackTest, AccentFiguresGiveTheMeter) {
    // An accented downbeat carries a second stroke half a beat later.  (A
    // figure that repeats every measure makes a measure of 2 s or less the
    // strongest period, so these measures are longer.)
    struct Case {
        double bpm;
        int beats;
    };
    for (const Case c : {Case{80, 3}, Case{70, 3}, Case{100, 4}, Case{90, 4}}) {
        const double beat = 60 / c.bpm;
        const double measure = beat * c.beats;
        auto track = testsupport::clicks(beat, 16, 44100, 0.4);
        const auto accents = testsupport::clicks(measure, 16, 44100, 0.8);
        auto offbeats = testsupport::concat(testsupport::silence(beat / 2, 44100),
                                            testsupport::clicks(measure, 16, 44100, 0.6));
        offbeats.resize(track.size());
        track = testsupport::mix(testsupport::mix(track, accents), offbeats);
        open({track}, {44100, 16});
        ASSERT_EQ(detect(), std::make_pair(0, 0)) << c.bpm;
        EXPECT_EQ(cfg.TimeSignatureNumerator, c.beats) << c.bpm;
        EXPECT_EQ(cfg.TimeSignatureDenominator, 2) << c.bpm;
        EXPECT_NEAR(cfg.Tempo, c.bpm, c.bpm * 0.01);
        TearDown();
    }
}

// A measure of three beats whose first beat is accented: the accent and a
// second stroke half a beat after it repeat every measure.
testsupport::Signal three_four_clicks(double bpm, double seconds) {
    const double beat = 60 / bpm;
    const double measure = 3 * beat;
    auto track = testsupport::clicks(beat, seconds, 44100, 0.4);
    const auto accents = testsupport::clicks(measure, seconds, 44100, 0.8);
    auto offbeats = testsupport::concat(testsupport::silence(beat / 2, 44100),
                                        testsupport::clicks(measure, seconds, 44100, 0.6));
    offbeats.resize(track.size());
    return testsupport::mix(testsupport::mix(track, accents), offbeats);
}

TEST_F(ClickTrackTest, MusicInThreeGivesItsOwnTempoWhenTheMeasureIsTheStrongestPeriod) {
    // The measure (three beats) lies within the beat search and outside the
    // fold range: a third of it is the beat, not a half.
    for (const double bpm : {95.0, 100.0, 110.0, 115.0, 120.0, 130.0, 140.0, 150.0, 160.0, 170.0}) {
        open({three_four_clicks(bpm, 16)}, {44100, 16});
        ASSERT_EQ(detect(), std::make_pair(0, 0)) << bpm;
        EXPECT_NEAR(cfg.Tempo, bpm, bpm * 0.01) << bpm;
        EXPECT_EQ(cfg.TimeSignatureNumerator, 3) << bpm;
        TearDown();
    }
}

TEST_F(ClickTrackTest, AQuickBeatIsTripledWhereThreeBeatsAreBetterSupportedThanTwo) {
    // 200 beats per minute in three: the beat is below the range and its
    // measure (66.7 per minute) within it.  Without the measure's figure the
    // beat is doubled as before.
    open({three_four_clicks(200, 16)}, {44100, 16});
    ASSERT_EQ(detect(), std::make_pair(0, 0));
    EXPECT_NEAR(cfg.Tempo, 200.0 / 3, 0.67);
    TearDown();
    open({testsupport::clicks(60.0 / 200, 16, 44100)}, {44100, 16});
    ASSERT_EQ(detect(), std::make_pair(0, 0));
    EXPECT_NEAR(cfg.Tempo, 100, 1);
}

// Measures of four beats: a stroke on every beat, an accent on the
// downbeat, and the figure's strokes at the given eighths of the measure.
struct Stroke {
    int eighth; // 0 .. 7
    double amplitude;
};
testsupport::Signal four_four_figure(double bpm, const std::vector<Stroke>& figure, double seconds) {
    const double beat = 60 / bpm;
    const double measure = 4 * beat;
    auto track = testsupport::mix(testsupport::clicks(beat, seconds, 44100, 0.4),
                                  testsupport::clicks(measure, seconds, 44100, 0.8));
    for (const Stroke& s : figure) {
        const double at = s.eighth * beat / 2;
        auto strokes = testsupport::concat(testsupport::silence(at, 44100),
                                           testsupport::clicks(measure, seconds - at, 44100, s.amplitude));
        strokes.resize(track.size());
        track = testsupport::mix(track, strokes);
    }
    return track;
}

TEST_F(ClickTrackTest, FourBeatFiguresWithSyncopationsGiveFourBeats) {
    const struct {
        const char* name;
        std::vector<Stroke> figure;
    } figures[] = {
        {"offbeat after the downbeat", {{1, 0.6}}},
        {"the and of two", {{3, 0.6}}},
        {"the and of two and of three", {{3, 0.5}, {5, 0.5}}},
        {"anticipated downbeat", {{7, 0.6}}},
        {"charleston", {{3, 0.7}}},
        {"the and of one and of four", {{1, 0.5}, {7, 0.5}}},
    };
    for (const auto& f : figures)
        for (const double bpm : {80.0, 90.0, 100.0, 110.0, 120.0, 130.0, 140.0, 150.0, 160.0}) {
            open({four_four_figure(bpm, f.figure, 20)}, {44100, 16});
            ASSERT_EQ(detect(), std::make_pair(0, 0)) << f.name << " " << bpm;
            EXPECT_EQ(cfg.TimeSignatureNumerator, 4) << f.name << " at " << bpm << " beats per minute";
            // The beat found may be the half note (a measure of 2 s or less is
            // the strongest period, and beats faster than 121 a minute fold).
            const double tempo = std::abs(cfg.Tempo - bpm) < std::abs(cfg.Tempo - bpm / 2) ? bpm : bpm / 2;
            EXPECT_NEAR(cfg.Tempo, tempo, bpm * 0.01) << f.name << " " << bpm;
            TearDown();
        }
}

TEST_F(ClickTrackTest, TheBenchmarkRecordingReadsInFourAtItsTempo) {
    // Whole, and its first 40 s (a few dozen onsets).
    for (const double seconds : {180.0, 40.0}) {
        open({testsupport::benchmark_recording(seconds, 44100)}, {44100, 16});
        ASSERT_EQ(detect(), std::make_pair(0, 0)) << seconds;
        EXPECT_NEAR(cfg.Tempo, 120, 1.2) << seconds;
        EXPECT_EQ(cfg.TimeSignatureNumerator, 4) << seconds << " s";
        TearDown();
    }
}

TEST_F(ClickTrackTest, SilenceGivesTooFewOnsets) {
    open({testsupport::silence(5, 44100)}, {44100, 16});
    EXPECT_EQ(detect(), std::make_pair(9, 36));
}

TEST_F(ClickTrackTest, OnsetsAreCountedInTicksOfTheTrueTime) {
    // One click every 0.6 s at 48 kHz: 6615 ticks apart, not 7200 units.
    open({testsupport::clicks(0.6, 6, 48000)}, {48000, 16});
    const auto onsets = scan_onsets(audio_file);
    ASSERT_GE(onsets.size(), 9U);
    for (std::size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i] - onsets[i - 1], 6615, 30);
    EXPECT_NEAR(static_cast<double>(onsets.back() - onsets.front()) / static_cast<double>(onsets.size() - 1),
                6615, 3);
}

// ---- Whole runs -------------------------------------------------------------------------

TEST(TempoRun, DetectedTempoMeterAndFirstBeatReachTheStatusLine) {
    testsupport::TempFolder folder;
    // One second of silence, then clicks at 100 beats per minute.
    testsupport::write_wav(
        folder.file("clicks.wav"),
        {testsupport::concat(testsupport::silence(1, 44100), testsupport::clicks(0.6, 8, 44100))});
    testsupport::RequestWriter::basic(folder.file("clicks.wav"), folder.file("clicks.mid"))
        .set("TempoDetect", 1)
        .set("Tempo", 0)
        .set("TimeSignatureNumerator", 0)
        .set("ChordRes", 0)
        .write(folder.file("clicks.npr"));
    const auto run = testsupport::run_engine(folder, folder.file("clicks.npr"));
    testsupport::StatusFields status;
    ASSERT_TRUE(testsupport::parse_status_line(run.status_line, status)) << run.status_line;
    EXPECT_EQ(status.progress, 100000) << run.status_line;
    EXPECT_NEAR(status.tempo, 100, 1);
    EXPECT_EQ(status.numerator, 4);
    EXPECT_EQ(status.chord_resolution, 2);
    // The first beat lies on the click grid, at most a measure before the first click.
    const double beats = (1 - status.first_beat_time) / 0.6;
    EXPECT_NEAR(beats, std::round(beats), 0.05) << status.first_beat_time;
    EXPECT_GE(beats, -0.05);
    EXPECT_LT(beats, 4);
}

TEST(TempoRun, TooFewOnsetsWithAutomaticTempoEndTheRun) {
    testsupport::TempFolder folder;
    testsupport::write_wav(folder.file("quiet.wav"), {testsupport::silence(3, 44100)});
    testsupport::RequestWriter::basic(folder.file("quiet.wav"), folder.file("quiet.mid"))
        .set("TempoDetect", 1)
        .write(folder.file("quiet.npr"));
    const auto run = testsupport::run_engine(folder, folder.file("quiet.npr"));
    testsupport::StatusFields status;
    ASSERT_TRUE(testsupport::parse_status_line(run.status_line, status)) << run.status_line;
    EXPECT_NEAR(status.progress, -9.036, 1e-6);
}

} // namespace
} // namespace nw::engine
