// The project editor's filtered boxes and lists under the keyboard: typed
// characters pass or are dropped by each control's own rule, and the editing
// and moving keys keep their meaning whatever text the keyboard attaches to
// them; the lengths the boxes hold; what a box does with a text that is no
// number.
#include "project_editor/frm_properties.h"
#include "project_editor/tests/editor_test_support.h"
#include "project_editor/tests/editor_window_test_support.h"

#include "core/global_state.h"
#include "core/project_file.h"
#include "testing/key_table.h"
#include "testing/shell_test_support.h"
#include "toolkit/numeric_box.h"
#include "toolkit/tab_control.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Global;
using project_editor::frmProperties;

namespace {

// Each test calls Open once, then sends keys to the boxes and lists of the editor it returns. What
// the tests read back is the text and focus of those controls, and the keys that reached the
// window.
class EditorKeys : public editortest::EditorWindowTest {
  protected:
    EditorKeys() : EditorWindowTest(Locale::C) {}
    void TearDown() override {
        // The editor goes before the base class tears down. It is null here when a test ended
        // before Open created it.
        if (editor) editor->hide();
        editor.reset();
        EditorWindowTest::TearDown();
    }

    // The name is joined to Root() with no separator, and the path comes back so that a call can
    // stand inside the list handed to Open.
    QString Wav(const QString& name) {
        editortest::WavSpec spec;
        spec.frames = 44100;
        spec.signal = editortest::sine(0.3);
        const QString path = Root() + name;
        editortest::writeFile(path, editortest::makeWav(spec));
        return path;
    }
    // A project on these audio files, opened, with the editor loaded and shown as the active window.
    frmProperties& Open(const QStringList& audio) {
        // An EXPECT, since gtest's fatal ASSERT macros only work in functions returning void and
        // this one returns the editor.
        EXPECT_EQ(OpenProfile(WriteProject(Root() + QStringLiteral("keys.npr"), audio)), OpenResult::Opened);
        editor = std::make_unique<frmProperties>(nullptr, &checker);
        editor->Load();
        editor->show();
        editor->activateWindow();
        // Qt gives keyboard focus only within the active window, so the focus checks in the tests
        // mean nothing until this wait succeeds.
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor.get()));
        return *editor;
    }

    editortest::RecordingMessages coreMessages;
    // Open hands the editor this object's address, so it is declared ahead of the editor and
    // destroyed after it.
    project_editor::LevelChecker checker;
    std::unique_ptr<frmProperties> editor;
};

// The start text has to leave room for one more character under the box's maximum length. For
// example "10" in txtPitchMode, which holds three, otherwise a permitted key would look refused.
struct BoxCase {
    const char* name;
    int tab;
    const char* start;   // the box's text before each key
    const char* passes;  // typed characters that reach the box
    const char* dropped; // typed characters that do not
};

// Gives null when the named control is not a line edit.
QLineEdit* BoxNamed(frmProperties& f, const char* name) {
    return qobject_cast<QLineEdit*>(f.Control(QString::fromLatin1(name)));
}

} // namespace

TEST_F(EditorKeys, NumericBoxesTakeTheirCharactersAndEditingKeysKeepTheirMeaning) {
    // The \x7f closing the first dropped list is the delete control character arriving as text,
    // which must not be inserted.
    const BoxCase cases[] = {
        {"txtTempo", 2, "120", "5.,", "x-+%\x7f"},    {"txtSpeed", 2, "100%", "5.%", "x-,"},
        {"txtTimeNum", 2, "12", "5", "x.-"},          {"txtPitchMode", 1, "10", "5", "x.-"},
        {"txtReferencePitch", 0, "+1", "5-+", "x.,"}, {"txtOctaves", 1, "-1", "5-", "x+."},
        {"txtHalfSteps", 1, "-1", "5-", "x+."},
    };
    frmProperties& f = Open({Wav(QStringLiteral("song.wav"))});
    keytest::WindowKeys window(&f);
    for (const BoxCase& c : cases) {
        QLineEdit* box = BoxNamed(f, c.name);
        ASSERT_NE(box, nullptr) << c.name;
        // A widget on a page that is not showing cannot take the focus, so the box's own tab comes
        // to the front before any key is sent.
        f.tabProperties->SetTab(c.tab);
        for (const keytest::Key& key : keytest::EditingKeys()) {
            // Keys such as Backspace change the text, so each key starts from the same one.
            // CheckEditingKey answers with an empty string when the key did its work.
            box->setText(QString::fromLatin1(c.start));
            EXPECT_EQ(keytest::CheckEditingKey(box, key, window), "") << c.name;
        }
        for (const char* typed = c.passes; *typed; ++typed) {
            box->setText(QString::fromLatin1(c.start));
            box->setFocus();
            // The character lands after the first one, so "-" typed into "+1" makes "+-1". It must
            // still pass: the filter judges single characters, not the number they form.
            box->setCursorPosition(1);
            // QLineEdit sends textEdited for user edits but not for setText, so one signal means
            // one character got through, even if the box then rewrites its text.
            QSignalSpy edited(box, &QLineEdit::textEdited);
            keytest::Type(box, QChar::fromLatin1(*typed));
            EXPECT_EQ(edited.count(), 1) << c.name << " refused " << *typed;
        }
        for (const char* typed = c.dropped; *typed; ++typed) {
            box->setText(QString::fromLatin1(c.start));
            box->setFocus();
            box->setCursorPosition(1);
            keytest::Type(box, QChar::fromLatin1(*typed));
            EXPECT_EQ(box->text(), QString::fromLatin1(c.start)) << c.name << " took " << *typed;
        }
    }
}

TEST_F(EditorKeys, TheAudioListTakesOnlyAPointAndBackspaceAndTheMidiListNoTyping) {
    const QString first = Wav(QStringLiteral("first.wav"));
    frmProperties& f = Open({first, Wav(QStringLiteral("second.wav"))});
    keytest::WindowKeys window(&f);
    QLineEdit* audio = f.cboAudioFile->lineEdit();
    for (const keytest::Key& key : keytest::EditingKeys())
        EXPECT_EQ(keytest::CheckEditingKey(audio, key, window), "") << "audio list";
    for (const QChar typed : QStringLiteral("x1 -")) {
        audio->setFocus();
        audio->setCursorPosition(1);
        // Read afresh for each character, since the editing keys above ran without the text being
        // set back between them.
        const QString before = audio->text();
        keytest::Type(audio, typed);
        EXPECT_EQ(audio->text(), before) << "audio list took " << typed.toLatin1();
    }
    // None of the keys sent above may have removed an entry.
    EXPECT_EQ(f.cboAudioFile->count(), 2);

    // The MIDI list keeps its choice under typing; the arrows still choose.
    f.tabProperties->SetTab(4);
    f.cboMidiFile->setFocus();
    ASSERT_EQ(f.cboMidiFile->currentIndex(), 0);
    // A QComboBox without an edit line searches its items for typed text by default, which would
    // move the choice.
    for (const QChar typed : QStringLiteral("2s. ")) {
        keytest::Type(f.cboMidiFile, typed);
        EXPECT_EQ(f.cboMidiFile->currentIndex(), 0) << "MIDI list took " << typed.toLatin1();
    }
    keytest::Press(f.cboMidiFile, {"Down", Qt::Key_Down, Qt::NoModifier, ""});
    EXPECT_EQ(f.cboMidiFile->currentIndex(), 1);
    // Forgets the keys recorded so far, so that the comparison below sees only Return and Escape.
    window.reached.clear();
    // The outer loop fixes the order as Return, then Escape, wherever the two stand in the key
    // table.
    for (const char* name : {"Return", "Escape"})
        for (const keytest::Key& key : keytest::EditingKeys())
            if (QString::fromLatin1(key.name) == QLatin1String(name)) keytest::Press(f.cboMidiFile, key);
    EXPECT_EQ(window.reached, (std::vector<int>{Qt::Key_Return, Qt::Key_Escape}));
    // Index 2 has to be Tab, so this line depends on the order of the key table.
    keytest::Press(f.cboMidiFile, keytest::EditingKeys()[2]);
    EXPECT_NE(QApplication::focusWidget(), f.cboMidiFile) << "Tab leaves the MIDI list";
}

TEST_F(EditorKeys, TypingALetterIntoTheListOfAMissingFileRemovesNothing) {
    const QString kept = Wav(QStringLiteral("kept.wav"));
    frmProperties& f = Open({Root() + QStringLiteral("gone.wav"), kept});
    ASSERT_EQ(AudioReady, 0) << "the first file is missing";
    QLineEdit* audio = f.cboAudioFile->lineEdit();
    audio->setFocus();
    // With everything selected, a letter that got through would replace the whole path.
    audio->selectAll();
    keytest::Type(audio, QLatin1Char('x'));
    EXPECT_EQ(f.cboAudioFile->count(), 2) << "the entry stays";
    EXPECT_EQ(f.txtWaveFile, Root() + QStringLiteral("gone.wav"));
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(EditorKeys, BoxesHoldTheirLengthsAndAHugeBeatCountCannotBeTyped) {
    frmProperties& f = Open({Wav(QStringLiteral("song.wav"))});
    const struct {
        const char* name;
        int tab;
        int length;
    } cases[] = {{"txtTimeNum", 2, 4}, {"txtPitchMode", 1, 3}, {"txtReferencePitch", 0, 3},
                 {"txtOctaves", 1, 3}, {"txtHalfSteps", 1, 3}, {"txtKeyMax", 1, 4},
                 {"txtKeyMin", 1, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(BoxNamed(f, c.name)->maxLength(), c.length) << c.name;

    f.tabProperties->SetTab(2);
    QLineEdit* beats = f.txtTimeNum;
    beats->setFocus();
    // The first digit replaces the old text, the next three fill the box to its length of four,
    // and the other five are dropped.
    beats->selectAll();
    for (const QChar digit : QStringLiteral("999999999"))
        keytest::Type(beats, digit);
    EXPECT_EQ(beats->text(), QStringLiteral("9999"));
    auto* chords = qobject_cast<QComboBox*>(f.Control(QStringLiteral("cboChordRes")));
    QStringList items;
    for (int i = 0; i < chords->count(); ++i)
        items << chords->itemText(i);
    // These are "Auto" and the divisors of the beat count: 9999 is 3 * 3 * 11 * 101, which has 3 *
    // 2 * 2 = 12 divisors. The box still has the focus, so the limit of 99 applied on leaving it
    // has not come into play.
    EXPECT_EQ(items, (QStringList{"Auto", "1", "3", "9", "11", "33", "99", "101", "303", "909", "1111",
                                  "3333", "9999"}));
    EXPECT_EQ(chords->currentText(), QStringLiteral("9999"));
}

TEST_F(EditorKeys, APolyphonyThatIsNoNumberGivesWayToTheRememberedTextAtOnce) {
    frmProperties& f = Open({Wav(QStringLiteral("song.wav"))});
    f.tabProperties->SetTab(1);
    QLineEdit* poly = f.txtPitchMode;
    poly->setText(QStringLiteral("6"));
    poly->setFocus();
    QApplication::processEvents();
    // Taking the focus is what stores the text to fall back on, so this must hold before the box
    // is emptied.
    ASSERT_EQ(f.HoldVal.toString(), QStringLiteral("6"));
    poly->selectAll();
    // Index 0 of the key table has to be Backspace. With all text selected, one stroke empties the
    // box.
    keytest::Press(poly, keytest::EditingKeys()[0]); // Backspace
    EXPECT_EQ(poly->text(), QStringLiteral("6")) << "an emptied box shows the remembered text";
    // The old text returns while the user is still in the box, not on leaving it.
    EXPECT_TRUE(poly->hasFocus());
}
