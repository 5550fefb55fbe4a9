// The previews of the ensemble and drum kit editors, heard on the program's
// own MIDI path: the project editor's preview opens the output chosen in the
// options, sounds, and is cut off by the next preview. The output records
// what a device would get.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "core/global_state.h"
#include "core/note_names.h"
#include "ensembles/frm_drum.h"
#include "ensembles/frm_ens.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "midiout/recording.h"
#include "shell/tests/main_window_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <string>
#include <vector>

using namespace Global;

namespace {

// The recording as lines: "open 1", "short c0 13", "reset", "close".
std::vector<std::string> Heard(const QString& path) {
    std::vector<std::string> lines;
    for (const auto& call : nw::midiout::read_recording(path.toStdString())) {
        std::string line = call.kind;
        if (call.kind == "open") line += ' ' + std::to_string(call.device);
        for (const std::uint8_t byte : call.bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", byte);
            line += hex;
        }
        lines.push_back(line);
    }
    return lines;
}

class PreviewSound : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        app::BindProgramForms();
        ExePath = QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QLatin1Char('/');
        recording_ = Root() + QStringLiteral("midi.txt");
        nw::midiout::use_recording_fake(recording_.toStdString());
    }
    // The options of the previews, after the main window has read the user's settings.
    static void UsePreviewOptions() {
        MidiDevice = 1;
        PreviewVelocity = 100;
        // Long enough that only the next preview or the editor's closing ends one.
        PreviewDuration = 600000;
    }
    // Ticks a drum in the drum kit editor, opened from the project editor, and closes it.
    static void AuditionDrum(int note) {
        auto* kit = dynamic_cast<Ensembles::frmDrum*>(forms::Forms().Load<forms::frmDrum>());
        ASSERT_NE(kit, nullptr);
        kit->chkDrum[static_cast<std::size_t>(note - Ensembles::kFirstDrum)]->setChecked(true);
        kit->cmdCancel_Click();
        forms::Forms().Release<forms::frmDrum>();
    }
    // The previews said nothing of the MIDI output, and left QuietMidi clear.
    void ExpectNoMidiMessage() const {
        for (const auto& shown : messages->Shown()) {
            EXPECT_NE(shown.title, QStringLiteral("Open MIDI")) << shown.text.toStdString();
            EXPECT_NE(shown.title, QStringLiteral("Send MIDI")) << shown.text.toStdString();
        }
        EXPECT_EQ(QuietMidi, 0);
    }
    void TearDown() override {
        nw::midiout::use_recording_fake({});
        ConversionTest::TearDown();
    }

    QString recording_;
};

TEST_F(PreviewSound, EachEditorPreviewOpensSoundsAndCutsOffThePreviousOne) {
    auto main = LoadMainWindow(SettingsPath());
    const QString take = Root() + QStringLiteral("take.wav");
    WriteMelodyWav(take, {60}, 0.5);
    UseProject({take});
    Filter = 0;
    UsePreviewOptions();
    forms::frmProperties* project = forms::Forms().Load<forms::frmProperties>();
    ASSERT_NE(project, nullptr);
    // The editing ensemble as the project editor holds it while the editors are open.
    for (std::size_t n = 0; n < 16; ++n) {
        EditingEnsemble.Active[n] = 0;
        EditingEnsemble.Channel[n] = static_cast<Long>(n) + 1;
        EditingEnsemble.Patch[n] = 0;
    }
    EditingEnsemble.Active[0] = 1;
    EditingEnsemble.Channel[0] = 3;
    EditingEnsemble.Patch[0] = 5;
    EditingEnsemble.Channel[15] = 10;
    EditingEnsemble.DrumList = QStringLiteral("35,");

    auto* editor = dynamic_cast<Ensembles::frmEns*>(forms::Forms().Load<forms::frmEns>());
    ASSERT_NE(editor, nullptr);
    // The instrument chosen in row 0 sounds on the part's channel (3) with the new program.
    messages->Answer(nw::MsgAnswer::No);
    editor->cboPatch[0]->setCurrentIndex(editor->cboPatch[0]->findText(QStringLiteral("19 - Church Organ")));
    // The low note left in row 0 sounds with the part's program as the editing ensemble holds it.
    editor->txtKeyMin[0]->setText(project_editor::ValToKey(48, false));
    editor->txtKeyMin_LostFocus(0);
    editor->cmdCancel_Click();
    forms::Forms().Release<forms::frmEns>();

    // A drum ticked in the drum kit editor sounds on channel 10 with program 0.
    AuditionDrum(42);
    // The project editor's closing ends the last preview.
    forms::Forms().Release<forms::frmProperties>();

    const std::vector<std::string> expected = {
        "open 1", "short c2 13", "short 92 3c 64",                                  //
        "reset",  "close",       "open 1",         "short c2 05", "short 92 30 64", //
        "reset",  "close",       "open 1",         "short c9 00", "short 99 2a 64", //
        "reset",  "close"};
    EXPECT_EQ(Heard(recording_), expected);
    ExpectNoMidiMessage();
}

// A MIDI output that cannot open: the editors' previews stay silent and say nothing.
TEST_F(PreviewSound, AnOutputThatCannotOpenShowsNoMessageFromTheEditors) {
    auto main = LoadMainWindow(SettingsPath());
    UsePreviewOptions();
    MidiDevice = 7; // no such device
    EditingEnsemble.Channel[15] = 10;
    EditingEnsemble.DrumList = QStringLiteral("35,");
    ASSERT_NE(forms::Forms().Load<forms::frmProperties>(), nullptr);
    AuditionDrum(42);
    forms::Forms().Release<forms::frmProperties>();
    ExpectNoMidiMessage();
    for (const std::string& line : Heard(recording_))
        EXPECT_EQ(line.rfind("short", 0), std::string::npos) << line;
}

} // namespace
