// Whole conversions with an ensemble and with a drum kit, made in their
// editors or browsed from a file in the project editor: the engine writes each
// part's program on the part's channel, and the drums on channel 10 only, from
// the kit's notes alone; in the Chordane edition, whose projects hold one part,
// the first instrument of an ensemble on the channel and program the editor shows.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "core/global_state.h"
#include "ensembles/frm_drum.h"
#include "ensembles/frm_ens.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "midi_reader.h"
#include "nw_edition.h"
#include "project_editor/frm_properties.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <map>
#include <set>

using namespace Global;

namespace {

struct Heard {
    std::map<int, int> programs;        // channel (1..16) to its program
    std::map<int, std::set<int>> notes; // channel (1..16) to the notes it plays
};

Heard Read(const QString& path) {
    Heard heard;
    const nw::testsupport::MidiParse parsed = nw::testsupport::read_midi_file(path.toStdString());
    EXPECT_TRUE(parsed.ok);
    for (const auto& track : parsed.file.tracks)
        for (const auto& event : track.events) {
            if (event.is_channel() && event.kind() == 0xC0 && !event.data.empty())
                heard.programs[event.channel() + 1] = event.data[0];
            if (event.is_note_on()) heard.notes[event.channel() + 1].insert(event.data[0]);
        }
    return heard;
}

// The programs each channel took, and notes on those channels only.
void ExpectPrograms(const Heard& heard, const std::map<int, int>& programs) {
    for (const auto& [channel, program] : programs) {
        ASSERT_TRUE(heard.programs.count(channel)) << channel;
        EXPECT_EQ(heard.programs.at(channel), program) << channel;
    }
    EXPECT_FALSE(heard.notes.empty());
    for (const auto& [channel, notes] : heard.notes)
        EXPECT_TRUE(programs.count(channel)) << channel;
}

// Notes on channel 10 only, each one of the kit's.
void ExpectOnlyKit(const Heard& heard, const std::set<int>& kit) {
    EXPECT_FALSE(heard.notes.empty());
    for (const auto& [channel, notes] : heard.notes) {
        EXPECT_EQ(channel, 10);
        for (int note : notes)
            EXPECT_TRUE(kit.count(note)) << note;
    }
}

// Whole conversions through the program's own windows, in either edition.
class ProgramConversion : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        runtime_ = UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
        ASSERT_FALSE(binDir_.isEmpty());
        app::BindProgramForms();
        ExePath = QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QLatin1Char('/');
        LetProgressWindowsRun();
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }
    QString Write(const QString& name, const QByteArray& text) {
        QFile file(Root() + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return Root() + name;
    }

    QString runtime_;
    QString binDir_;
};

class EnsembleConversion : public ProgramConversion {
  protected:
    void SetUp() override {
        ProgramConversion::SetUp();
        // Ensembles and drum kits reach the conversion in the Tuttora edition only;
        // a Chordane project holds one part.
        if (!NW_EDITION_TUTTORA) GTEST_SKIP() << "Tuttora only";
    }

    // Every part off, the drums on channel 10.
    static void ClearParts() {
        for (std::size_t n = 0; n < 16; ++n) {
            EditingEnsemble.Active[n] = 0;
            EditingEnsemble.Channel[n] = static_cast<Long>(n) + 1;
            EditingEnsemble.PartKeyMin[n] = 21;
            EditingEnsemble.PartKeyMax[n] = 108;
            EditingEnsemble.Poly[n] = 6;
        }
        EditingEnsemble.Channel[15] = 10;
    }

    // The editing ensemble becomes the project's, as the project editor's Apply does.
    static void Commit(const QString& name) {
        CommittedEnsemble = EditingEnsemble;
        Filter = 0;
        Ensemble = name;
    }

    // Bass drum and snare for eight bars as the project's one file. A beat
    // gives no melody to find the tempo in: the tempo is set.
    QString UseDrumBeat() {
        const QString take = Root() + QStringLiteral("beat.wav");
        std::vector<int> hits;
        for (int bar = 0; bar < 8; ++bar)
            hits.insert(hits.end(), {36, 38, 36, 38});
        WriteMelodyWav(take, hits, 0.25);
        UseProject({take});
        KeyMin = 21;
        KeyMax = 108;
        TempoDetect = 0;
        Tempo = 120;
        Resolution = 16;
        return Root() + QStringLiteral("beat.mid");
    }
};

TEST_F(EnsembleConversion, PianoAndOrganPlayTheirProgramsOnTheirChannels) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("duet.wav");
    WriteMelodyWav(take, {48, 52, 55, 60, 64, 67, 72, 76}, 0.4);
    UseProject({take});
    KeyMin = 21;
    KeyMax = 108;
    ClearParts();

    // Piano and organ, chosen in the ensemble editor on two parts.
    auto* editor = dynamic_cast<Ensembles::frmEns*>(forms::Forms().Load<forms::frmEns>());
    ASSERT_NE(editor, nullptr);
    messages->Answer(nw::MsgAnswer::Yes);
    messages->Answer(nw::MsgAnswer::Yes);
    editor->chkActive[0]->setChecked(true);
    editor->chkActive[1]->setChecked(true);
    editor->cboPatch[0]->setCurrentIndex(
        editor->cboPatch[0]->findText(QStringLiteral("0 - Acoustic Grand Piano")));
    editor->cboPatch[1]->setCurrentIndex(editor->cboPatch[1]->findText(QStringLiteral("19 - Church Organ")));
    editor->cmdOK_Click();
    forms::Forms().Release<forms::frmEns>();
    const Long pianoChannel = EditingEnsemble.Channel[0];
    const Long organChannel = EditingEnsemble.Channel[1];
    ASSERT_NE(pianoChannel, organChannel);
    ASSERT_EQ(EditingEnsemble.Patch[1], 19);
    Commit(QStringLiteral("Piano and Organ"));

    main->mnuRecognize_Click();

    ExpectPrograms(Read(Root() + QStringLiteral("duet.mid")),
                   {{static_cast<int>(pianoChannel), 0}, {static_cast<int>(organChannel), 19}});
    InstallBridge(previous);
}

TEST_F(EnsembleConversion, ADrumKitPlaysOnlyItsDrumsOnChannelTen) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString midi = UseDrumBeat();
    ClearParts();
    EditingEnsemble.Active[15] = 1;
    EditingEnsemble.DrumList = QStringLiteral("35,");

    // The kit made in the drum kit editor: bass drum and snare.
    auto* kit = dynamic_cast<Ensembles::frmDrum*>(forms::Forms().Load<forms::frmDrum>());
    ASSERT_NE(kit, nullptr);
    kit->chkDrum[38 - Ensembles::kFirstDrum]->setChecked(true);
    kit->cmdOK_Click();
    forms::Forms().Release<forms::frmDrum>();
    ASSERT_EQ(EditingEnsemble.DrumList, QStringLiteral("35,38,"));
    Commit(EditingEnsemble.KitName);

    main->mnuRecognize_Click();

    for (const auto& shown : messages->Shown())
        ADD_FAILURE() << shown.text.toStdString();
    ExpectOnlyKit(Read(midi), {35, 38});
    InstallBridge(previous);
}

// The ensemble or kit browsed from a file of the user's in the project editor,
// accepted in its editor and applied.
class EditorEnsembleConversion : public EnsembleConversion {
  protected:
    void SetUp() override {
        EnsembleConversion::SetUp();
        if (IsSkipped()) return;
        // The editors accept what they were opened with.
        modal->On(QStringLiteral("frmEns"), [this](QDialog& window) {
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

    // The project editor, loaded hidden as the wizard drives it, on the open project.
    forms::frmProperties* OpenEditor() {
        auto* editor = forms::Forms().Load<forms::frmProperties>();
        EXPECT_NE(editor, nullptr);
        return editor;
    }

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

    // Piano on channel 3 and organ on channel 6, from a file of the user's;
    // without a master file the parts are numbered from channel 1.
    const QString duet = Write(QStringLiteral("Piano and Organ Duo.ens"),
                               "[midi]\nChannel0=3\nPatch0=0\nChannel1=6\nPatch1=19\nChannel15=10\n"
                               "[pitch]\nPoly0=6\nPoly1=4\n[other]\nActive0=1\nActive1=1\n");
    forms::frmProperties* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    files->Choose(duet);
    editor->cmdPatchMapBrowse_Click();
    EXPECT_EQ(ensembleEditorShown_, 1);
    EXPECT_EQ(EnsembleAccepted, -1);
    editor->cmdOK_Click();
    forms::Forms().Release<forms::frmProperties>();

    EXPECT_EQ(Ensemble, QStringLiteral("Piano and Organ Duo"));
    EXPECT_EQ(Filter, 0);
    ASSERT_EQ(Channel[0], 1);
    ASSERT_EQ(Channel[1], 2);
    ASSERT_EQ(Patch[1], 19);

    main->mnuRecognize_Click();

    ExpectPrograms(Read(Root() + QStringLiteral("duet.mid")), {{1, 0}, {2, 19}});
    InstallBridge(previous);
}

TEST_F(EditorEnsembleConversion, ABrowsedDrumKitPlaysOnlyItsDrumsOnChannelTen) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString midi = UseDrumBeat();
    Filter = 0;

    const QString kit = Write(QStringLiteral("Two Drums.ndk"), "[midi]\nDrumKit=36,38,\n[pitch]\nPoly=2\n");
    forms::frmProperties* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    editor->optBeatDetect[1]->setChecked(true);
    files->Choose(kit);
    editor->cmdPatchMapBrowse_Click();
    EXPECT_EQ(drumKitEditorShown_, 1);
    editor->cmdOK_Click();
    forms::Forms().Release<forms::frmProperties>();

    EXPECT_EQ(BeatDetect, 1);
    EXPECT_EQ(DrumKit, QStringLiteral("36,38,"));

    main->mnuRecognize_Click();

    for (const auto& shown : messages->Shown())
        ADD_FAILURE() << shown.text.toStdString();
    ExpectOnlyKit(Read(midi), {36, 38});
    InstallBridge(previous);
}

// The Chordane edition's projects hold one part: an ensemble chosen in the
// project editor gives the MIDI file the one channel and program the editor
// shows, its first instrument, and the user is told what else it holds.
class SinglePartConversion : public ProgramConversion {
  protected:
    void SetUp() override {
        ProgramConversion::SetUp();
        if (IsSkipped()) return;
        if (NW_EDITION_TUTTORA) GTEST_SKIP() << "Chordane only";
        // The ensemble editor accepts what it was opened with.
        modal->On(QStringLiteral("frmEns"), [](QDialog& window) {
            dynamic_cast<Ensembles::frmEns&>(window).cmdOK_Click();
            return window.result();
        });
    }
};

TEST_F(SinglePartConversion, AChosenEnsembleConvertsTheInstrumentTheEditorShows) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("trio.wav");
    WriteMelodyWav(take, {48, 52, 55, 60, 64, 67, 72, 76}, 0.4);
    UseProject({take});
    KeyMin = 21;
    KeyMax = 108;
    Filter = -1;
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
    const qsizetype told = messages->Shown().size();
    files->Choose(trio);
    editor->cmdPatchMapBrowse_Click();

    // What the instrument frame shows.
    EXPECT_FALSE(editor->lblChannel->isHidden()) << "the channel is shown";
    const int shownChannel = editor->txtChannel->text().toInt();
    const int shownProgram = editor->cboMidiPatch->currentText().section(QStringLiteral(" - "), 0, 0).toInt();
    EXPECT_EQ(editor->cboMidiPatch->currentText(), QStringLiteral("19 - Church Organ"));
    EXPECT_EQ(shownChannel, EditingEnsemble.Channel[0]);
    ASSERT_EQ(messages->Shown().size(), told + 1) << "the other instruments are not dropped silently";
    EXPECT_TRUE(messages->Shown().back().text.contains(QStringLiteral("its other instruments are not")))
        << messages->Shown().back().text.toStdString();

    editor->cmdOK_Click();
    forms::Forms().Release<forms::frmProperties>();
    EXPECT_EQ(MidiChan, shownChannel);
    EXPECT_EQ(MidiPat, shownProgram);

    main->mnuRecognize_Click();

    // Every note on the channel shown, with the program shown.
    const Heard heard = Read(Root() + QStringLiteral("trio.mid"));
    ExpectPrograms(heard, {{shownChannel, shownProgram}});
    EXPECT_EQ(heard.programs.size(), 1u);
    InstallBridge(previous);
}

} // namespace
