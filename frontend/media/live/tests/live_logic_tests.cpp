// The live panel's window-free rules: status polls, report words, level
// bands and meter positions, note names and the note display, the threshold
// and the instrument list.
#include "live_test_support.h"
#include "media/level_meter.h"
#include "media/live/live_logic.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

using namespace media;
using Kind = LiveProgress::Kind;

namespace {

// Gives failures a readable name instead of a number. The switch has no default, so compilers that
// check enum switches can warn when a new kind is not handled here.
const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::NoLevel:
        return "NoLevel";
    case Kind::Level:
        return "Level";
    case Kind::RunEnded:
        return "RunEnded";
    case Kind::QuietEnd:
        return "QuietEnd";
    case Kind::EngineError:
        return "EngineError";
    }
    return "?";
}

} // namespace

// The rows sit on both sides of the decisions in ReadLiveProgress: zero against a small level, the
// done value against a larger level, and the stop answer against reports just beside it. The last
// row is held at 1e9, becomes 1e12 thousandths and divides back to code 1000000000 with detail 0.
TEST(LiveProgressTest, ReadsLevelsEndsAndReportsByCodeAndRoundedDetail) {
    const struct {
        float progress;
        Kind kind;
        Long level, code, detail;
    } cases[] = {
        {0.0f, Kind::NoLevel, 0, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), Kind::NoLevel, 0, 0, 0},
        {0.4f, Kind::Level, 0, 0, 0},
        {300.5f, Kind::Level, 300, 0, 0}, // halves to even
        {301.5f, Kind::Level, 302, 0, 0},
        {32768.0f, Kind::Level, 32768, 0, 0},
        {150000.0f, Kind::Level, 150000, 0, 0}, // out of the meter's range, but no end
        {100000.0f, Kind::RunEnded, 0, 0, 0},
        {100000.5f, Kind::RunEnded, 0, 0, 0},
        {-1.0f, Kind::RunEnded, 0, 1, 0}, // the engine's answer to the stop command
        {-1.5f, Kind::QuietEnd, 0, 1, 500},
        {-0.5f, Kind::QuietEnd, 0, 0, 500},
        {-3.008f, Kind::EngineError, 0, 3, 8}, // not exactly representable as a float
        {-3.015f, Kind::EngineError, 0, 3, 15},
        {-2.0f, Kind::EngineError, 0, 2, 0},
        {-11.002f, Kind::EngineError, 0, 11, 2},
        {-12.009f, Kind::EngineError, 0, 12, 9},
        {-1e30f, Kind::EngineError, 0, 1000000000, 0}, // held, never overflowing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        const LiveProgress reading = ReadLiveProgress(c.progress);
        EXPECT_STREQ(KindName(reading.kind), KindName(c.kind));
        // The level is compared for Level rows only; in the others the column is a filler.
        if (c.kind == Kind::Level) {
            EXPECT_EQ(reading.level, c.level);
        }
        // Code and detail belong to negative reports. NaN compares false here, so its row checks
        // the kind alone.
        if (c.progress < 0) {
            EXPECT_EQ(reading.code, c.code);
            EXPECT_EQ(reading.detail, c.detail);
        }
    }
}

// Covers the lookup and the printed number together. Code 3 appears twice because detail 8 has its
// own row in the table while 15 falls through to the general one. Codes 4, 7 and 9 have no words,
// so their text starts with the two blanks. The -12 row holds only while NW_BRIDGE_ENGINE_STOPPED
// is 12, and it also shows that a whole number prints without decimals.
TEST(LiveProgressTest, ErrorTextsFollowTheTable) {
    // A fixed locale keeps the expected period independent of the machine's settings.
    const QLocale c = QLocale::c();
    const struct {
        float progress;
        const char* text;
        int help;
    } cases[] = {
        {-3.008f, "Specified Project does not exist.  -3.008", 99},
        {-3.015f, "Error opening file.  -3.015", 0},
        {-2.016f, "Error reading from file.  -2.016", 0},
        {-5.022f, "Error writing to file.  -5.022", 0},
        {-6.012f, "Out of memory.  -6.012", 107},
        {-10.002f, "Unable to open MIDI device.  -10.002", 172},
        {-11.006f, "Unable to open audio device.  -11.006", 172},
        {-12.0f, "The converter stopped unexpectedly.  -12", 0},
        {-4.009f, "  -4.009", 0},
        {-7.024f, "  -7.024", 0},
        {-9.036f, "  -9.036", 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(LiveErrorText(t.progress, c), QString::fromLatin1(t.text));
        // The help context is not part of the text, so it is fetched through the same two steps
        // that LiveErrorText takes.
        const LiveProgress reading = ReadLiveProgress(t.progress);
        EXPECT_EQ(LiveErrorFor(reading.code, reading.detail).helpContext, t.help);
    }
    // The user's decimal separator.
    EXPECT_EQ(LiveReportNumber(-3.008f, QLocale(QLocale::German)), QStringLiteral("-3,008"));
}

// Each boundary value belongs to the band above it: with a threshold of 384, 383 is red and 384
// yellow, 8192 starts green and 32512 starts the upper red. A level of 9000 would be green by
// itself, but the threshold of 10000 comes first. Level 0 with threshold 0 is not below it, so it
// stays yellow.
TEST(LevelMeterTest, ColoursChangeAtTheirBoundaries) {
    const struct {
        Long level, threshold;
        QColor colour;
    } cases[] = {
        {383, 384, kLevelRed},    {384, 384, kLevelYellow},  {8191, 384, kLevelYellow},
        {8192, 384, kLevelGreen}, {32511, 384, kLevelGreen}, {32512, 384, kLevelRed},
        {32768, 384, kLevelRed},  {9000, 10000, kLevelRed}, // below a high threshold
        {0, 0, kLevelYellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " / " << c.threshold);
        EXPECT_EQ(LevelColour(c.level, c.threshold), c.colour);
    }
}

TEST(LevelMeterTest, LevelsLieOnNinetyFivePercentOfTheScale) {
    // Positions count downwards from the top at 10, so a higher level has a smaller position. With
    // a span of 214, level 8192 leaves three quarters below full scale: 0.75 * 214 = 160.5.
    const MeterScale scale(10, 225); // 225 pixels: the scale is 213.75, rounded
    EXPECT_EQ(scale.Span(), 214);
    EXPECT_EQ(scale.PositionOf(0), 10 + 214);
    EXPECT_EQ(scale.PositionOf(32768), 10);
    EXPECT_EQ(scale.PositionOf(16384), 10 + 107);
    EXPECT_EQ(scale.PositionOf(8192), 10 + 160); // 160.5, halves to even
    // Comparing with PositionOf, not with a number, ties the mark to the very pixel a level of
    // 8192 reaches, whichever way the half is rounded.
    EXPECT_EQ(scale.QuarterMark(), scale.PositionOf(8192));
    // Levels outside the scale stay at its ends.
    EXPECT_EQ(scale.PositionOf(-5), scale.PositionOf(0));
    EXPECT_EQ(scale.PositionOf(40000), scale.PositionOf(32768));
}

TEST(LiveThresholdTest, IsTwiceTheLevelWhenThatFitsTheScale) {
    // The pair 16384 and 16385 brackets the limit: doubled they give 32768, which is still
    // accepted, and 32770, which is not. The last row would wrap round if the doubling were done
    // in 32 bits.
    const struct {
        Long level;
        std::optional<Long> threshold;
    } cases[] = {{0, std::nullopt},     {-3, std::nullopt},        {1, 2}, {192, 384}, {16384, 32768},
                 {16385, std::nullopt}, {2000000000, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ThresholdFromLevel(c.level), c.threshold);
    }
}

TEST(NoteDisplayTest, ModeFollowsDrumsPolyphonyAndStereo) {
    // The rows set the inputs against each other: beat detection wins even with pitch mode 5 and
    // stereo mode 1, and a chord survives stereo mode 1. A single note is hidden by stereo mode 1
    // but not by 2, so the rule is an exact match and not any non-zero value.
    const struct {
        Long beatDetect, pitchMode, stereoMode;
        NoteDisplayMode mode;
        const char* caption;
    } cases[] = {
        {1, 1, 0, NoteDisplayMode::Drum, "Current Drum"},
        {1, 5, 1, NoteDisplayMode::Drum, "Current Drum"},
        {0, 2, 1, NoteDisplayMode::Chord, "Current Chord"},
        {0, 1, 0, NoteDisplayMode::Note, "Current Note"},
        {0, 1, 2, NoteDisplayMode::Note, "Current Note"},
        {0, 1, 1, NoteDisplayMode::None, ""},
        {0, 0, 0, NoteDisplayMode::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beatDetect << c.pitchMode << c.stereoMode);
        const NoteDisplayMode mode = ChooseNoteDisplay(c.beatDetect, c.pitchMode, c.stereoMode);
        EXPECT_EQ(mode, c.mode);
        // The caption is asked for the computed mode, so a wrong mode normally fails here as well.
        EXPECT_EQ(NoteFrameCaption(mode), QString::fromLatin1(c.caption));
    }
    EXPECT_EQ(PitchPointerRange(1).minimum, 32);
    EXPECT_EQ(PitchPointerRange(1).maximum, 96);
    EXPECT_EQ(PitchPointerRange(0).minimum, 48);
    EXPECT_EQ(PitchPointerRange(0).maximum, 80);
}

TEST(NoteDisplayTest, NoteNamesRespellSharpsInFlatKeys) {
    // The octave is the note divided by 12, so 60 gives 5, 127 gives 10 and 1 gives 0. Note 68 has
    // remainder 8, which is G#: key -3 respells it as Ab, while 2 and 8 leave it alone. Note 71 is
    // a natural and keeps its name even in a flat key. The five sharps all appear in flat keys,
    // including the wrap from G to A.
    const struct {
        Long note, key;
        const char* name;
    } cases[] = {
        {60, 8, "C5"},  {21, 8, "A1"},  {127, 8, "G10"}, {1, 8, "C#0"},   {68, -3, "Ab5"}, {68, 8, "G#5"},
        {68, 2, "G#5"}, {71, -3, "B5"}, {66, -1, "Gb5"}, {61, -7, "Db5"}, {70, -2, "Bb5"}, {63, -1, "Eb5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValToKey(c.note, c.key), QString::fromLatin1(c.name));
    }
}

TEST(NoteDisplayTest, FinePitchBandsColourTheName) {
    const QColor green(0, 192, 0), olive(192, 192, 0), red(255, 0, 0);
    // Every band edge is tested from both sides: 40 and 41, 56 and 57, 71 and 72, 87 and 88.
    const struct {
        int pitch;
        QColor colour;
    } cases[] = {{40, red},   {41, olive}, {56, olive}, {57, green}, {64, green},
                 {71, green}, {72, olive}, {87, olive}, {88, red},   {32, red}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        EXPECT_EQ(FinePitchColour(c.pitch), c.colour);
    }
}

TEST(NoteDisplayTest, ViewShowsNoteChordOrDrum) {
    // The values are positional: beatDetect, pitchMode, stereoMode, keySignature, range.
    // Reordering the struct's fields would silently change what these settings mean. This one uses
    // a flat key, which is why note 68 is expected as Ab5.
    NoteDisplaySettings note{0, 1, 0, -3, PitchPointerRange(0)};
    NoteDisplaySettings constrained{0, 1, 0, 8, PitchPointerRange(1)};
    NoteDisplaySettings chord{0, 3, 0, 8, PitchPointerRange(0)};
    NoteDisplaySettings drum{1, 1, 0, 8, PitchPointerRange(0)};
    NoteDisplaySettings splitNote{0, 1, 1, 8, PitchPointerRange(0)};
    // The pointer value is 128 minus the rounded and held pitch: 64.4 gives 64, 40 is held at 48
    // and gives 80, 95 is held at 80 and gives 48. In the constrained range 40 is not held, so it
    // gives 88 and the name turns red. The chord rows vary the note to show that it plays no part
    // there.
    const struct {
        const char* what;
        NoteDisplaySettings settings;
        Long note;
        float fine;
        const char* chordName;
        bool drum, label, pointer;
        const char* caption;
        int pointerValue;
        std::optional<QColor> colour;
    } cases[] = {
        {"in tune", note, 68, 64.4f, "N/C", false, true, true, "Ab5", 64, QColor(0, 192, 0)},
        {"flat, held at 48", note, 60, 40.0f, "N/C", false, true, true, "C5", 80, QColor(192, 192, 0)},
        {"sharp, held at 80", note, 60, 95.0f, "N/C", false, true, true, "C5", 48, QColor(192, 192, 0)},
        {"constrained: red", constrained, 60, 40.0f, "N/C", false, true, true, "C5", 88, QColor(255, 0, 0)},
        {"halves to even", note, 60, 64.5f, "N/C", false, true, true, "C5", 64, QColor(0, 192, 0)},
        {"no pitch reading", note, 60, std::numeric_limits<float>::quiet_NaN(), "N/C", false, true, true,
         "C5", 64, QColor(0, 192, 0)},
        {"no note", note, 0, 64.0f, "C", false, false, false, "", 0, std::nullopt},
        {"chord", chord, 60, 64.0f, "Cm7", false, true, false, "Cm7", 0, std::nullopt},
        {"no chord", chord, 60, 64.0f, "N/C", false, false, false, "", 0, std::nullopt},
        {"no chord, any case", chord, 0, 64.0f, "n/c", false, false, false, "", 0, std::nullopt},
        {"drum hit", drum, 38, 64.0f, "N/C", true, false, false, "", 0, std::nullopt},
        {"drum silent", drum, 0, 64.0f, "N/C", false, false, false, "", 0, std::nullopt},
        {"split stereo shows no note", splitNote, 60, 64.0f, "C", false, false, false, "", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NoteView view = NoteViewFor(c.settings, c.note, c.fine, QString::fromLatin1(c.chordName));
        EXPECT_EQ(view.drum, c.drum);
        EXPECT_EQ(view.label, c.label);
        EXPECT_EQ(view.pointer, c.pointer);
        // The caption column is a filler when no label is expected, and the pointer value likewise
        // when there is no pointer.
        if (c.label) {
            EXPECT_EQ(view.caption, QString::fromLatin1(c.caption));
        }
        if (c.pointer) {
            EXPECT_EQ(view.pointerValue, c.pointerValue);
        }
        // Colour is compared in every row, so chords and empty views must leave it unset.
        EXPECT_EQ(view.colour, c.colour);
    }
}

TEST(NoteDisplayTest, ChordNameIsReadOnlyUpToItsEnd) {
    const char full[6] = {'C', '#', 'm', 'M', '7', '\0'};
    // The X stands in the sixth byte, where the terminator belongs; it must not reach the name.
    const char unterminated[6] = {'A', 'b', 'm', 'M', '7', 'X'};
    // The bytes after the terminator stand for leftovers of a longer name and must be ignored.
    const char shortName[6] = {'G', '7', '\0', 'Z', 'Z', 'Z'};
    EXPECT_EQ(ChordNameOf(full), QStringLiteral("C#mM7"));
    EXPECT_EQ(ChordNameOf(unterminated), QStringLiteral("AbmM7"));
    EXPECT_EQ(ChordNameOf(shortName), QStringLiteral("G7"));
}

TEST(PatchListTest, ShownForOneInstrumentWhenTheListExists) {
    QTemporaryDir temp;
    const QString folder = temp.path() + "/";
    // The empty braces set every part to 0, so only the parts assigned below are active.
    Global::PartArray none{}, one{}, two{};
    one[3] = 1;
    two[0] = two[15] = 1;
    // This check has to run before the file is created below.
    EXPECT_FALSE(PatchListShown(folder, -1, none)); // no filter.txt
    QFile list(folder + "filter.txt");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // An empty file is enough, since PatchListShown tests only for its existence.
    list.close();
    EXPECT_TRUE(PatchListShown(folder, -1, two)); // one channel: the ensemble does not count
    EXPECT_TRUE(PatchListShown(folder, 0, none));
    EXPECT_TRUE(PatchListShown(folder, 0, one));
    EXPECT_FALSE(PatchListShown(folder, 0, two));
}

TEST(PatchListTest, InstrumentsAreCutAtTheirCommaAndDrumsKeptWhole) {
    QTemporaryDir temp;
    const QString folder = temp.path() + "/";
    QFile filter(folder + "filter.txt");
    ASSERT_TRUE(filter.open(QIODevice::WriteOnly));
    // The blank line in the middle must not become an entry, and the carriage returns must not
    // stay attached to anything.
    filter.write("0 - Acoustic Grand Piano,21,108,10\r\n\r\n41 - Viola,48,91,2\r\n");
    filter.close();
    QFile drums(folder + "percussion.txt");
    ASSERT_TRUE(drums.open(QIODevice::WriteOnly));
    // The first drum name contains a comma to show that it is not cut, and the last line has no
    // newline to show that it is still read.
    drums.write("35 - Acoustic Bass Drum, deep\n38 - Acoustic Snare");
    drums.close();

    QString error;
    const auto instruments = ReadPatchList(folder, 1, error);
    ASSERT_TRUE(instruments);
    EXPECT_EQ(instruments->title, QStringLiteral("Current Patch:"));
    EXPECT_EQ(instruments->entries, QStringList({"0 - Acoustic Grand Piano", "41 - Viola"}));
    const auto kit = ReadPatchList(folder, 10, error);
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->title, QStringLiteral("Current Percussion:"));
    EXPECT_EQ(kit->entries, QStringList({"35 - Acoustic Bass Drum, deep", "38 - Acoustic Snare"}));

    // The instrument file is still there, so the failure below proves that channel 10 does not
    // fall back to it.
    QFile::remove(folder + "percussion.txt");
    EXPECT_FALSE(ReadPatchList(folder, 10, error));
    EXPECT_TRUE(error.contains("percussion.txt")) << error.toStdString();
}

TEST(PatchListTest, SelectsTheProgramAndSendsTheLeadingNumber) {
    // The repeated 41 shows that the first match is taken.
    const QStringList entries{"0 - Piano", "35 - Bass Drum", "41 - Viola", "41 - Viola again"};
    EXPECT_EQ(PatchEntryFor(entries, 41), 2);
    EXPECT_EQ(PatchEntryFor(entries, 35), 1);
    // An unknown program selects the first entry; only the empty list below has nothing to select.
    EXPECT_EQ(PatchEntryFor(entries, 99), 0);
    EXPECT_EQ(PatchEntryFor({}, 0), -1);

    EXPECT_EQ(PatchNumberOf("35 - Bass Drum"), std::optional<std::int16_t>(35));
    // Leading blanks are skipped, and 7.5 rounds to the even 8.
    EXPECT_EQ(PatchNumberOf("  7.5 - Odd"), std::optional<std::int16_t>(8));
    EXPECT_EQ(PatchNumberOf("-1 - None"), std::optional<std::int16_t>(-1));
    // The largest 16-bit value is 32767, so this number is refused, not wrapped to a negative one.
    EXPECT_EQ(PatchNumberOf("40000 - Too far"), std::nullopt);
}
