/*
 * Drives DrumKitEditor directly, with no window, and compares its name, checked drums, polyphony
 * and button states after each step. Before each fixture test the editor is built with the
 * percussion captions and then opened on a record holding five drums; Apply later writes the
 * edited kit into a record passed to it. Files are written to temporary folders and read back. The
 * captions come from the folder named by NW_PROGRAM_DIR, so that variable must be set before the
 * tests run.
 */
#include "ensembles/drum_kit_logic.h"

#include "core/project_keys.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace Ensembles;
using Global::EnsembleRecord;
using Global::Long;

namespace {

QString programFolder() {
    return QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QLatin1Char('/');
}

// Turns a note number into the index of its check box: note 35 is box 8, as the first drum is note
// 27. It has no range check, so callers must pass a note the kit can hold.
int box(Long note) {
    return static_cast<int>(note - kFirstDrum);
}

class DrumKit : public ::testing::Test {
  protected:
    void SetUp() override {
        // The comma after 57 matters: an item counts only when a comma closes it.
        editing.DrumList = QStringLiteral("35,38,42,47,57,");
        editing.KitName = QStringLiteral("Basic Kit");
        editing.AutoEnsName = 1;
        editing.Poly[15] = 3;
        editor.Open(editing, QStringLiteral("Basic Kit"));
    }
    // Goes through SetChecked instead of resetting the editor, so automatic naming follows each
    // change as it does for a user.
    void clearAll() {
        for (int k = 0; k < kDrumCount; ++k)
            if (editor.Checked(k)) editor.SetChecked(k, false);
    }
    // Walks the boxes from the lowest note up, so the result is ascending whatever order the drums
    // were checked in.
    std::vector<Long> checkedNotes() const {
        std::vector<Long> notes;
        for (int k = 0; k < kDrumCount; ++k)
            if (editor.Checked(k)) notes.push_back(kFirstDrum + k);
        return notes;
    }

    EnsembleRecord editing;
    DrumKitEditor editor{ReadPercussionList(programFolder()).captions};
};

} // namespace

// The name is the text after the first " - ", so "50 - Tom - High" keeps its second dash. A
// closing star is dropped, and an empty caption falls back to the note number, here 60.
TEST(DrumNames, ASingleDrumIsNamedAfterItsCaption) {
    struct Case {
        const char* caption;
        const char* name;
    } cases[] = {
        {"35 - Acoustic Bass Drum", "Acoustic Bass Drum"},
        {"49 - Crash Cymbal 1*", "Crash Cymbal 1"},
        {"50 - Tom - High", "Tom - High"},
        {" - 51 odd", " - 51 odd"}, // the " - " is looked for from the second character on
        {"52 no dash", "52 no dash"},
        {"", "60"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrumName(QString::fromLatin1(c.caption), 60), QString::fromLatin1(c.name)) << c.caption;
}

TEST_F(DrumKit, OpeningShowsTheEditingKitSilently) {
    EXPECT_EQ(checkedNotes(), (std::vector<Long>{35, 38, 42, 47, 57}));
    EXPECT_EQ(editor.Name(), QStringLiteral("Basic Kit")); // not renamed by the filling
    EXPECT_EQ(editor.Polyphony(), 3);
    EXPECT_FALSE(editor.ApplyEnabled());
    EXPECT_FALSE(editor.SaveAsEnabled());
    EXPECT_EQ(editor.Caption(box(35)), QStringLiteral("35 - Acoustic Bass Drum"));
}

// An automatic name has three forms: kEmptyKit for no drum, the drum's own name for one, and
// kUnnamed for more.
TEST_F(DrumKit, AutoNameFollowsTheCheckedDrums) {
    clearAll();
    EXPECT_EQ(editor.Name(), kEmptyKit);
    EXPECT_EQ(editor.SetChecked(box(36), true), std::optional<Long>(36)); // auditioned
    EXPECT_EQ(editor.Name(), DrumName(editor.Caption(box(36)), 36));
    // The line before computes its expectation with DrumName too, so this check is needed to show
    // that the note number is really gone.
    EXPECT_FALSE(editor.Name().startsWith(QStringLiteral("36")));
    editor.SetChecked(box(38), true);
    EXPECT_EQ(editor.Name(), kUnnamed);
    EXPECT_FALSE(editor.SetChecked(box(38), false)); // clearing sounds nothing
    EXPECT_EQ(editor.Name(), DrumName(editor.Caption(box(36)), 36));

    // With automatic naming off, a second drum leaves the name alone. Switching it on again names
    // the kit at once from drums 36 and 40.
    editor.SetAutoName(false);
    editor.SetChecked(box(40), true);
    EXPECT_EQ(editor.Name(), DrumName(editor.Caption(box(36)), 36));
    editor.SetAutoName(true);
    EXPECT_EQ(editor.Name(), kUnnamed);
}

TEST_F(DrumKit, DrumListIsBuiltAscendingAndReadOnlyFromCompleteItems) {
    clearAll();
    for (Long note : {57, 35, 42})
        editor.SetChecked(box(note), true);
    EXPECT_EQ(editor.BuildDrumList(), std::optional<QString>(QStringLiteral("35,42,57,")));

    // 26 and 88 lie just outside 27..87, and the 40 after them has no closing comma, so that list
    // checks nothing. Text, negative and overflowing items are skipped without stopping the items
    // after them, and a leading space is accepted.
    struct Case {
        const char* list;
        std::vector<Long> notes;
    } cases[] = {
        {"26,88,40", {}},
        {"27,87,", {27, 87}},
        {"36,MidiFile=/x, 38,", {36, 38}},
        {"99999999999999999999,-5,44,", {44}},
        {"", {}},
    };
    for (const Case& c : cases) {
        clearAll();
        editor.CheckDrumList(QString::fromLatin1(c.list));
        EXPECT_EQ(checkedNotes(), c.notes) << c.list;
    }
    clearAll();
    // No drum gives an empty optional, not an empty string, which lets a caller tell a refusal
    // from a list.
    EXPECT_FALSE(editor.BuildDrumList());
    EXPECT_EQ(kNoDrumMessage.text, QStringLiteral("Drum kit must contain at least one drum."));
}

TEST_F(DrumKit, ApplyWritesTheKitIntoTheEditingEnsemble) {
    clearAll();
    EXPECT_FALSE(editor.Apply(editing)); // no drum: nothing applied
    EXPECT_EQ(editing.DrumList, QStringLiteral("35,38,42,47,57,"));

    editor.SetChecked(box(36), true);
    editor.SetChecked(box(42), true);
    // 500 is held to 128 by the time Apply stores it.
    editor.SetPolyphony(500);
    editor.SetAutoName(false);
    ASSERT_TRUE(editor.Apply(editing));
    EXPECT_EQ(editing.DrumList, QStringLiteral("36,42,"));
    EXPECT_EQ(editing.KitName, kUnnamed);
    EXPECT_EQ(editing.AutoEnsName, 0);
    EXPECT_EQ(editing.Poly[15], 128);
    // Applying settles only the Apply button; the kit is still in no file, so Save As stays on.
    EXPECT_FALSE(editor.ApplyEnabled());
    EXPECT_TRUE(editor.SaveAsEnabled());
}

TEST_F(DrumKit, OpenShowsExactlyTheFilesDrumsAndSaveAsWritesThem) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Brush Kit.ndk");
    clearAll();
    editor.SetChecked(box(35), true);
    editor.SetChecked(box(38), true);
    // The file's contents are handed over already read, so nothing needs to exist at this path.
    // The path supplies the kit name and the remembered folder.
    editor.OpenFile(path, DrumKitFile{QStringLiteral("36,"), 6});
    EXPECT_EQ(checkedNotes(), (std::vector<Long>{36}));
    EXPECT_EQ(editor.Name(), QStringLiteral("Brush Kit"));
    EXPECT_EQ(editor.Polyphony(), 6);
    EXPECT_FALSE(editor.ApplyEnabled());
    EXPECT_FALSE(editor.SaveAsEnabled());
    EXPECT_EQ(Global::LastDrumKitDir, dir.path() + QLatin1Char('/'));
    ASSERT_TRUE(editor.Apply(editing)); // OK applies the opened kit though Apply is disabled
    EXPECT_EQ(editing.DrumList, QStringLiteral("36,"));

    editor.SetChecked(box(49), true);
    const QString saved = dir.path() + QStringLiteral("/Mine.ndk");
    // SaveAs returns a message on failure, so an empty result means the file was written.
    ASSERT_FALSE(editor.SaveAs(saved));
    EXPECT_EQ(editor.Name(), QStringLiteral("Mine"));
    EXPECT_FALSE(editor.SaveAsEnabled());
    DrumKitFile back;
    ASSERT_TRUE(ReadDrumKitFile(saved, back).read);
    EXPECT_EQ(back.DrumList, QStringLiteral("36,49,"));
    EXPECT_EQ(back.Poly, 6);

    clearAll();
    auto refused = editor.SaveAs(dir.path() + QStringLiteral("/Empty.ndk"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, kNoDrumMessage);
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/Empty.ndk")));
}

// The missing folder makes the write fail. The name must not become "Kit" from the path, because
// no such file exists.
TEST_F(DrumKit, AFailedSaveIsReportedAndKeepsTheUnsavedMark) {
    QTemporaryDir dir;
    editor.SetChecked(box(49), true);
    auto message = editor.SaveAs(dir.path() + QStringLiteral("/no such folder/Kit.ndk"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->title, QStringLiteral("Save Drum Kit As"));
    EXPECT_TRUE(editor.SaveAsEnabled());
    EXPECT_EQ(editor.Name(), kUnnamed);
}

TEST_F(DrumKit, HostileNamesAreCleaned) {
    editor.Open(editing, QStringLiteral("Kit\r\nMidiFile=/elsewhere") + QString(10000, QLatin1Char('k')));
    EXPECT_FALSE(editor.Name().contains(QLatin1Char('=')));
    EXPECT_FALSE(editor.Name().contains(QLatin1Char('\n')));
    EXPECT_LE(editor.Name().size(), Global::kNameLength);
    // A caption is the second way for text to reach the name: with drum 40 alone checked, the kit
    // is named after it.
    PercussionList hostile = ParsePercussionList("40 - Snare\x01=MidiFile=/x\n");
    DrumKitEditor other(hostile.captions);
    other.Open(editing, QString());
    for (int k = 0; k < kDrumCount; ++k)
        if (other.Checked(k)) other.SetChecked(k, false);
    other.SetChecked(box(40), true);
    EXPECT_FALSE(other.Name().contains(QLatin1Char('=')));
    EXPECT_FALSE(other.Name().contains(QChar(1)));
}

// Numbers outside the range go to the nearer end; text that is no number brings back the second
// argument.
TEST(DrumKitPolyphony, LeaveTextKeepsOneTo128) {
    EXPECT_EQ(DrumKitEditor::PolyphonyLeaveText(QStringLiteral("200"), QStringLiteral("4")),
              QStringLiteral("128"));
    EXPECT_EQ(DrumKitEditor::PolyphonyLeaveText(QStringLiteral("0"), QStringLiteral("4")),
              QStringLiteral("1"));
    EXPECT_EQ(DrumKitEditor::PolyphonyLeaveText(QStringLiteral("x"), QStringLiteral("4")),
              QStringLiteral("4"));
}

// Stepping stops at 61, although a larger value up to 128 can be set directly. A step that changes
// the value marks the kit unsaved.
TEST_F(DrumKit, PolyphonySpinnerStaysWithinOneTo61) {
    editor.SetPolyphony(61);
    editor.StepPolyphony(+1);
    EXPECT_EQ(editor.Polyphony(), 61);
    editor.SetPolyphony(1);
    editor.StepPolyphony(-1);
    EXPECT_EQ(editor.Polyphony(), 1);
    editor.StepPolyphony(+1);
    EXPECT_EQ(editor.Polyphony(), 2);
    EXPECT_TRUE(editor.SaveAsEnabled());
}
