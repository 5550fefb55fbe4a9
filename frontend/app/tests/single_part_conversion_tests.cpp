// The Chordane edition's projects hold one part: an ensemble chosen in the
// project editor gives the MIDI file the one channel and program the editor
// shows, its first instrument, and the user is told what else it holds.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "core/global_state.h"
#include "ensembles/frm_ens.h"
#include "forms/registry.h"
#include "midi_reader.h"
#include "nw_edition.h"
#include "project_editor/frm_properties.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <map>

using namespace Global;

namespace {

// Runs one conversion from the project editor to the finished MIDI file, using the program's own
// forms and an engine bridge loaded from NW_BIN_DIR. The fixture prepares paths, forms and window
// scripts; the test then opens an ensemble in the editor, accepts it, converts from the main
// window and parses the result. Editor and conversion meet in globals such as MidiChan and
// MidiPat, so the editor has to be accepted before the conversion starts.
class SinglePartConversion : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        if (NW_EDITION_TUTTORA) GTEST_SKIP() << "Chordane only";
        runtime_ = UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
        ASSERT_FALSE(binDir_.isEmpty());
        app::BindProgramForms();
        ExePath = QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QLatin1Char('/');
        LetProgressWindowsRun();
        // The ensemble editor accepts what it was opened with.
        modal->On(QStringLiteral("frmEns"), [](QDialog& window) {
            dynamic_cast<Ensembles::frmEns&>(window).cmdOK_Click();
            return window.result();
        });
    }
    void TearDown() override {
        // Teardown also runs after a skipped or failed SetUp, and unsetting an absent variable
        // does nothing.
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }
    QString Write(const QString& name, const QByteArray& text) {
        QFile file(Root() + name);
        // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return Root() + name;
    }

    QString runtime_;
    QString binDir_;
};

TEST_F(SinglePartConversion, AChosenEnsembleConvertsTheInstrumentTheEditorShows) {
    // Declared before the main window, so it is destroyed after it.
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("trio.wav");
    WriteMelodyWav(take, {48, 52, 55, 60, 64, 67, 72, 76}, 0.4);
    UseProject({take});
    KeyMin = 21;
    KeyMax = 108;
    Filter = -1;
    // Both differ from the ensemble's first instrument, channel 3 and program 19, so a leftover
    // value fails the later checks.
    MidiChan = 1;
    MidiPat = 40; // chosen before the ensemble

    // Organ, piano and bass, from a file of the user's.
    const QString trio = Write(QStringLiteral("Organ Trio.ens"),
                               "[midi]\nChannel0=3\nPatch0=19\nChannel1=6\nPatch1=0\nChannel2=7\nPatch2=33\n"
                               "Channel15=10\n[pitch]\nPoly0=6\nPoly1=4\nPoly2=1\n"
                               "[other]\nActive0=1\nActive1=1\nActive2=1\n");
    auto* editor = dynamic_cast<project_editor::frmProperties*>(forms::Forms().Load<forms::frmProperties>());
    ASSERT_NE(editor, nullptr);
    editor->optFilter[1]->click();
    // Counted here so that messages from loading the editor or choosing the filter don't enter the
    // comparison below.
    const qsizetype told = messages->Shown().size();
    files->Choose(trio);
    editor->cmdPatchMapBrowse_Click();

    // What the instrument frame shows.
    EXPECT_FALSE(editor->lblChannel->isHidden()) << "the channel is shown";
    const int shownChannel = editor->txtChannel->text().toInt();
    // The number before the separator is the program: "19 - Church Organ" gives 19.
    const int shownProgram = editor->cboMidiPatch->currentText().section(QStringLiteral(" - "), 0, 0).toInt();
    EXPECT_EQ(editor->cboMidiPatch->currentText(), QStringLiteral("19 - Church Organ"));
    EXPECT_EQ(shownChannel, EditingEnsemble.Channel[0]);
    // Must stop the test on failure, because back() below needs a message to exist.
    ASSERT_EQ(messages->Shown().size(), told + 1) << "the other instruments are not dropped silently";
    EXPECT_TRUE(messages->Shown().back().text.contains(QStringLiteral("its other instruments are not")))
        << messages->Shown().back().text.toStdString();

    editor->cmdOK_Click();
    forms::Forms().Release<forms::frmProperties>();
    // The shown values were copied as integers, so they outlast the released editor.
    EXPECT_EQ(MidiChan, shownChannel);
    EXPECT_EQ(MidiPat, shownProgram);

    main->mnuRecognize_Click();

    const nw::testsupport::MidiParse parsed =
        nw::testsupport::read_midi_file((Root() + QStringLiteral("trio.mid")).toStdString());
    ASSERT_TRUE(parsed.ok);
    std::map<int, int> programs;
    int notes = 0;
    for (const auto& track : parsed.file.tracks)
        for (const auto& event : track.events) {
            // 0xC0 is a program change. Channels in the file count from 0, so 2 there is the
            // editor's 3.
            if (event.is_channel() && event.kind() == 0xC0 && !event.data.empty())
                programs[event.channel() + 1] = event.data[0];
            if (event.is_note_on()) {
                ++notes;
                EXPECT_EQ(event.channel() + 1, shownChannel);
            }
        }
    // Without a note, the channel check in the loop would pass untested.
    EXPECT_GT(notes, 0);
    // Comparing the whole map also catches program changes on extra channels, such as 6 or 7 from
    // the piano and bass.
    EXPECT_EQ(programs, (std::map<int, int>{{shownChannel, shownProgram}}));
    InstallBridge(previous);
}

} // namespace
