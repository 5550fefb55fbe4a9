/*
 * Checks how a chosen audio file is classified, read, measured and turned into a usable time
 * range. The extension picks a decoder or direct reading, the header scan gives format and byte
 * count, the header check accepts or refuses them, and the level check then yields the recording
 * level and warnings. GetWaveInfo joins these steps and reports through shared Global flags, the
 * inspector's info, the TimeRange and recorded messages. The fixture resets the Global state
 * before each test and replaces the real decoder with a fake one. Global flags use -1 for set and
 * 0 for clear.
 */
#include "project_editor/wave_info.h"

#include "editor_test_support.h"

#include "core/startup.h"

#include "platform/audio/tests/wav_header_cases.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>

using namespace project_editor;
using namespace editortest;

namespace {

// The header scan of a whole file, as the inspection reads it.
WaveHeader Scan(const QByteArray& file) {
    // QBuffer needs a pointer to a mutable array and does not own it. The copy is declared first
    // so that it outlives the buffer.
    QByteArray bytes = file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ScanWaveHeader(buffer);
}

// Wave headers store numbers low byte first. The bytes are overwritten in place, so both offsets
// must already exist in the array.
void SetLe16(QByteArray& b, qsizetype at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}

// The low half goes first: 0x80000000 is written as 00 00 00 80.
void SetLe32(QByteArray& b, qsizetype at, std::uint32_t v) {
    SetLe16(b, at, v & 0xffff);
    SetLe16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Every test starts from a fresh temporary folder and shared state.
class Inspect : public ::testing::Test {
  protected:
    // These globals outlive a test, so values left by an earlier one would change the path taken.
    // A leftover AudioReady, for example, makes the inspection skip decoding.
    void SetUp() override {
        Global::TempDir = folder.path();
        Global::AudioDir = Global::TempDir;
        Global::AudioValid = 0;
        Global::AudioReady = 0;
        Global::AudioTracks = 0;
        Global::FromCD = 0;
        Global::SourceAudioFile.clear();
        Global::DecodedWaveFile.clear();
    }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.file(name);
        writeFile(path, bytes);
        return path;
    }

    // The file-chosen path of the editor: AudioReady cleared, then the inspection.
    Inspection Choose(const QString& path, const QString& prev = QString()) {
        // With AudioReady cleared a compressed file is decoded again, even if an earlier call in
        // the same test already produced a wave.
        Global::AudioReady = 0;
        return inspector.GetWaveInfo(path, prev, range);
    }

    TestFolder folder;
    RecordingMessages messages;
    LevelChecker checker;
    std::vector<AudioSource> decoded;
    QByteArray decodedWave; // what the fake decoder writes; empty: it fails
    // Stands in for the decoder and notes which source was asked for. Success is signalled only
    // through AudioReady: returning early leaves it at 0, which the inspection takes as a failed
    // or cancelled decode.
    WaveInspector inspector{[this](AudioSource source) {
                                decoded.push_back(source);
                                if (decodedWave.isEmpty()) return;
                                // The inspection must have set DecodedWaveFile before it calls the
                                // decoder, since this is where the wave is written.
                                writeFile(Global::DecodedWaveFile, decodedWave);
                                Global::AudioReady = -1;
                            },
                            checker};
    TimeRange range = TimeRange::Opening(0, 3600, 1);
};

} // namespace

TEST(WaveHeader, AcceptedLayoutsGiveTheirDuration) {
    const struct {
        std::uint32_t rate;
        std::uint16_t channels, bits;
        std::uint32_t frames;
        // Whole seconds after the 116 bytes are taken off, with the remainder dropped. For 22050
        // Hz mono 8-bit, the 200 extra frames are 200 bytes; 84 remain after the subtraction, so
        // the result is still 5.
        Long audioDuration;
    } cases[] = {
        {44100, 2, 16, 44100, 0}, // N = data size - 116: just under a second
        {44100, 2, 16, 44100 * 3, 2},       {22050, 1, 8, 22050 * 5 + 200, 5},
        {48000, 2, 24, 48000 * 2 + 100, 2}, {96000, 1, 32, 96000 + 500, 1},
    };
    for (const auto& c : cases) {
        WavSpec spec;
        spec.rate = c.rate;
        spec.channels = c.channels;
        spec.bits = c.bits;
        spec.frames = c.frames;
        const WaveHeader header = Scan(makeWav(spec));
        const WaveCheck check = CheckWaveHeader(header);
        // Stops the test here, because a rejected header has no meaningful count or duration to
        // compare.
        ASSERT_TRUE(check.accepted()) << c.rate << "-" << c.channels << "-" << c.bits;
        // Widening the frame count first keeps the whole product in 64 bits.
        const std::int64_t data = std::int64_t(c.frames) * c.channels * c.bits / 8;
        EXPECT_EQ(check.byteCount, data - 116);
        // The division is done in double and narrowed once at the end, so the float comparison
        // only has to absorb the last rounding.
        EXPECT_FLOAT_EQ(check.ExactDuration, float(double(data - 116) / (c.channels * c.bits / 8) / c.rate));
        EXPECT_EQ(check.AudioDuration, c.audioDuration);
        EXPECT_EQ(header.Channels, c.channels);
        EXPECT_EQ(header.SampleRate, Long(c.rate));
    }
}

TEST(WaveHeader, TheCommonHeaderOfOneSecondIsJustUnderASecond) {
    WavSpec spec; // 44100 Hz, 16 bits, stereo, 176400 data bytes
    const WaveCheck check = CheckWaveHeader(Scan(makeWav(spec)));
    EXPECT_EQ(check.byteCount, 176284);
    // 176284 bytes at 176400 bytes per second is about 0.9993 seconds. The whole-second duration
    // cuts this to 0 rather than rounding it to 1.
    EXPECT_LT(check.ExactDuration, 1.f);
    EXPECT_EQ(check.AudioDuration, 0);
}

TEST(WaveHeader, RejectionsGiveTheirMessage) {
    const QString notValid = QStringLiteral("Wave file format not supported.  Not a valid wave file.");
    const struct {
        const char* what;
        // Damages one part of an otherwise valid 44-byte header, so the message can be tied to
        // that part. The offsets are those of the plain layout: format tag at 20, channels at 22,
        // sample rate at 24, block align at 32, bits at 34, data size at 40.
        std::function<void(QByteArray&)> spoil;
        QString message;
        // Help context 91 goes with the format rejections; the too short message carries 0. That
        // case declares 100 data bytes, fewer than the 116 the count leaves out.
        Long help;
    } cases[] = {
        {"no RIFF", [](QByteArray& b) { b[0] = 'X'; }, notValid, 91},
        {"no WAVE", [](QByteArray& b) { b[9] = 'X'; }, notValid, 91},
        {"no fmt", [](QByteArray& b) { b[12] = 'F'; }, notValid, 91},
        {"no data", [](QByteArray& b) { b[36] = 'D'; }, notValid, 91},
        {"float", [](QByteArray& b) { SetLe16(b, 20, 3); },
         QStringLiteral("This wave file is compressed.  Only uncompressed wave files are supported."), 91},
        {"3 channels", [](QByteArray& b) { SetLe16(b, 22, 3); },
         QStringLiteral("This audio file has 3 tracks. Only audio files with 1 or 2 tracks are supported."),
         91},
        {"12 bits", [](QByteArray& b) { SetLe16(b, 34, 12); },
         QStringLiteral(
             "This audio file has 12 bits per sample. Only audio files with 8, 16, 24, or 32 bits per "
             "sample are supported."),
         91},
        {"too short", [](QByteArray& b) { SetLe32(b, 40, 100); },
         QStringLiteral("This audio file is too short."), 0},
        {"no block align", [](QByteArray& b) { SetLe16(b, 32, 0); }, notValid, 91},
        {"no sample rate", [](QByteArray& b) { SetLe32(b, 24, 0); }, notValid, 91},
        {"negative sample rate", [](QByteArray& b) { SetLe32(b, 24, 0x80000000u); }, notValid, 91},
        {"cut inside fmt", [](QByteArray& b) { b.truncate(30); }, notValid, 91},
        {"empty", [](QByteArray& b) { b.clear(); }, notValid, 91},
    };
    for (const auto& c : cases) {
        // Each case spoils a fresh wave, so damage does not add up from row to row.
        QByteArray bytes = makeWav(WavSpec{});
        c.spoil(bytes);
        const WaveCheck check = CheckWaveHeader(Scan(bytes));
        // The rejection is dereferenced below, so an accepted header has to end the test here.
        ASSERT_FALSE(check.accepted()) << c.what;
        EXPECT_EQ(check.rejection->text, c.message) << c.what;
        EXPECT_EQ(check.rejection->title, QStringLiteral("Project"));
        EXPECT_EQ(check.rejection->helpContext, c.help) << c.what;
    }
}

// A tag is recognised by the sum of its byte values, so the same letters in another order pass:
// FFIR adds up to the same as RIFF. Changing a letter, as the rejection cases do, changes the sum.
// Comparing the tags as strings would break this test.
TEST(WaveHeader, TheTagSumsTestByteValuesNotLetters) {
    QByteArray bytes = makeWav(WavSpec{});
    bytes.replace(0, 4, "FFIR");
    bytes.replace(8, 4, "EVAW");
    EXPECT_TRUE(CheckWaveHeader(Scan(bytes)).accepted());
}

TEST(WaveHeader, ChunksAreFoundAnywhereInTheScannedBytesOnly) {
    // An extra chunk before "data" moves it; the byte count stays the data's.
    QByteArray bytes = makeWav(WavSpec{});
    QByteArray extra("LIST");
    // The chunk is 4 bytes of tag, 4 of size and 10 of content, 18 in all, which moves "data" from
    // offset 36 to 54.
    putLe32(extra, 10);
    extra.append(QByteArray(10, 'x'));
    bytes.insert(36, extra);
    // The RIFF size counts the bytes after its own field, so it has to grow by the same 18 bytes.
    SetLe32(bytes, 4, 36 + 18 + 176400);
    const WaveHeader header = Scan(bytes);
    EXPECT_EQ(header.dataAt, 54);
    // The count comes from the size field of the data chunk, not from the file length, so the
    // extra chunk does not add to it.
    EXPECT_EQ(CheckWaveHeader(header).byteCount, 176400 - 116);

    // Where the walk breaks (bytes that are no chunk), a "data" beyond the
    // first 4132 bytes is not seen.
    QByteArray late = makeWav(WavSpec{});
    // This puts "data" at offset 5036. Read as a chunk size, four spaces are 0x20202020, far past
    // the end of the file, so they lead to no next chunk. A dataAt of -1 means not found.
    late.insert(36, QByteArray(5000, ' '));
    EXPECT_EQ(Scan(late).dataAt, -1);
}

// The extension is compared without regard to case. An empty path selects real time, while a name
// that merely spells "wav" without a dot has no extension and is unsupported.
TEST(AudioSourceOf, TheExtensionChoosesTheDecoder) {
    const struct {
        const char* path;
        AudioSource source;
    } cases[] = {
        {"", AudioSource::RealTime},
        {"/a/b.wav", AudioSource::Wave},
        {"/a/b.WAV", AudioSource::Wave},
        {"/a/b.mp3", AudioSource::MP3},
        {"/a/b.Wma", AudioSource::WMA},
        {"/a/b.aac", AudioSource::AAC},
        {"/a/b.m4a", AudioSource::AAC},
        {"/a/b.MP4", AudioSource::AAC},
        {"/a/b.aiff", AudioSource::AIFF},
        {"/a/b.AIF", AudioSource::AIFF},
        {"/a/b.aifc", AudioSource::AIFF},
        {"/a/b.ogg", AudioSource::Unsupported},
        {"/a/b.flac", AudioSource::Unsupported},
        {"/a/b.opus", AudioSource::Unsupported},
        {"/a/wav", AudioSource::Unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioSourceOf(QString::fromLatin1(c.path)), c.source) << c.path;
}

namespace {

// Returns preset levels without opening a file, so the thresholds can be tested exactly and the
// path passed along need not exist.
class FixedLevels : public LevelChecker {
  public:
    FixedLevels(std::int16_t result, Global::Single distort, Global::Single max)
        : result_(result), distort_(distort), max_(max) {}
    std::int16_t CheckWave(const QString&, const Progress&) override { return result_; }
    Global::Single GetDistort() const override { return distort_; }
    Global::Single GetMax() const override { return max_; }

  private:
    std::int16_t result_;
    Global::Single distort_, max_;
};

} // namespace

TEST(QualityCheck, WarnsFromTenPercentDistortionAndBelowQuarterLevel) {
    const struct {
        std::int16_t result;
        Global::Single distort, max;
        bool fromCD;
        // The peak as a percentage. It is absent when the check itself fails (-1), and it is still
        // given for a CD track, whose warnings are held back.
        std::optional<Long> recLevel;
        // Expected warnings in order, distortion before level. The limits are 0.10 against 0.09
        // for distortion and 0.24 against 0.25 for the peak: exactly ten percent warns, exactly a
        // quarter does not.
        std::vector<QString> titles;
    } cases[] = {
        {0, 0.10f, 0.5f, false, 50, {QStringLiteral("Distortion Level Warning")}},
        {0, 0.09f, 0.5f, false, 50, {}},
        {0, 0.0f, 0.24f, false, 24, {QStringLiteral("Audio Recording Level Warning")}},
        {0, 0.0f, 0.25f, false, 25, {}},
        {0, 0.5f, 0.1f, true, 10, {}},
        {-1, 0.5f, 0.1f, false, std::nullopt, {}},
        {0,
         0.125f,
         0.105f,
         false,
         10,
         {QStringLiteral("Distortion Level Warning"), QStringLiteral("Audio Recording Level Warning")}},
    };
    for (const auto& c : cases) {
        FixedLevels levels(c.result, c.distort, c.max);
        const QualityReport report = CheckQuality(levels, QStringLiteral("/x.wav"), c.fromCD);
        EXPECT_EQ(report.RecLevel, c.recLevel);
        // The sizes must match before the loop indexes the report.
        ASSERT_EQ(report.warnings.size(), c.titles.size()) << c.distort << " " << c.max;
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            EXPECT_EQ(report.warnings[i].title, c.titles[i]);
            EXPECT_EQ(report.warnings[i].helpContext, 154);
        }
    }
    // Both values fall halfway between two percentages: 12.5 must read 12 and 10.5 must read 10,
    // so neither is rounded up.
    FixedLevels levels(0, 0.125f, 0.105f);
    const QualityReport report = CheckQuality(levels, QStringLiteral("/x.wav"), false);
    EXPECT_EQ(
        report.warnings[0].text,
        QStringLiteral("For best results, we recommend using a cleanly recorded audio file.  This audio file "
                       "has a distortion level of 12%.  Click the Help button for more information."));
    EXPECT_EQ(
        report.warnings[1].text,
        QStringLiteral("For best results, we recommend a recording level of at least 25%.  This audio file "
                       "was recorded at only 10%.  Click the Help button for instructions on increasing the "
                       "recording level."));
}

TEST_F(Inspect, TheLevelCheckerMeasuresPeakAndClipping) {
    const struct {
        const char* name;
        double amplitude;
        std::uint16_t bits;
        // Bounds rather than exact values, because the samples are quantised. A sine of amplitude
        // 2 exceeds full scale wherever the plain sine passes 0.5, which is 120 of every 180
        // degrees. About two thirds of the samples clip, inside the 0.5 to 0.8 band.
        float minMax, maxMax, minDistort, maxDistort;
    } cases[] = {
        {"quiet", 0.2, 16, 0.19f, 0.21f, 0.f, 0.f},
        {"full", 0.99, 16, 0.98f, 1.f, 0.f, 0.f},
        {"clipped", 2.0, 16, 0.99f, 1.f, 0.5f, 0.8f},
        {"clipped 8-bit", 2.0, 8, 0.99f, 1.f, 0.5f, 0.8f},
        {"clipped 24-bit", 2.0, 24, 0.99f, 1.f, 0.5f, 0.8f},
    };
    for (const auto& c : cases) {
        WavSpec spec;
        spec.bits = c.bits;
        spec.frames = 4410;
        spec.signal = sine(c.amplitude);
        // The same name is written again for each case, so the checker must read the file anew on
        // each call.
        const QString path = Write(QStringLiteral("level.wav"), makeWav(spec));
        ASSERT_EQ(checker.CheckWave(path), 0) << c.name;
        EXPECT_GE(checker.GetMax(), c.minMax) << c.name;
        EXPECT_LE(checker.GetMax(), c.maxMax) << c.name;
        EXPECT_GE(checker.GetDistort(), c.minDistort) << c.name;
        EXPECT_LE(checker.GetDistort(), c.maxDistort) << c.name;
    }
    // A file that ends after its first tag and a path with no file both give -1 as the return
    // value, not an exception.
    EXPECT_EQ(checker.CheckWave(Write(QStringLiteral("bad.wav"), "RIFF")), -1);
    EXPECT_EQ(checker.CheckWave(folder.file(QStringLiteral("missing.wav"))), -1);
}

TEST_F(Inspect, RealTimeModeUsesTheDefaults) {
    // An empty path means no audio file. The state still counts as valid, with 3600 seconds at
    // 44100 Hz as defaults, but there is nothing to play.
    const Inspection result = Choose(QString());
    EXPECT_TRUE(result.realTimeMode);
    EXPECT_TRUE(result.stereoEnabled);
    EXPECT_FALSE(result.playEnabled);
    EXPECT_EQ(Global::AudioValid, -1);
    EXPECT_EQ(inspector.info.AudioDuration, 3600);
    EXPECT_EQ(inspector.info.SampleRate, 44100);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Inspect, AnAcceptedWaveIsTimedCheckedAndFitsTheRange) {
    WavSpec spec;
    spec.channels = 1;
    spec.rate = 22050;
    spec.frames = 22050 * 3 + 22050 / 2 + 58; // 3.5 s after the 116 bytes the count leaves out
    spec.signal = sine(0.5, 22050);
    const QString path = Write(QStringLiteral("Mono.wav"), makeWav(spec));
    // Entire Range is unticked and the end lies far beyond the file, so the end seen below can
    // only come from fitting to the audio.
    range = TimeRange::Opening(0, 3600, 0);
    const Inspection result = Choose(path);
    EXPECT_TRUE(result.playEnabled);
    EXPECT_FALSE(result.stereoEnabled);
    EXPECT_EQ(Global::AudioValid, -1);
    EXPECT_EQ(Global::AudioReady, -1);
    EXPECT_EQ(Global::AudioTracks, 1);
    // Stays empty because a wave is read directly; the name is recorded when a file goes through
    // the decoder.
    EXPECT_EQ(Global::SourceAudioFile, QString());
    EXPECT_EQ(inspector.info.SampleRate, 22050);
    EXPECT_EQ(inspector.info.AudioDuration, 3);
    // 58 mono 16-bit frames are the 116 bytes left out, so 77175 frames remain: 3.5 seconds at
    // 22050 Hz. The box and the slider show 3, while the exact end keeps the half second.
    EXPECT_FLOAT_EQ(inspector.info.ExactDuration, 3.5f);
    EXPECT_EQ(inspector.info.RecLevel, 50);
    EXPECT_EQ(range.endText, QStringLiteral("00:00:03"));
    EXPECT_FLOAT_EQ(range.ExactEndPoint, 3.5f);
    EXPECT_EQ(range.sliderMax, 3);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Inspect, QualityWarningsComeOncePerFileAndNeverForCdTracks) {
    WavSpec spec;
    spec.frames = 44100 * 2;
    spec.signal = sine(0.1);
    const QString path = Write(QStringLiteral("Quiet.wav"), makeWav(spec));
    Choose(path);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("Audio Recording Level Warning"));
    EXPECT_EQ(inspector.info.RecLevel, 10);

    // 77 is a value the check would not produce for this file, which peaks at 10 percent. If it
    // survives, the check was skipped.
    inspector.info.RecLevel = 77;
    // The previous path equals the chosen one, so neither the measurement nor the warning is
    // repeated.
    Choose(path, path); // the file inspected last
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(inspector.info.RecLevel, 77);

    // For a CD track the level is measured again, so 10 replaces the 77, but no second warning is
    // added.
    Global::FromCD = -1;
    Choose(path);
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(inspector.info.RecLevel, 10);
}

// The level check may be handed to a runner, for instance one that uses another thread. Running
// out of memory or threads there must end in one message and an unusable file, not in an exception
// leaving GetWaveInfo.
TEST_F(Inspect, TheCheckRunsThroughItsRunnerAndWhatRunsOutIsReportedNotFatal) {
    class Exhausted final : public LevelChecker {
      public:
        std::int16_t CheckWave(const QString&, const Progress&) override { throw std::bad_alloc(); }
    };
    WavSpec spec;
    spec.frames = 44100 * 2;
    spec.signal = sine(0.1);
    const QString path = Write(QStringLiteral("Quiet.wav"), makeWav(spec));
    const QString accessError = QStringLiteral("Error accessing Audio File information.");
    const std::optional<QString> none;
    Exhausted exhausted;
    int runs = 0;
    // Runs the check at once on the calling thread and counts it, which shows that the inspector
    // goes through the runner it was given.
    const CheckRunner runs_it = [&runs](const LevelCheck& check) {
        ++runs;
        check({});
    };
    // The same exception std::thread throws when no thread can be started. The check is never
    // called, so the count stays 0.
    const CheckRunner no_thread = [](const LevelCheck&) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const struct {
        const char* what;
        LevelChecker& levels;
        // An empty runner means the inspector makes the check itself: the third row gets its error
        // from the checker although the run count is 0.
        CheckRunner run;
        std::optional<QString> message; // the one message; none: the level warning
        int runs;
    } cases[] = {
        {"the runner runs the check", checker, runs_it, none, 1},
        {"no memory for the check", exhausted, runs_it, accessError, 1},
        {"no memory, no runner", exhausted, {}, accessError, 0},
        {"no thread for the check", checker, no_thread, accessError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.shown.clear();
        runs = 0;
        // Starts from 3600 again, so the slider limit below tells a fitted range from one left at
        // the defaults.
        range = TimeRange::Opening(0, 3600, 0);
        // A new inspector for each case, so info holds nothing from the row before. The decoder is
        // left empty because a wave file does not need one.
        WaveInspector checked{{}, c.levels, c.run};
        Global::AudioReady = 0;
        const Inspection result = checked.GetWaveInfo(path, QString(), range);
        EXPECT_EQ(runs, c.runs);
        ASSERT_EQ(messages.shown.size(), 1u);
        if (c.message) {
            EXPECT_EQ(messages.shown[0].text, *c.message);
            EXPECT_EQ(messages.shown[0].title, QStringLiteral("Project"));
            EXPECT_EQ(messages.shown[0].helpContext, 92);
            // The header had passed, but the failed check takes the validity back and leaves
            // duration and slider at their defaults. Only playing stays enabled.
            EXPECT_EQ(Global::AudioValid, 0) << "the file cannot be converted";
            EXPECT_EQ(checked.info.AudioDuration, 3600);
            EXPECT_EQ(range.sliderMax, 3600);
        } else {
            EXPECT_EQ(messages.shown[0].title, QStringLiteral("Audio Recording Level Warning"));
            EXPECT_EQ(checked.info.RecLevel, 10);
            EXPECT_EQ(Global::AudioValid, -1);
            // Two seconds of frames less the 116 bytes is just under 2, cut to 1.
            EXPECT_EQ(checked.info.AudioDuration, 1);
        }
        EXPECT_TRUE(result.playEnabled) << "the header was accepted before the check";
    }
}

// Headers as streaming, interrupted and tagging writers leave them: the
// inspection times the samples of the correct file, or refuses the file,
// never calls a take that holds audio too short.
TEST_F(Inspect, EveryHeaderIsTimedAsTheCorrectFile) {
    WavSpec spec;
    spec.channels = 1;
    spec.rate = 22050;
    spec.frames = 22050 * 3 + 22050 / 2 + 58; // 3.5 s after the 116 bytes the count leaves out
    spec.signal = sine(0.5, 22050);
    const QByteArray correct = makeWav(spec);
    // Bytes 20 to 35 are the content of the fmt chunk, and the samples start at 44. They are taken
    // out of the correct file so that a different header can be built around the same audio.
    const nw::wavcases::Bytes format(correct.begin() + 20, correct.begin() + 36);
    const nw::wavcases::Bytes samples(correct.begin() + 44, correct.end());
    int n = 0;
    for (const auto& c : nw::wavcases::header_cases(samples.size())) {
        SCOPED_TRACE(c.what);
        const nw::wavcases::Bytes file = nw::wavcases::wav_file(c, format, samples);
        const QByteArray bytes(reinterpret_cast<const char*>(file.data()),
                               static_cast<qsizetype>(file.size()));
        // The byte count is checked on the header alone, and the same bytes then go through the
        // whole inspection.
        const WaveCheck check = CheckWaveHeader(Scan(bytes));
        messages.shown.clear();
        range = TimeRange::Opening(0, 3600, 0);
        // Cleared so that the 50 expected below has to come from this file's own check and not
        // from the case before.
        inspector.info.RecLevel = 0;
        // A new name each time: the level check runs for every file.
        const Inspection result = Choose(Write(QStringLiteral("Take%1.wav").arg(++n), bytes));
        // A refused header must leave the file unplayable with one message. The timing checks
        // below do not apply to it.
        if (c.refused) {
            EXPECT_FALSE(result.playEnabled);
            EXPECT_EQ(Global::AudioValid, 0);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text,
                      QStringLiteral("Wave file format not supported.  Not a valid wave file."));
            continue;
        }
        // An odd case counts one byte more. At 44100 bytes per second that adds about 0.00002
        // seconds, which is why the duration is compared with a tolerance of 0.0001.
        EXPECT_EQ(check.byteCount, Long(samples.size()) - 116 + (c.odd ? 1 : 0));
        EXPECT_TRUE(result.playEnabled);
        EXPECT_EQ(Global::AudioValid, -1);
        EXPECT_EQ(inspector.info.AudioDuration, 3);
        EXPECT_NEAR(inspector.info.ExactDuration, 3.5f, 1e-4f);
        EXPECT_EQ(inspector.info.RecLevel, 50);
        EXPECT_EQ(range.endText, QStringLiteral("00:00:03"));
        EXPECT_TRUE(messages.shown.empty());
    }
    // Extensible formats: PCM is timed and checked as the same samples under
    // format tag 1; any other sub-format, or a cut extension, is compressed.
    const nw::wavcases::HeaderCase plain{"plain", {}, {}, {}, {}};
    for (const auto& f : nw::wavcases::extensible_cases(22050)) {
        SCOPED_TRACE(f.what);
        WavSpec layout = spec;
        // The frame count is kept while channels and bits follow the case, so the amount of data
        // changes but the playing time hardly does.
        layout.channels = static_cast<std::uint16_t>(f.channels);
        layout.bits = static_cast<std::uint16_t>(f.bits);
        // The same layout under format tag 1 supplies both the samples and the expected result, so
        // the extensible header is the only difference.
        const QByteArray tag1 = makeWav(layout);
        const nw::wavcases::Bytes pcm(tag1.begin() + 44, tag1.end());
        const nw::wavcases::Bytes file = nw::wavcases::wav_file(plain, f.body, pcm);
        messages.shown.clear();
        range = TimeRange::Opening(0, 3600, 0);
        inspector.info.RecLevel = 0;
        const Inspection result = Choose(Write(
            QStringLiteral("Take%1.wav").arg(++n),
            QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()))));
        if (!f.pcm) {
            EXPECT_FALSE(result.playEnabled);
            EXPECT_EQ(Global::AudioValid, 0);
            ASSERT_EQ(messages.shown.size(), 1u);
            // A sub-format other than PCM is refused with the compressed message, not as an
            // invalid wave.
            EXPECT_EQ(messages.shown[0].text, wave_messages::Compressed().text);
            continue;
        }
        // The duration is not exactly 3.5 for every layout: at 4 bytes a frame the 116 bytes are
        // 29 frames instead of 58. The expected value is therefore calculated from the tag 1 file.
        const WaveCheck expected = CheckWaveHeader(Scan(tag1));
        ASSERT_TRUE(expected.accepted());
        EXPECT_TRUE(result.playEnabled);
        EXPECT_EQ(Global::AudioValid, -1);
        EXPECT_EQ(Global::AudioTracks, f.channels);
        EXPECT_EQ(result.stereoEnabled, f.channels == 2);
        EXPECT_EQ(inspector.info.SampleRate, 22050);
        EXPECT_EQ(inspector.info.ExactDuration, expected.ExactDuration);
        EXPECT_EQ(inspector.info.AudioDuration, 3);
        EXPECT_EQ(inspector.info.RecLevel, 50);
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST_F(Inspect, ARejectedHeaderKeepsTheFileUnusable) {
    WavSpec spec;
    spec.channels = 2;
    QByteArray bytes = makeWav(spec);
    SetLe16(bytes, 22, 3);
    const Inspection result = Choose(Write(QStringLiteral("Three.wav"), bytes));
    EXPECT_FALSE(result.playEnabled);
    EXPECT_EQ(Global::AudioValid, 0);
    // The track count is taken from the header even though that count is the reason for the
    // refusal, while the duration falls back to 3600.
    EXPECT_EQ(Global::AudioTracks, 3);
    EXPECT_EQ(inspector.info.AudioDuration, 3600);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(
        messages.shown[0].text,
        QStringLiteral("This audio file has 3 tracks. Only audio files with 1 or 2 tracks are supported."));
    EXPECT_EQ(messages.shown[0].helpContext, 91);
}

TEST_F(Inspect, AMissingFileIsReportedWithTheDefaults) {
    // A nonzero value set beforehand shows that a file which cannot be found leaves the track
    // count alone.
    Global::AudioTracks = 2;
    const Inspection result = Choose(folder.file(QStringLiteral("Gone.wav")));
    // decodeFailed is kept for the decoding step and for unsupported types. Here the inspection
    // goes on with its defaults, and the slider limit is 3600.
    EXPECT_FALSE(result.decodeFailed);
    EXPECT_EQ(Global::AudioValid, 0);
    EXPECT_EQ(Global::AudioTracks, 2);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("Audio file does not currently exist."));
    EXPECT_EQ(messages.shown[0].helpContext, 90);
    EXPECT_EQ(range.sliderMax, 3600);
}

// Something that is no regular file stands at the name: the message says
// what it is, in the platform's words, and nothing opens or decodes it.
TEST_F(Inspect, WhatIsNoRegularFileIsNamedNotCalledMissing) {
    struct Case {
        const char* name;
        // A function instead of a path, so the file is created inside the loop and a failure there
        // is traced to its case.
        std::function<QString()> make; // the path to choose
        const char* why;               // the reason after "cannot be read: ", "" for a missing file
    };
    const auto fifo = [this](const char* name) {
        const QString path = folder.file(QString::fromLatin1(name));
        // mkfifo fails if the name exists, so each case needs a name of its own in the shared
        // folder. Opening a FIFO for reading normally blocks until a writer appears, so an
        // inspection that opened one would hang the test here.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return fifo("pipe.wav"); }, "it is not a regular file (a FIFO)."},
        {"a FIFO named as MP3", [&] { return fifo("pipe.mp3"); }, "it is not a regular file (a FIFO)."},
        {"a link to a FIFO",
         [&] {
             const QString link = folder.file(QStringLiteral("link.wav"));
             // The link has a wave name but leads to a FIFO: the message must describe the target,
             // not the link.
             EXPECT_TRUE(QFile::link(fifo("target"), link));
             return link;
         },
         "it is not a regular file (a FIFO)."},
        {"a folder",
         [this] {
             const QString path = folder.file(QStringLiteral("folder.wav"));
             EXPECT_TRUE(QDir().mkpath(path));
             return path;
         },
         "it is not a regular file (a folder)."},
        {"nothing", [this] { return folder.file(QStringLiteral("gone.wav")); }, ""},
        {"a link to nothing",
         [this] {
             const QString link = folder.file(QStringLiteral("dangling.wav"));
             // The target is never created. A link that leads nowhere is reported in the same way
             // as a name that does not exist.
             EXPECT_TRUE(QFile::link(folder.file(QStringLiteral("nowhere.wav")), link));
             return link;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        decoded.clear();
        Global::AudioTracks = 2;
        const QString path = c.make();
        const Inspection result = Choose(path);
        EXPECT_FALSE(result.decodeFailed);
        EXPECT_FALSE(result.playEnabled);
        // The .mp3 case matters here: its extension would choose a decoder, so the file type has
        // to be tested before that choice is acted on.
        EXPECT_TRUE(decoded.empty()) << "no decoder is shown";
        EXPECT_EQ(Global::AudioValid, 0);
        EXPECT_EQ(inspector.info.AudioDuration, 3600);
        ASSERT_EQ(messages.shown.size(), 1u);
        // The first character of the reason tells the cases apart. An empty reason expects the
        // plain message with help context 90, any other expects the path and the reason with 92.
        const QString expected = *c.why ? QStringLiteral("The Audio File '%1' cannot be read: %2")
                                              .arg(path, QString::fromLatin1(c.why))
                                        : QStringLiteral("Audio file does not currently exist.");
        EXPECT_EQ(messages.shown[0].text, expected);
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("Project"));
        EXPECT_EQ(messages.shown[0].helpContext, *c.why ? 92 : 90);
    }
}

TEST_F(Inspect, AnUnsupportedFormatIsNamedAndChangesNothingElse) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"Song.ogg", "Audio file format not supported.  The file 'Song.ogg' is of type OGG, which cannot be "
                     "read.  Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"Song.flac", "Audio file format not supported.  The file 'Song.flac' is of type FLAC, which cannot "
                      "be read.  Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"Song.opus", "Audio file format not supported.  The file 'Song.opus' is of type OPUS, which cannot "
                      "be read.  Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"Song", "Audio file format not supported.  The file 'Song' has no type (an extension such as .wav), "
                 "so it cannot be read.  Select a wave, MP3, WMA, AAC, or AIFF file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        // A range unlike the defaults, so that falling back to other values would show in the
        // comparison with the copy.
        range = TimeRange::Opening(5, 50, 0);
        const TimeRange before = range;
        // The content is the same four bytes in each case, so the type named in the message comes
        // from the file name alone.
        const Inspection result = Choose(Write(QString::fromLatin1(c.name), "OggS"));
        // An unsupported type ends the inspection as a failed decode does, but with a message of
        // its own.
        EXPECT_TRUE(result.decodeFailed);
        EXPECT_TRUE(decoded.empty()) << "refused before any decoder";
        EXPECT_EQ(Global::AudioValid, 0);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(messages.shown[0].title, QStringLiteral("Project"));
        EXPECT_EQ(messages.shown[0].helpContext, 91);
        EXPECT_EQ(range.endText, before.endText);
        EXPECT_EQ(range.sliderMax, before.sliderMax);
    }
}

TEST_F(Inspect, CompressedFilesAreDecodedIntoTheTemporaryWave) {
    const struct {
        const char* name;
        AudioSource source;
    } cases[] = {{"a.mp3", AudioSource::MP3},   {"b.wma", AudioSource::WMA},  {"c.aac", AudioSource::AAC},
                 {"d.aiff", AudioSource::AIFF}, {"e.aif", AudioSource::AIFF}, {"f.m4a", AudioSource::AAC},
                 {"g.mp4", AudioSource::AAC},   {"h.AIFC", AudioSource::AIFF}};
    WavSpec spec;
    // 29 stereo 16-bit frames are the 116 bytes left out of the count, so the result is exactly 2
    // seconds.
    spec.frames = 44100 * 2 + 29;
    spec.signal = sine(0.5);
    decodedWave = makeWav(spec);
    for (const auto& c : cases) {
        // The content is a dummy: the fake decoder never reads it and writes the prepared wave
        // instead.
        const QString path = Write(QString::fromLatin1(c.name), "compressed");
        decoded.clear();
        const Inspection result = Choose(path);
        // Comparing the whole list also shows that the decoder was called just once.
        ASSERT_EQ(decoded, std::vector<AudioSource>{c.source}) << c.name;
        EXPECT_TRUE(result.playEnabled);
        // The chosen file and the wave made from it are kept apart: the first stays the user's
        // path, the second is the temporary file that is then inspected.
        EXPECT_EQ(Global::SourceAudioFile, path);
        EXPECT_EQ(Global::DecodedWaveFile, Global::TempWaveFile());
        EXPECT_EQ(Global::AudioValid, -1);
        EXPECT_EQ(inspector.info.AudioDuration, 2);
    }

    // With the WAV already decoded, the same file is inspected without decoding again.
    decoded.clear();
    // Calls the inspector directly because Choose would clear AudioReady. It is still -1 from the
    // last decode, so the existing wave is used.
    inspector.GetWaveInfo(folder.file(QStringLiteral("a.mp3")), QString(), range);
    EXPECT_TRUE(decoded.empty());
    EXPECT_EQ(Global::AudioValid, -1);
}

TEST_F(Inspect, AFailedOrCancelledDecodeEndsTheInspectionSilently) {
    range = TimeRange::Opening(5, 50, 0);
    // With no wave prepared the fake decoder returns without setting AudioReady, which is how both
    // failure and cancelling look to the inspector.
    decodedWave.clear();
    const Inspection result = Choose(Write(QStringLiteral("Song.mp3"), "compressed"));
    EXPECT_TRUE(result.decodeFailed);
    EXPECT_FALSE(result.playEnabled);
    EXPECT_EQ(Global::AudioValid, 0);
    // No message is added by the inspection, and the range keeps its 50 second end and 3600 second
    // slider because no duration was accepted.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(range.sliderMax, 3600);
    EXPECT_EQ(range.endText, QStringLiteral("00:00:50"));
}

TEST_F(Inspect, AnEndBeyondTheFileDropsToItsLengthAndAStartAfterItFollows) {
    WavSpec spec;
    spec.frames = 44100 * 10 + 29;
    spec.signal = sine(0.5);
    // Both points lie beyond the 10 second file. The end drops to 10 first, and the start at 20
    // then follows it, which leaves a selection of length 0.
    range = TimeRange::Opening(20, 40.5f, 0);
    Choose(Write(QStringLiteral("Ten.wav"), makeWav(spec)));
    EXPECT_EQ(range.endText, QStringLiteral("00:00:10"));
    EXPECT_EQ(range.startText, QStringLiteral("00:00:10"));
    EXPECT_EQ(range.selLength, 0);
    // The 29 extra frames make the counted audio exactly 10 seconds, so the exact end and the box
    // agree and the old fraction of 40.5 is gone.
    EXPECT_FLOAT_EQ(range.ExactEndPoint, 10.f);
}
