/*
 * Checks the logic behind the ensemble editor without a window: reading the instrument and
 * percussion lists, colouring the coverage bar, and the grid from opening to Apply and files. The
 * Grid fixture opens an editor on a record with one active part; a test that changes that record
 * or the used channels calls open() again to bring the change into the grid. Some calls write into
 * the record passed to them before any Apply, such as LoadFile and SelectDrumKit. Others set
 * program-wide variables in Global, which the tests read right after the call.
 */
#include "core/channel_allocation.h"
#include "core/instrument_list.h"
#include "ensembles/coverage_bar.h"
#include "ensembles/ensemble_editor_logic.h"

#include "core/note_names.h"
#include "core/procedures.h"
#include "core/project_keys.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

using namespace Ensembles;
using Global::EnsembleRecord;
using Global::Long;

namespace {

// The unnamed namespace keeps this function local, so another test file can define one with the
// same name.
QString programFolder() {
    return QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QLatin1Char('/');
}

// A small instrument list: piano, organ, violin, flute, and a line of zeros.
const QByteArray kList = "0 - Acoustic Grand Piano,21,108,10\r\n"
                         "16 - Drawbar Organ,36,96,8\r\n"
                         "40 - Violin,55,79,2\r\n"
                         "73 - Flute,60,96,1\r\n"
                         "99 - Plain,0,0,0\r\n";

// These are positions in kList, not program numbers: kViolin is entry 2 while its program is 40.
// Reordering the lines of kList means changing these as well.
constexpr int kPiano = 0, kOrgan = 1, kViolin = 2, kFlute = 3, kPlain = 4;

// An ensemble of part 0 alone (piano, 28..85) with the drums inactive.
EnsembleRecord oneInstrument() {
    EnsembleRecord e;
    // Gives each row a channel of its own first; the lines after the loop then override part 0 and
    // the drum row, so they must stay below it. Row 9 ends up on channel 10 like the drums, which
    // does no harm while it is inactive.
    for (std::size_t n = 0; n < 16; ++n) {
        e.Channel[n] = static_cast<Long>(n) + 1;
        e.Poly[n] = 10;
        e.PartKeyMin[n] = 21;
        e.PartKeyMax[n] = 108;
    }
    e.Active[0] = 1;
    e.PartKeyMin[0] = 28;
    e.PartKeyMax[0] = 85;
    e.Channel[15] = 10;
    e.Poly[15] = 3;
    e.DrumList = QStringLiteral("35,38,42,47,57,");
    e.KitName = QStringLiteral("Basic Kit");
    e.AutoEnsName = 1;
    return e;
}

// The master row takes its range from these two texts, not from the record. Octaves count from C0
// as note 0, so E2 is 2 * 12 + 4 = 28 and C#7 is 84 + 1 = 85.
ProjectEditorView projectView(const QString& name = QStringLiteral("Acoustic Grand Piano")) {
    ProjectEditorView view;
    view.ensembleName = name;
    view.splitEnabled = true;
    view.keyMinText = QStringLiteral("E2");
    view.keyMaxText = QStringLiteral("C#7");
    return view;
}

class Grid : public ::testing::Test {
  protected:
    // The channel flags and the record must be ready before open(), which hands both to the
    // editor.
    void SetUp() override {
        used.fill(0);
        editing = oneInstrument();
        open();
    }
    // Builds a new editor each time, so no state from an earlier opening is carried over. Opening
    // can also change the record and return a message, which is kept for the test to look at.
    void open() {
        editor = std::make_unique<EnsembleEditor>(ParseInstrumentList(kList), used);
        opening = editor->Open(editing, projectView());
    }
    void activate(std::initializer_list<int> rows) {
        for (int r : rows)
            editor->SetActive(r, true);
    }
    std::vector<Long> channels() const {
        std::vector<Long> out;
        for (int r = 0; r < 16; ++r)
            out.push_back(editor->Row(r).channel);
        return out;
    }

    // Indexed by the channel number itself, not by channel minus one; -1 marks a channel as taken.
    Global::ChannelFlags used{};
    EnsembleRecord editing;
    // Left at its defaults, it has no say in a preview, so channel and program come from the
    // editing record.
    SingleInstrument single;
    std::unique_ptr<EnsembleEditor> editor;
    std::optional<project_editor::EditorMessage> opening;
};

} // namespace

// ---- Instrument and drum lists ------------------------------------------------------

TEST(InstrumentListFile, LinesGiveEntryProgramRangeAndPolyphonyWithTheirDefaults) {
    // A line holds the entry, low note, high note and polyphony, and the program is the number the
    // entry starts with. Each field is held to its range separately, with no comparison between
    // them: "300 - Out,200,-1,500" gives program 127, low 127, high 0 and polyphony 128, so low
    // can end above high.
    struct Case {
        const char* line;
        const char* entry;
        Long program, low, high, polyphony;
    } cases[] = {
        {"40 - Violin,55,103,2", "40 - Violin", 40, 55, 103, 2},
        {"99 - Plain,0,0,0", "99 - Plain", 99, 28, 85, 30}, // zeros stand for the defaults
        {"98 - Short,40", "98 - Short", 98, 40, 85, 30},    // missing fields likewise
        {"97 - No comma at all", "97 - No comma at all", 97, 28, 85, 30},
        {"96 - Huge,-5,99999999999999999999,1e300", "96 - Huge", 96, 0, 127, 1}, // held to range
        {"300 - Out,200,-1,500", "300 - Out", 127, 127, 0, 128},
        {"Banjo,50,60,3", "Banjo", 0, 50, 60, 3}, // no number: program 0
        {"7 - Poly tail,30,40,12,extra", "7 - Poly tail", 7, 30, 40, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The carriage return must not stay in the last field, which is the entry itself when the
        // line has no comma.
        InstrumentList list = ParseInstrumentList(QByteArray(c.line) + "\r\n");
        ASSERT_EQ(list.items.size(), 1u);
        const Instrument& item = list.items[0];
        EXPECT_EQ(item.entry, QString::fromLatin1(c.entry));
        EXPECT_EQ(item.program, c.program);
        EXPECT_EQ(item.low, c.low);
        EXPECT_EQ(item.high, c.high);
        EXPECT_EQ(item.polyphony, c.polyphony);
    }
}

// Lines that are empty or hold just spaces take up no position, so program 7 is entry 2. The last
// line counts although no line end follows it.
TEST(InstrumentListFile, BlankLinesAreSkippedAndLookupsGoByLeadingNumber) {
    InstrumentList list = ParseInstrumentList("\n5 - A,1,2,3\n\n   \n5 - B,4,5,6\n7 - C,7,8,9");
    ASSERT_EQ(list.items.size(), 3u);
    // EntryFor finds an entry to show and falls back to the first one, while LineFor returns null
    // for an unknown number. A caller that must know whether the program is listed needs LineFor.
    EXPECT_EQ(list.EntryFor(5), 0);
    EXPECT_EQ(list.EntryFor(7), 2);
    EXPECT_EQ(list.EntryFor(50), 0); // unknown program: the first entry
    ASSERT_NE(list.LineFor(5), nullptr);
    EXPECT_EQ(list.LineFor(5)->low, 1); // the first line of that number
    EXPECT_EQ(list.LineFor(6), nullptr);
    // An empty list has no first entry to fall back to, so the result is -1 and must be checked
    // before it is used as an index.
    EXPECT_EQ(InstrumentList{}.EntryFor(0), -1);
}

// The single byte 0xE9 before a space is not valid UTF-8, so reading the text as UTF-8 would lose
// the accented letter.
TEST(InstrumentListFile, WindowsCodePageTextIsRead) {
    InstrumentList list = ParseInstrumentList("1 - Caf\xe9 Piano,40,60,4\n");
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].entry, QStringLiteral("1 - Caf\u00e9 Piano"));
}

TEST(InstrumentListFile, TheProgramsListHasEveryProgram) {
    InstrumentList list = ReadInstrumentList(programFolder());
    EXPECT_FALSE(list.missing);
    ASSERT_EQ(list.items.size(), 128u);
    // A missing program would fall back to entry 0, whose program is 0, so comparing the program
    // found with p exposes a gap. With 128 items, this also proves that no program occurs twice.
    for (Long p = 0; p < 128; ++p)
        EXPECT_EQ(list.items[static_cast<std::size_t>(list.EntryFor(p))].program, p);
    EXPECT_EQ(list.items[0].entry, QStringLiteral("0 - Acoustic Grand Piano"));

    QTemporaryDir empty;
    InstrumentList none = ReadInstrumentList(empty.path() + QLatin1Char('/'));
    EXPECT_TRUE(none.missing);
    EXPECT_TRUE(none.items.empty());
}

// The leading number is rounded to find the note, so 35.6 goes to note 36, but the caption keeps
// its text as written. Captions are stored by note minus 27.
TEST(PercussionListFile, CaptionsGoToTheirNotesWholeAndOthersAreIgnored) {
    PercussionList list = ParsePercussionList("26 - Too low\n"
                                              "35 - Acoustic Bass Drum\r\n"
                                              "35.6 - Rounded up\n"
                                              "88 - Too high\n"
                                              "Drum without number\n"
                                              "42 - First\n42 - Second*\n");
    EXPECT_EQ(list.captions[35 - 27], QStringLiteral("35 - Acoustic Bass Drum"));
    EXPECT_EQ(list.captions[36 - 27], QStringLiteral("35.6 - Rounded up"));
    EXPECT_EQ(list.captions[42 - 27], QStringLiteral("42 - Second*")); // a later line replaces
    // The first and last captions stay empty, which shows that 26 and 88 are dropped and not moved
    // to the nearest note.
    EXPECT_TRUE(list.captions[0].isEmpty());
    EXPECT_TRUE(list.captions[60].isEmpty());

    PercussionList shipped = ReadPercussionList(programFolder());
    EXPECT_FALSE(shipped.missing);
    // Each caption in the program's list must start with the number of its own note, so a skipped
    // or shifted line fails here.
    for (int k = 0; k < kDrumCount; ++k)
        EXPECT_EQ(static_cast<Long>(Global::Val(shipped.captions[static_cast<std::size_t>(k)])), 27 + k);
}

// ---- Coverage bar ----------------------------------------------------------------------

TEST(CoverageBar, ColoursFollowCountAndMasterRange) {
    // Parts 0 and 1 both cover 60..72, part 2 covers 40..50, and the master range in slot 16 is
    // 48..84. Each note is judged by how many active parts reach it and whether the master range
    // includes it.
    std::array<bool, 15> active{};
    Global::PartRangeArray low{}, high{};
    active[0] = active[1] = active[2] = true;
    low[0] = low[1] = 60;
    high[0] = high[1] = 72;
    low[2] = 40;
    high[2] = 50;
    low[3] = 0; // inactive: never counts
    high[3] = 127;
    low[15] = 0; // the drum row's range is outside the active rows counted
    high[15] = 127;
    low[16] = 48;
    high[16] = 84;
    // The runs follow each other from 0 to 127 without a gap. Part 2 alone spans two of them:
    // 40..47 lies below the master's 48 and is OutsideHeard, while 48..50 is Covered.
    const std::vector<CoverageRun> expected = {
        {0, 39, Coverage::Outside},    {40, 47, Coverage::OutsideHeard}, {48, 50, Coverage::Covered},
        {51, 59, Coverage::Uncovered}, {60, 72, Coverage::Overlapping},  {73, 84, Coverage::Uncovered},
        {85, 127, Coverage::Outside}};
    EXPECT_EQ(CoverageRuns(active, low, high), expected);

    EXPECT_EQ(ColourOf(Coverage::Uncovered), (Rgb{255, 0, 0}));
    EXPECT_EQ(ColourOf(Coverage::Covered), (Rgb{0, 255, 0}));
    EXPECT_EQ(ColourOf(Coverage::Overlapping), (Rgb{255, 255, 0}));
    EXPECT_EQ(ColourOf(Coverage::Outside), (Rgb{255, 255, 255}));
    EXPECT_EQ(ColourOf(Coverage::OutsideHeard), (Rgb{0, 0, 255}));
}

// Notes are spaced 2055 / 127, about 16.2, apart and centred on their positions. Note 0 is centred
// on 0 and so begins about 8.1 to the left of the bar; note 127 is centred on the right edge.
TEST(CoverageBar, EndNotesShowHalfASegment) {
    const Span first = SegmentOf(0, 2055);
    const Span last = SegmentOf(127, 2055);
    EXPECT_DOUBLE_EQ(first.left, -0.5 * 2055 / 127);
    EXPECT_DOUBLE_EQ(last.left + (last.right - last.left) / 2, 2055);
}

// ---- Opening the grid -----------------------------------------------------------------

TEST_F(Grid, OpeningFillsRowsFromTheEditingEnsemble) {
    // Each changed row carries a different irregular value, so one opening shows how each is
    // corrected. None of the corrections may count as an edit, which is why Apply and Save As must
    // still be off at the end.
    editing.Active[1] = 1;
    editing.Patch[1] = 50; // not in the list
    editing.Channel[1] = 0;
    editing.Track[1] = 7;
    editing.Poly[1] = 400;
    // A reversed range is settled by bringing the low note down to the high one, so 80..60 becomes
    // 60..60.
    editing.PartKeyMin[1] = 80; // reversed
    editing.PartKeyMax[1] = 60;
    editing.PartKeyMin[2] = 10;
    editing.PartKeyMax[2] = 200;
    editing.PartKeyMin[3] = -99999;
    editing.PartKeyMax[3] = 2147483647;
    editing.Patch[15] = 33;
    // Set to the opposite value beforehand so that the reset done by Open can be seen.
    Global::EnsembleAccepted = -1;
    open();

    EXPECT_EQ(Global::EnsembleAccepted, 0);
    EXPECT_EQ(editing.Patch[15], 0); // the drum part's program
    EXPECT_EQ(editor->EntryText(1), QStringLiteral("0 - Acoustic Grand Piano"));
    EXPECT_EQ(editor->Row(1).patch, 50); // kept while the list shows its first entry
    // Channel 0 is how a muted part is stored.
    EXPECT_TRUE(editor->Muted(1));
    // Any track other than 0 should read as the right side, hence the 7 above.
    EXPECT_TRUE(editor->Row(1).right);
    EXPECT_EQ(editor->Row(1).polyphony, 128);
    EXPECT_EQ(editor->Low(1), 60);
    EXPECT_EQ(editor->High(1), 60);
    EXPECT_EQ(editor->Low(2), 10);
    EXPECT_EQ(editor->High(2), 127);
    EXPECT_EQ(editor->LowText(3), QStringLiteral("C0"));
    EXPECT_EQ(editor->HighText(3), QStringLiteral("G10"));
    EXPECT_EQ(editor->Low(kMasterRow), 28);
    EXPECT_EQ(editor->High(kMasterRow), 85);
    EXPECT_EQ(editor->EntryText(kDrumRow), kPercussionEntry);
    EXPECT_TRUE(editor->Muted(kDrumRow)); // inactive drums
    EXPECT_FALSE(editor->KitControlsEnabled());
    EXPECT_FALSE(editor->RowEnabled(4));
    EXPECT_FALSE(editor->SidesEnabled(0)); // Split Stereo off
    EXPECT_FALSE(editor->ApplyEnabled());
    EXPECT_FALSE(editor->SaveAsEnabled());
    EXPECT_EQ(editor->Name(), QStringLiteral("Acoustic Grand Piano"));
}

TEST_F(Grid, OpeningMovesAMelodicPartOffTheDrumChannel) {
    // Channel 10 belongs to the drums, so part 1 moves to 2, the next channel after part 0. Enough
    // channels are free, so opening gives no message, and the move does not turn Apply on.
    editing.Active[1] = 1;
    editing.Channel[1] = 10;
    open();
    EXPECT_FALSE(opening.has_value());
    EXPECT_EQ(editor->Row(0).channel, 1);
    EXPECT_EQ(editor->Row(1).channel, 2);
    EXPECT_EQ(editor->Row(kDrumRow).channel, 10);
    EXPECT_FALSE(editor->ApplyEnabled());
}

TEST_F(Grid, SplitStereoFollowsTheProjectAndEnablesTheSides) {
    // Opens the editor again directly, because the fixture's open() would use the default view
    // with Split Stereo not selected.
    ProjectEditorView view = projectView();
    view.splitSelected = true;
    editor->Open(editing, view);
    EXPECT_TRUE(editor->SidesEnabled(0));
    EXPECT_FALSE(editor->SidesEnabled(1)); // inactive row
    view.splitEnabled = false;
    editor->Open(editing, view);
    EXPECT_FALSE(editor->TrackHeadingEnabled());
    editor->SetSplitStereo(false);
    EXPECT_FALSE(editor->ApplyEnabled()); // Split Stereo enables neither Apply nor Save As
}

// ---- Naming -------------------------------------------------------------------------------

TEST_F(Grid, AutoNameFollowsTheActiveInstruments) {
    // The steps share one editor and each starts from the state the last one left, so their order
    // is part of the test.
    struct Step {
        const char* what;
        std::function<void(EnsembleEditor&)> act;
        const char* name;
        bool fullRange;
    };
    // Rows with one common instrument take its name, and any mixture, including drums beside a
    // melodic row, is "[unnamed]". The kit's name appears only when the drums are alone, which is
    // also the one step where Full Range is off, as there is no melodic range to span.
    const std::vector<Step> steps = {
        {"violin for the only row", [](EnsembleEditor& e) { e.ChooseInstrument(0, kViolin, {}, {}); },
         "Violin", true},
        {"a second row with another instrument", [](EnsembleEditor& e) { e.SetActive(1, true); }, "[unnamed]",
         true},
        {"both rows the same instrument", [](EnsembleEditor& e) { e.ChooseInstrument(1, kViolin, {}, {}); },
         "Violin", true},
        {"drums beside them",
         [](EnsembleEditor& e) {
             e.SetActive(15, true);
             e.CheckName(15);
         },
         "[unnamed]", true},
        {"melodic rows cleared, drums alone",
         [](EnsembleEditor& e) {
             // Row 1 is the last melodic row at this point and can be cleared only because the
             // drums are active.
             e.SetActive(0, false);
             e.SetActive(1, false);
         },
         "Percussion - Basic Kit", false},
        {"a melodic row again", [](EnsembleEditor& e) { e.SetActive(3, true); }, "[unnamed]", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*editor);
        EXPECT_EQ(editor->Name(), QString::fromUtf8(step.name));
        EXPECT_EQ(editor->FullRangeEnabled(), step.fullRange);
    }
}

// With no drums active, clearing row 0 would leave the ensemble empty, so the request is ignored
// and the row keeps its channel and name.
TEST_F(Grid, TheLastActiveMelodicRowCannotBeCleared) {
    editor->SetActive(0, false);
    EXPECT_TRUE(editor->Row(0).active);
    EXPECT_EQ(editor->Row(0).channel, 1);
    EXPECT_EQ(editor->Name(), QStringLiteral("Acoustic Grand Piano"));
}

TEST_F(Grid, ClearingTheOnlyDrumRowLeavesNoPartAndKeepsTheName) {
    // The drums must come on first, or clearing row 0 would be refused.
    editor->SetActive(15, true);
    editor->SetActive(0, false); // drums alone now
    ASSERT_EQ(editor->Name(), QStringLiteral("Percussion - Basic Kit"));
    // Muting the drum row also makes it inactive. That leaves no part to name the ensemble after,
    // so the old name stays.
    editor->SetMute(15, true);
    for (int r = 0; r < 16; ++r)
        EXPECT_FALSE(editor->Row(r).active) << r;
    EXPECT_EQ(editor->Name(), QStringLiteral("Percussion - Basic Kit"));
    // The drum kit editor's close names the ensemble again and brings the drums back.
    editor->CheckName(15);
    EXPECT_TRUE(editor->Row(15).active);
    EXPECT_FALSE(editor->Muted(15));
}

TEST_F(Grid, AutoNameOffKeepsTheNameAndHostileKitNamesAreCleaned) {
    editor->SetAutoName(false);
    // Switching automatic naming is a change to apply, but not one that calls for saving the
    // ensemble to a file.
    EXPECT_TRUE(editor->ApplyEnabled());
    EXPECT_FALSE(editor->SaveAsEnabled());
    editor->ChooseInstrument(0, kFlute, editing, single);
    EXPECT_EQ(editor->Name(), QStringLiteral("Acoustic Grand Piano"));

    editor->SetAutoName(true);
    // With the drums alone, the kit name becomes part of the ensemble name. The prefix "Percussion
    // - " must then fit within kNameLength too, so limiting the kit name alone would not be
    // enough.
    editor->SetKitName(QStringLiteral("Kit\nMidiFile=/somewhere") + QString(10000, QLatin1Char('x')));
    editor->SetActive(15, true);
    editor->SetActive(0, false);
    EXPECT_FALSE(editor->Name().contains(QLatin1Char('=')));
    EXPECT_FALSE(editor->Name().contains(QLatin1Char('\n')));
    EXPECT_LE(editor->Name().size(), Global::kNameLength);
    EXPECT_LE(editor->KitName().size(), Global::kNameLength);
}

// ---- Instrument choice -------------------------------------------------------------------

TEST_F(Grid, ChoosingAnInstrumentPreviewsItAndOffersItsRange) {
    editor->FillRange(0, 28, 40);
    // The preview already uses the new program 40, on channel 1 of the editing record. The range
    // 28..40 differs from the violin's 55..79, so the choice also carries an offer;
    // AdjustToInstrument is the separate step that takes it up, which leaves room for a question
    // in between.
    InstrumentChoice choice = editor->ChooseInstrument(0, kViolin, editing, single);
    ASSERT_TRUE(choice.preview);
    EXPECT_EQ(*choice.preview, (PreviewNote{1, 40, 60}));
    ASSERT_TRUE(choice.offer);
    EXPECT_EQ(editor->Row(0).patch, 40);
    EXPECT_TRUE(editor->ApplyEnabled());
    EXPECT_TRUE(editor->SaveAsEnabled());
    editor->AdjustToInstrument(0, *choice.offer);
    EXPECT_EQ(editor->Low(0), 55);
    EXPECT_EQ(editor->High(0), 79);
    EXPECT_EQ(editor->Row(0).polyphony, 2);

    // Zeros in the list stand for 28..85 and 30 voices; no question once the row shows them.
    choice = editor->ChooseInstrument(0, kPlain, editing, single);
    ASSERT_TRUE(choice.offer);
    EXPECT_EQ(choice.offer->low, 28);
    EXPECT_EQ(choice.offer->high, 85);
    EXPECT_EQ(choice.offer->polyphony, 30);
    editor->AdjustToInstrument(0, *choice.offer);
    EXPECT_FALSE(editor->ChooseInstrument(0, kPlain, editing, single).offer);
}

TEST_F(Grid, WithoutAnInstrumentListChoosingDoesNothingFurther) {
    // With no entries there is no index to choose, so even 0 must be turned away: no preview comes
    // back and the row keeps its program.
    EnsembleEditor bare(InstrumentList{}, used);
    bare.Open(editing, projectView());
    EXPECT_FALSE(bare.ChooseInstrument(0, 0, editing, single).preview); // no entry to choose
    EXPECT_EQ(bare.EntryText(0), QString());
    EXPECT_EQ(bare.Row(0).patch, 0);
}

// ---- Channels -------------------------------------------------------------------------------

TEST_F(Grid, ChannelsGoInRowOrderSkippingTheDrums) {
    // Rows 0 to 8 take channels 1 to 9, then rows 9 to 11 take 11 to 13, because 10 is kept for
    // the drums. Row 12 still shows 13 as well, which is allowed because an inactive row sends
    // nothing and takes no part in the numbering.
    activate({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15});
    // Rows 12..14 stay inactive on the channels they came with; the drums keep 10.
    const std::vector<Long> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 13, 14, 15, 10};
    EXPECT_EQ(channels(), expected);
}

TEST_F(Grid, AMasterFileLeavesFewChannelsAndTheRestAreMutedWithOneWarning) {
    // Twelve channels are taken and 10 is the drums', so 9, 15 and 16 remain. Five active melodic
    // rows share these three, and rows 3 and 4 end up with channel 0, which is muted.
    for (Long c : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14})
        used[static_cast<std::size_t>(c)] = -1;
    // The editor gets the flags when it is built, so it has to be built again after they change.
    open();
    std::optional<project_editor::EditorMessage> warning;
    for (int r : {1, 2, 3, 4}) {
        // Not every activation returns a message, so the loop keeps the latest one it sees.
        auto message = editor->SetActive(r, true);
        if (message) warning = message;
    }
    EXPECT_EQ(channels()[0], 9);
    EXPECT_EQ(channels()[1], 15);
    EXPECT_EQ(channels()[2], 16);
    EXPECT_EQ(channels()[3], 0);
    EXPECT_EQ(channels()[4], 0);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->text, kChannelsMuted);
    EXPECT_EQ(warning->title, QStringLiteral("Score Builder"));
}

TEST_F(Grid, MutingFreesAChannelAndUnmutingTakesOneAgain) {
    activate({1, 2});
    ASSERT_EQ(channels()[2], 3);
    // Muting numbers the remaining rows again, so row 2 moves from 3 down to 2. Unmuting does not
    // restore a remembered channel; it numbers all rows once more in row order and arrives at the
    // same 2 and 3.
    editor->SetMute(1, true);
    EXPECT_TRUE(editor->Muted(1));
    EXPECT_EQ(channels()[1], 0);
    EXPECT_EQ(channels()[2], 2);
    editor->SetMute(1, false);
    EXPECT_EQ(channels()[1], 2);
    EXPECT_EQ(channels()[2], 3);
}

// ---- Note ranges -----------------------------------------------------------------------------

TEST_F(Grid, NoteBoxesCommitClampedNotesAndRefuseOtherText) {
    // The cases run on one row and each starts from the range the last one left, beginning with
    // 28..85. A10 would be note 129 and is held to 127. C4 is 48, below the low note of 60, so the
    // high note stops at 60; G10 as a low note stops at that high note in the same way.
    struct Case {
        bool high;
        const char* text;
        Long low, highNote;
        Long helpContext; // 0: accepted
    } cases[] = {
        {true, "A10", 28, 127, 0}, {false, "C5", 60, 127, 0}, {true, "C4", 60, 60, 0},
        {false, "G10", 60, 60, 0}, {false, "C0", 0, 60, 0},   {true, "H4", 0, 60, 96},
        {false, "C", 0, 60, 95},   {true, " c#6 ", 0, 73, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NoteCommit commit = c.high ? editor->CommitHigh(0, QString::fromLatin1(c.text), editing, single)
                                   : editor->CommitLow(0, QString::fromLatin1(c.text), editing, single);
        EXPECT_EQ(editor->Low(0), c.low);
        EXPECT_EQ(editor->High(0), c.highNote);
        // A refused text leaves both ends as they were and gives an error and no sound. The help
        // context tells an unknown note letter (96) from a missing octave (95).
        if (c.helpContext) {
            ASSERT_TRUE(commit.error);
            EXPECT_EQ(commit.error->helpContext, c.helpContext);
            EXPECT_EQ(commit.error->title, kEnsembleEditorTitle);
            EXPECT_FALSE(commit.preview);
        } else {
            ASSERT_TRUE(commit.preview);
            EXPECT_EQ(commit.preview->note, c.high ? c.highNote : c.low);
        }
    }
    // The last accepted high note, C#6 or 73, must also reach the shared array.
    EXPECT_EQ(Global::GridKeyMax[0], 73);
}

TEST_F(Grid, SpinnersStopAtTheirLimitsAndTheSliderMovesOneEnd) {
    // With both ends on 60, neither can move towards the other. An empty result means nothing
    // moved, so there is no note to sound.
    editor->FillRange(0, 60, 60);
    EXPECT_FALSE(editor->StepLow(0, +1, editing, single));
    EXPECT_FALSE(editor->StepHigh(0, -1, editing, single));
    editor->FillRange(0, 0, 127);
    EXPECT_FALSE(editor->StepLow(0, -1, editing, single));
    EXPECT_FALSE(editor->StepHigh(0, +1, editing, single));
    ASSERT_TRUE(editor->StepLow(0, +1, editing, single));
    EXPECT_EQ(editor->Low(0), 1);

    editor->FillRange(0, 40, 50);
    // The true argument moves the high end and false the low end; the other end stays in place.
    // Dropping low on 90 therefore stops at 70 and does not push the high note up.
    editor->SliderReleased(0, 70, true, editing, single);
    EXPECT_EQ(editor->High(0), 70);
    editor->SliderReleased(0, 90, false, editing, single); // low dropped above high
    EXPECT_EQ(editor->Low(0), 70);
    EXPECT_EQ(editor->High(0), 70);
}

TEST_F(Grid, PreviewsSoundOnThePartsChannelAndTheMasterRowAsPartZero) {
    // The record is changed after opening, so the grid still has part 0 on channel 1 with program
    // 0. The preview of 4 and 16 proves that channel and program are read from the record passed
    // in.
    editing.Channel[0] = 4;
    editing.Patch[0] = 16;
    editing.Channel[3] = 0;
    auto master = editor->CommitHigh(kMasterRow, QStringLiteral("C6"), editing, single);
    ASSERT_TRUE(master.preview);
    EXPECT_EQ(*master.preview, (PreviewNote{4, 16, 72}));
    EXPECT_FALSE(PreviewFor(3, 60, editing, single)); // a muted part has no channel
    // An active single instrument takes the place of the record's channel and program, and note
    // 200 is held to 127.
    EXPECT_EQ(*PreviewFor(kMasterRow, 200, editing, SingleInstrument{true, 7, 3}), (PreviewNote{7, 3, 127}));
}

TEST_F(Grid, FullRangeSpansTheActiveMelodicParts) {
    // In the first case the part is wider than the master range on both sides. In the second it
    // lies wholly above it, 80..100 against 28..50, so a low note held to the old high note would
    // stop at 50.
    struct Case {
        Long fromLow, fromHigh, masterLow, masterHigh, low, high;
    } cases[] = {{40, 84, 60, 72, 40, 84}, {80, 100, 28, 50, 80, 100}};
    for (const Case& c : cases) {
        editor->FillRange(0, c.fromLow, c.fromHigh);
        editor->FillRange(15, 0, 127); // the drums never count
        // The active drum row spans 0..127, so counting it by mistake would widen the result to
        // the full keyboard.
        editor->SetActive(15, true);
        editor->FillRange(kMasterRow, c.masterLow, c.masterHigh);
        editor->FullRange();
        EXPECT_EQ(editor->Low(kMasterRow), c.low);
        EXPECT_EQ(editor->High(kMasterRow), c.high);
    }
    editor->SetActive(0, false); // the drums alone: the master range stays valid and as it was
    editor->FullRange();
    EXPECT_EQ(editor->Low(kMasterRow), 80);
    EXPECT_EQ(editor->High(kMasterRow), 100);
}

TEST(GridPolyphony, LeaveTextKeepsOneTo128) {
    // A number too long for any integer type is still a number and becomes 128. Empty text, digits
    // followed by a letter and a character outside ASCII are not numbers and bring back the last
    // text, "7".
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {{"0", "1"},  {"300", "128"},   {"", "7"}, {"12", "12"}, {"99999999999999999999999", "128"},
                 {"1a", "7"}, {"\xd9\xa3", "7"}};
    for (const Case& c : cases)
        EXPECT_EQ(EnsembleEditor::PolyphonyLeaveText(QString::fromUtf8(c.text), QStringLiteral("7")),
                  QString::fromLatin1(c.shown))
            << c.text;
}

// ---- Apply into the project editor and back -------------------------------------------------

TEST_F(Grid, ApplyWritesTheGridIntoTheEditingEnsembleAndTheProject) {
    // Program 50 shows as the first entry, yet only choosing an instrument may change a row's
    // program, so Apply must hand back 50 and not 0.
    editing.Patch[0] = 50; // not in the list: kept through the grid
    open();
    editor->SetActive(1, true);
    editor->ChooseInstrument(1, kOrgan, editing, single);
    editor->SetPolyphony(1, 6);
    editor->SetSplitStereo(true);
    editor->SetSide(1, true);
    editor->FillRange(1, 36, 96);
    editor->FillRange(kMasterRow, 36, 96);

    // Stands for the project editor that receives the result. A top note of 127 puts no extra
    // limit on the range.
    ProjectEditorTarget project;
    project.range = {28, 85};
    project.topNote = 127;
    editor->Apply(editing, project);

    // Opening set this to 0, so -1 can only come from Apply and tells the program that the
    // ensemble was accepted.
    EXPECT_EQ(Global::EnsembleAccepted, -1);
    EXPECT_FALSE(editor->ApplyEnabled());
    EXPECT_TRUE(project.applyEnabled);
    EXPECT_EQ(project.stereoOption, 1);
    EXPECT_EQ(project.ensembleName, QStringLiteral("[unnamed]"));
    EXPECT_EQ(project.range, (project_editor::PitchRange{36, 96}));
    EXPECT_EQ(editing.Active[1], 1);
    EXPECT_EQ(editing.Channel[1], 2);
    EXPECT_EQ(editing.Patch[0], 50);
    EXPECT_EQ(editing.Patch[1], 16);
    EXPECT_EQ(editing.Poly[1], 6);
    EXPECT_EQ(editing.Track[1], 1);
    EXPECT_EQ(editing.PartKeyMin[1], 36);
    EXPECT_EQ(editing.PartKeyMax[1], 96);

    // Opened again from what Apply left, the grid shows the same ensemble.
    EnsembleRecord applied = editing;
    ProjectEditorView view = projectView(project.ensembleName);
    // The range returns to the editor as note names, so this also checks that names and numbers
    // convert back without loss.
    view.keyMinText = project_editor::ValToKey(project.range.TempKeyMin, false);
    view.keyMaxText = project_editor::ValToKey(project.range.TempKeyMax, false);
    view.splitSelected = true;
    EnsembleEditor again(ParseInstrumentList(kList), used);
    again.Open(editing, view);
    EXPECT_EQ(editing, applied);
    ProjectEditorTarget second;
    second.range = project.range;
    again.Apply(editing, second);
    EXPECT_EQ(editing, applied);
    EXPECT_EQ(second.range, project.range);
    EXPECT_EQ(again.Name(), QStringLiteral("[unnamed]"));
}

TEST_F(Grid, ApplyMovesTheProjectRangeWhereverTheNewOneLies) {
    // The result must not depend on where the old range lay. Going from 40..50 to 60..72, a low
    // note set first and held to the old high note would stop at 50 and never reach 60.
    struct Case {
        Long oldLow, oldHigh, newLow, newHigh, topNote, low, high;
    } cases[] = {
        {60, 72, 40, 50, 127, 40, 50}, // wholly below the old low note: low first
        {40, 50, 60, 72, 127, 60, 72}, // wholly above: high first
        {60, 72, 50, 65, 127, 50, 65}, // overlapping
        {28, 85, 80, 100, 90, 80, 90}, // the sample rate's top note holds the high note
        {60, 72, 60, 60, 127, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.newLow << ".." << c.newHigh);
        editor->FillRange(kMasterRow, c.newLow, c.newHigh);
        ProjectEditorTarget project;
        project.range = {c.oldLow, c.oldHigh};
        project.topNote = c.topNote;
        // Preset to 3 so that an unwanted write by Apply would show.
        project.stereoOption = 3;
        editor->Apply(editing, project);
        EXPECT_EQ(project.range, (project_editor::PitchRange{c.low, c.high}));
        EXPECT_EQ(project.stereoOption, 3); // Split Stereo untouched: the stereo mode stays
    }
    // Calling this with the value it already has still counts as touching it, so Apply now writes
    // the stereo mode.
    editor->SetSplitStereo(false);
    ProjectEditorTarget project;
    editor->Apply(editing, project);
    EXPECT_EQ(project.stereoOption, 0); // cleared while open: "Mix"
}

// ---- Files -----------------------------------------------------------------------------------------

TEST_F(Grid, SaveAsWritesTheGridsProgramsAndOpenReadsThemBack) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Two Parts.ens");
    editing.Patch[0] = 50; // the list lacks it
    open();
    editor->SetActive(1, true);
    editor->ChooseInstrument(1, kOrgan, editing, single);
    editor->SetKitName(QStringLiteral("Rock"));
    // An empty result means the save succeeded. Saving names the ensemble after the file and turns
    // Save As off, but Apply stays on because the project has not received the changes.
    ASSERT_FALSE(editor->SaveAs(path, editing));
    EXPECT_EQ(editor->Name(), QStringLiteral("Two Parts"));
    EXPECT_FALSE(editor->SaveAsEnabled());
    EXPECT_TRUE(editor->ApplyEnabled());
    EXPECT_EQ(Global::LastEnsembleDir, dir.path() + QLatin1Char('/'));

    EnsembleRecord file = editing;
    EnsembleFileResult read = ReadEnsembleFile(path, file);
    ASSERT_TRUE(read.read);
    EXPECT_EQ(file.Patch[0], 50);
    EXPECT_EQ(file.Patch[1], 16);
    EXPECT_EQ(file.KitName, QStringLiteral("Rock"));

    EnsembleEditor other(ParseInstrumentList(kList), used);
    other.Open(editing, projectView());
    // Changed first so that the list LoadFile puts back can be told from the one already there.
    editing.DrumList = QStringLiteral("36,");
    ASSERT_FALSE(other.LoadFile(path, file, read.legacyLayout, editing));
    EXPECT_EQ(other.Name(), QStringLiteral("Two Parts"));
    // The list lacks program 50: the row shows the first entry and takes its program.
    EXPECT_EQ(other.Row(0).entry, kPiano);
    // Loading a file differs from opening the record here: Open keeps an unlisted program, while
    // LoadFile takes over the program of the entry shown.
    EXPECT_EQ(other.Row(0).patch, 0);
    EXPECT_EQ(other.Row(1).patch, 16);
    EXPECT_EQ(other.KitName(), QStringLiteral("Rock"));
    EXPECT_EQ(editing.DrumList, QStringLiteral("35,38,42,47,57,")); // at once
    EXPECT_FALSE(other.ApplyEnabled());
    EXPECT_FALSE(other.SaveAsEnabled());
    EnsembleRecord saved = editor->RecordToSave(editing);
    // Program 50 became 0 while loading, so this one field is adjusted before the whole records
    // are compared; everything else must match.
    saved.Patch[0] = 0;
    EXPECT_EQ(other.RecordToSave(editing), saved);
}

TEST_F(Grid, OpeningALegacyFileLeavesTheDrumsInactive) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Old.npm");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The record had row 0 active, but the file names only rows 9, 10 and 15. Row 0 therefore
    // drops out, and rows 9 and 10 are numbered from channel 1. The drum row is switched off
    // despite Active15=1 and returns to channel 10.
    f.write("[midi]\r\nChannel15=16\r\nChannel9=10\r\n[other]\r\nActive15=1\r\nActive9=1\r\nActive10=1\r\n");
    f.close();
    EnsembleRecord file = editing;
    EnsembleFileResult read = ReadEnsembleFile(path, file);
    ASSERT_TRUE(read.legacyLayout);
    editor->LoadFile(path, file, read.legacyLayout, editing);
    EXPECT_FALSE(editor->Row(15).active);
    EXPECT_EQ(editor->Row(15).channel, 10);
    // The file has no polyphony for the drums, so this 3 comes from the editing record.
    EXPECT_EQ(editor->Row(15).polyphony, 3);
    EXPECT_EQ(editor->Row(9).channel, 1); // then renumbered by the allocation
    EXPECT_EQ(editor->Row(10).channel, 2);
    EXPECT_EQ(editor->Name(), QStringLiteral("Old"));
}

TEST_F(Grid, AFailedSaveKeepsTheUnsavedMarkAndTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Kept.ens");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[midi]\r\nChannel0=5\r\n");
    f.close();
    // A file without write permission makes the save fail while its old contents are still there
    // to compare.
    f.setPermissions(QFile::ReadOwner);
    editor->SetActive(1, true);
    const QString name = editor->Name();
    auto message = editor->SaveAs(path, editing);
    // Write permission is restored before the first assertion, which may end the test early, so
    // that the temporary folder can still be removed.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->title, QStringLiteral("Save Ensemble As"));
    EXPECT_TRUE(editor->SaveAsEnabled());
    EXPECT_EQ(editor->Name(), name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the bytes shows that a failed save does not empty or partly overwrite the existing
    // file.
    EXPECT_EQ(f.readAll(), QByteArray("[midi]\r\nChannel0=5\r\n"));
}

TEST_F(Grid, ADrumKitChosenInTheDrumRowGoesIntoTheEditingEnsembleAtOnce) {
    // The kit is passed in already read, so the path only gives the name and folder. Note 99 is
    // above the highest drum, 87, and is left out, and the "=" is removed from the name.
    editor->SelectDrumKit(QStringLiteral("/kits/Jazz=Kit.ndk"), DrumKitFile{QStringLiteral("36,38,99,"), 6},
                          editing);
    EXPECT_EQ(editing.DrumList, QStringLiteral("36,38,"));
    EXPECT_EQ(editing.Poly[15], 6);
    EXPECT_EQ(editor->Row(15).polyphony, 6);
    EXPECT_EQ(editor->KitName(), QStringLiteral("JazzKit"));
    EXPECT_EQ(Global::LastDrumKitDir, QStringLiteral("/kits/"));
    EXPECT_TRUE(editor->SaveAsEnabled());
    // Takes over the name and polyphony of a kit applied elsewhere; 200 is held to 128 here as
    // well.
    editor->DrumKitApplied(QStringLiteral("Brushes"), 200);
    EXPECT_EQ(editor->KitName(), QStringLiteral("Brushes"));
    EXPECT_EQ(editor->Row(15).polyphony, 128);
}

TEST(FileDialogs, UnnamedProposesNoFileName) {
    // "[unnamed]" is a placeholder, so the dialog starts with an empty name and not with
    // "[unnamed].ens".
    EXPECT_EQ(ProposedFileName(QStringLiteral("[unnamed]"), QStringLiteral(".ens")), QString());
    EXPECT_EQ(ProposedFileName(QStringLiteral("Strings"), QStringLiteral(".ens")),
              QStringLiteral("Strings.ens"));
}

TEST(GridScrolling, EightMelodicRowsShowAtATime) {
    // The second argument is the first row shown, and rows are 480 apart from 600 down: row 7 is
    // at 600 + 7 * 480 = 3960. A row above or below the eight shown has no position. Row 14 is the
    // last melodic row, so 7 is the furthest scroll that still fills the view.
    EXPECT_EQ(RowTop(0, 0), std::optional<int>(600));
    EXPECT_EQ(RowTop(7, 0), std::optional<int>(3960));
    EXPECT_FALSE(RowTop(8, 0));
    EXPECT_FALSE(RowTop(6, 7));
    EXPECT_EQ(RowTop(7, 7), std::optional<int>(600));
    EXPECT_EQ(RowTop(14, 7), std::optional<int>(3960));
    EXPECT_FALSE(RowTop(kDrumRow, 7));
}
