// Whole conversions of projects whose ensemble or drum kit was chosen in the
// project editor: browsed from a file, accepted in its editor, applied, then
// converted by the real bridge and engine.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "core/global_state.h"
#include "ensembles/frm_drum.h"
#include "ensembles/frm_ens.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "midi_reader.h"
#include "nw_edition.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QRadioButton>
#include <QTimer>

#include <map>
#include <set>

using namespace Global;

namespace {

// Runs full conversions from a test recording to a MIDI file, with the instruments or drums taken
// from an ensemble or kit file browsed in the project editor. Each test writes a WAV and a small
// ensemble or kit file, sets the project globals, browses and accepts through the editor, then
// starts the conversion from the main window. The choice reaches the conversion through those
// globals, so the editor's OK must come before the Convert command. The finished MIDI file is read
// back and reduced to programs and notes per channel, which the tests compare with the browsed
// file.
struct Heard {
    std::map<int, int> programs;        // channel (1..16) to its program
    std::map<int, std::set<int>> notes; // channel (1..16) to the notes it plays
};

// Merges all tracks into one view per channel. A later program change on a channel replaces an
// earlier one, and repeated notes collapse into one entry, so order and count are lost.
Heard Read(const QString& path) {
    Heard heard;
    const nw::testsupport::MidiParse parsed = nw::testsupport::read_midi_file(path.toStdString());
    EXPECT_TRUE(parsed.ok);
    for (const auto& track : parsed.file.tracks)
        for (const auto& event : track.events) {
            // Kind 0xC0 is a program change, whose first data byte is the program. Channels in the
            // events count from 0, so one on channel 2 with data 19 is stored as programs[3] = 19.
            if (event.is_channel() && event.kind() == 0xC0 && !event.data.empty())
                heard.programs[event.channel() + 1] = event.data[0];
            if (event.is_note_on()) heard.notes[event.channel() + 1].insert(event.data[0]);
        }
    return heard;
}

class EditorEnsembleConversion : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        // A skip here ends SetUp and keeps the test body from running, but TearDown still runs.
        if (!NW_EDITION_TUTTORA) GTEST_SKIP() << "Tuttora only";
        runtime_ = UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
        ASSERT_FALSE(binDir_.isEmpty());
        app::BindProgramForms();
        ExePath = QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QLatin1Char('/');
        // The progress window needs a running event loop while the engine works. The loop ends
        // when the window finishes, or after 60 seconds so that a stuck conversion cannot hang the
        // test.
        modal->On(QStringLiteral("frmStatus"), [](QDialog& window) {
            QEventLoop loop;
            QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
            return window.result();
        });
        // The editors accept what they were opened with.
        modal->On(QStringLiteral("frmEns"), [this](QDialog& window) {
            // The count lets a test prove that browsing really opened this editor.
            ++ensembleEditorShown_;
            dynamic_cast<Ensembles::frmEns&>(window).cmdOK_Click();
            return window.result();
        });
        modal->On(QStringLiteral("frmDrum"), [this](QDialog& window) {
            ++drumKitEditorShown_;
            dynamic_cast<Ensembles::frmDrum&>(window).cmdOK_Click();
            return window.result();
        });
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }

    // The project editor, loaded hidden as the wizard drives it, on the open project.
    forms::frmProperties* OpenEditor() {
        // A fatal assertion cannot be used in a function that returns a value, so callers assert
        // the pointer again before using it.
        auto* editor = forms::Forms().Load<forms::frmProperties>();
        EXPECT_NE(editor, nullptr);
        return editor;
    }
    // The file is closed when the function returns, so the text is on disk before the caller uses
    // the path.
    QString Write(const QString& name, const QByteArray& text) {
        QFile file(Root() + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return Root() + name;
    }

    QString runtime_;
    QString binDir_;
    int ensembleEditorShown_ = 0;
    int drumKitEditorShown_ = 0;
};

TEST_F(EditorEnsembleConversion, ABrowsedEnsemblePlaysItsProgramsOnItsChannels) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("duet.wav");
    WriteMelodyWav(take, {48, 52, 55, 60, 64, 67, 72, 76}, 0.4);
    UseProject({take});
    KeyMin = 21;
    KeyMax = 108;
    Filter = 0;

    // Piano on channel 3 and organ on channel 6, from a file of the user's.
    const QString duet = Write(QStringLiteral("Piano and Organ Duo.ens"),
                               "[midi]\nChannel0=3\nPatch0=0\nChannel1=6\nPatch1=19\nChannel15=10\n"
                               "[pitch]\nPoly0=6\nPoly1=4\n[other]\nActive0=1\nActive1=1\n");
    forms::frmProperties* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // The file choice must be queued before the click, which runs the browsing and the ensemble
    // editor before it returns.
    files->Choose(duet);
    editor->cmdPatchMapBrowse_Click();
    EXPECT_EQ(ensembleEditorShown_, 1);
    EXPECT_EQ(EnsembleAccepted, -1);
    editor->cmdOK_Click();
    forms::Forms().Release<forms::frmProperties>();

    // The ensemble takes its name from the file name without the extension.
    EXPECT_EQ(Ensemble, QStringLiteral("Piano and Organ Duo"));
    EXPECT_EQ(Filter, 0);
    ASSERT_EQ(Channel[0], 3);
    ASSERT_EQ(Channel[1], 6);
    ASSERT_EQ(Patch[1], 19);

    main->mnuRecognize_Click();

    const Heard heard = Read(Root() + QStringLiteral("duet.mid"));
    ASSERT_TRUE(heard.programs.count(3));
    ASSERT_TRUE(heard.programs.count(6));
    EXPECT_EQ(heard.programs.at(3), 0);
    EXPECT_EQ(heard.programs.at(6), 19);
    EXPECT_FALSE(heard.notes.empty());
    // Either channel may carry the notes; a note on a third channel fails.
    for (const auto& [channel, notes] : heard.notes)
        EXPECT_TRUE(channel == 3 || channel == 6) << channel;
    InstallBridge(previous);
}

TEST_F(EditorEnsembleConversion, ABrowsedDrumKitPlaysOnlyItsDrumsOnChannelTen) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("beat.wav");
    std::vector<int> hits;
    // Eight bars of four hits give 32 notes, alternating 36 and 38.
    for (int bar = 0; bar < 8; ++bar)
        hits.insert(hits.end(), {36, 38, 36, 38});
    WriteMelodyWav(take, hits, 0.25);
    UseProject({take});
    KeyMin = 21;
    KeyMax = 108;
    TempoDetect = 0;
    Tempo = 120;
    Resolution = 16;
    Filter = 0;

    const QString kit = Write(QStringLiteral("Two Drums.ndk"), "[midi]\nDrumKit=36,38,\n[pitch]\nPoly=2\n");
    forms::frmProperties* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // Selected before browsing, since this choice makes the same Browse button open the drum kit
    // editor instead of the ensemble editor.
    editor->optBeatDetect[1]->setChecked(true);
    files->Choose(kit);
    editor->cmdPatchMapBrowse_Click();
    EXPECT_EQ(drumKitEditorShown_, 1);
    editor->cmdOK_Click();
    forms::Forms().Release<forms::frmProperties>();

    EXPECT_EQ(BeatDetect, 1);
    EXPECT_EQ(DrumKit, QStringLiteral("36,38,"));

    main->mnuRecognize_Click();

    // Any message shown counts as a failure, and its text tells why a conversion stopped.
    for (const auto& shown : messages->Shown())
        ADD_FAILURE() << shown.text.toStdString();
    const Heard heard = Read(Root() + QStringLiteral("beat.mid"));
    // Without this check, a file with no notes would pass the loop below.
    EXPECT_FALSE(heard.notes.empty());
    for (const auto& [channel, notes] : heard.notes) {
        EXPECT_EQ(channel, 10);
        for (int note : notes)
            EXPECT_TRUE(note == 36 || note == 38) << note;
    }
    // The local bridge is about to be destroyed, so the earlier one goes back first.
    InstallBridge(previous);
}

} // namespace
