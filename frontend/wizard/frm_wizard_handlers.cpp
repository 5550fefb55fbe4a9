// The New Project Wizard's setting pages: what their controls do, and the
// lists mirrored from the hidden project editor.
#include "wizard/frm_wizard.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "forms/registry.h"
#include "toolkit/dial.h"
#include "toolkit/focus.h"
#include "toolkit/option_group.h"
#include "toolkit/up_down.h"
#include "wizard/frm_wizard_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wizard {

using namespace Global;
using namespace detail;

// ---- Step handlers ---------------------------------------------------------------

void FrmWizard::optWave_Click(int) {}
void FrmWizard::optFilter1_Click(int) {}

// The four choices of step 15 are two settings of the editor packed into one number: optFilter
// takes Index 0 or 1 directly, and optBeatDetect goes to 0 for choices 0 and 1 and to 1 for
// choices 2 and 3. Choice 2, for example, selects optFilter[0] with optBeatDetect[1]. An Index
// outside 0 to 3 changes nothing.
void FrmWizard::optFilter_Click(int Index) {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    switch (Index) {
    case 0:
    case 1:
        SelectOption(editor->optFilter[Index]);
        SelectOption(editor->optBeatDetect[0]);
        break;
    case 2:
        SelectOption(editor->optFilter[0]);
        SelectOption(editor->optBeatDetect[1]);
        break;
    case 3:
        SelectOption(editor->optFilter[1]);
        SelectOption(editor->optBeatDetect[1]);
        // Only this choice also moves the wizard's own step 5 group back to value 0; the other
        // three leave that group as it stands.
        filter1Group_->SetValue(0);
        break;
    default:
        break;
    }
}

// Choice 0 ticks the editor's tempo detection and locks it; the other choice clears the tick.
void FrmWizard::optSync_Click(int Index) {
    forms::frmProperties* editor = Editor();
    if (!editor || !editor->chkTempoDetect) return;
    if (Index == 0) {
        editor->chkTempoDetect->setChecked(true);
        editor->chkTempoDetect->setEnabled(false);
    } else {
        editor->chkTempoDetect->setChecked(false);
    }
    // The wizard's box on step 9 takes both its tick and its enabled state from the editor's box
    // after the change, so the two agree when that step comes up.
    chkTempoDetect->setChecked(editor->chkTempoDetect->isChecked());
    chkTempoDetect->setEnabled(OwnEnabled(editor->chkTempoDetect));
}

// The range test keeps Index inside the four stereo options before it is used as an array
// position.
void FrmWizard::optStereo_Click(int Index) {
    if (forms::frmProperties* editor = Editor(); editor && Index >= 0 && Index < 4)
        SelectOption(editor->optStereo[Index]);
}

// Files are matched by position, so both lists must hold the same rows in the same order. Only the
// upper end is tested: an index of -1, meaning no selection, passes and clears the editor's
// selection too.
void FrmWizard::cboAudioFile_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor || cboAudioFile->currentIndex() >= editor->cboAudioFile->count()) return;
    editor->cboAudioFile->setCurrentIndex(cboAudioFile->currentIndex());
}

void FrmWizard::cboAudioFile_Change() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    // The only audio file cannot be removed here.
    if (cboAudioFile->count() == 1) {
        // Puts the editor's text back, which undoes what was typed over the single entry.
        cboAudioFile->setEditText(editor->cboAudioFile->currentText());
        return;
    }
    // The text has to be in the editor before its handler runs. It is read back afterwards because
    // the handler may settle on a different text, and the lists are then rebuilt from the editor's
    // rows.
    editor->cboAudioFile->setEditText(cboAudioFile->currentText());
    editor->cboAudioFile_Change();
    cboAudioFile->setEditText(editor->cboAudioFile->currentText());
    MirrorFileLists();
    update();
}

void FrmWizard::cmdWaveBrowse_Click() {
    if (forms::frmProperties* editor = Editor()) {
        editor->cmdWaveBrowse_Click();
        MirrorFileLists();
    }
}

void FrmWizard::cmdWaveEdit_Click() {
    if (forms::frmProperties* editor = Editor()) editor->cmdWaveEdit_Click();
}

// Three wizard lists, cboFilter, cboMidiPatch1 and cboMidiPatch, drive the editor's one
// cboMidiPatch by position, so their rows must stay in the same order. This handler also records
// the number in TempPatch[0] and brings cboMidiPatch1 to the same row.
void FrmWizard::cboFilter_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    TempPatch[0] = static_cast<Long>(Val(cboFilter->currentText()));
    if (cboFilter->currentIndex() < editor->cboMidiPatch->count())
        editor->cboMidiPatch->setCurrentIndex(cboFilter->currentIndex());
    // Read only after the editor's patch has been set, so that the box shows the pitch text the
    // editor holds for the new patch.
    txtPitchMode->setText(editor->txtPitchMode->text());
    if (editor->cboMidiPatch->currentIndex() < cboMidiPatch1->count())
        cboMidiPatch1->setCurrentIndex(editor->cboMidiPatch->currentIndex());
}

void FrmWizard::cboMidiPatch1_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    if (cboMidiPatch1->currentIndex() < editor->cboMidiPatch->count())
        editor->cboMidiPatch->setCurrentIndex(cboMidiPatch1->currentIndex());
    txtPitchMode->setText(editor->txtPitchMode->text());
}

void FrmWizard::cboMidiPatch_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    if (cboMidiPatch->currentIndex() < editor->cboMidiPatch->count())
        editor->cboMidiPatch->setCurrentIndex(cboMidiPatch->currentIndex());
    txtPitchMode->setText(editor->txtPitchMode->text());
}

void FrmWizard::cmdsndFilter_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    // The instrument sounds on the editor's single channel, whatever the project uses.
    editor->TempFilter = -1;
    // TempFilter must be -1 while this call runs and goes back to 0 straight after it, so later
    // sounds do not inherit the setting.
    editor->PlaySound(6, -1);
    editor->TempFilter = 0;
}

void FrmWizard::cmdsndPatch_Click() {
    if (forms::frmProperties* editor = Editor()) editor->cmdsndFilter_Click();
}

void FrmWizard::cmdsndPatch1_Click() {
    if (forms::frmProperties* editor = Editor()) editor->cmdsndFilter_Click();
}

void FrmWizard::cmdPatchMapBrowse_Click() {
    if (forms::frmProperties* editor = Editor()) {
        editor->cmdPatchMapBrowse_Click();
        // Copied whether or not the editor's handler changed anything; the box simply shows what
        // the editor now holds.
        txtPatchMap->setText(editor->txtPatchMap->text());
    }
}

void FrmWizard::cmdPatchMapEdit_Click() {
    if (forms::frmProperties* editor = Editor()) {
        editor->cmdPatchMapEdit_Click();
        txtPatchMap->setText(editor->txtPatchMap->text());
    }
}

void FrmWizard::cmdDrumKitEdit_Click() {
    if (forms::frmProperties* editor = Editor()) {
        editor->cmdDrumKitEdit_Click();
        txtPatchMap->setText(editor->txtPatchMap->text());
    }
}

void FrmWizard::txtPitchMode_GotFocus() {
    nw::SelectAllDeferred(txtPitchMode);
    // The text on entry is kept in the editor's HoldVal, not in the wizard, because the editor's
    // own LostFocus handler processes the value later.
    if (forms::frmProperties* editor = Editor()) editor->HoldVal = txtPitchMode->text();
}

void FrmWizard::txtPitchMode_Change() {
    forms::frmProperties* editor = Editor();
    if (!editor || mirroringPitch_) return;
    // Writing the editor's text back into the box can change it and call this handler again. The
    // flag makes that nested call return at once, so TempPoly[0] is set from the settled text.
    mirroringPitch_ = true;
    editor->txtPitchMode->setText(txtPitchMode->text());
    editor->txtPitchMode_LostFocus();
    txtPitchMode->setText(editor->txtPitchMode->text());
    mirroringPitch_ = false;
    TempPoly[0] = static_cast<Long>(Val(txtPitchMode->text()));
}

void FrmWizard::txtPitchMode_LostFocus() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    editor->txtPitchMode->setText(txtPitchMode->text());
    editor->txtPitchMode_LostFocus();
    txtPitchMode->setText(editor->txtPitchMode->text());
}

// The wizard does not work out for itself which tapping buttons may be used. Play, tap and stop
// each call this after the editor's handler has run.
void FrmWizard::CopyTappingButtons() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    cmdPlay->setEnabled(OwnEnabled(editor->cmdPlay));
    cmdStop->setEnabled(OwnEnabled(editor->cmdStop));
    cmdTempoTapper->setEnabled(OwnEnabled(editor->cmdTempoTapper));
}

void FrmWizard::cmdPlay_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    // Cleared before playback starts, so the stop that ends this new tapping may show the Tap
    // Extender again.
    extenderShown_ = false;
    editor->cmdPlay_Click();
    CopyTappingButtons();
    // Comes after the button states are copied, since a disabled button cannot take the focus.
    // With the focus here the space bar taps the beat.
    if (OwnEnabled(cmdTempoTapper)) cmdTempoTapper->setFocus();
}

void FrmWizard::cmdTempoTapper_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    editor->cmdTempoTapper_Click();
    lblBeatCountVal->setText(QString::number(editor->BeatCountVal));
    txtTempo1->setText(editor->txtTempo->text());
    // Must follow the tempo text, because the needle is placed from what the box says.
    SetTempoGauge();
    CopyTappingButtons();
}

void FrmWizard::cmdStop_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    // An exception skips all steps still to come, so boxes not yet refreshed keep their earlier
    // contents.
    try {
        editor->cmdStop_Click();
        // The Tap Extender comes once per tapping, however the playback ended.
        if (editor->TapCount > 1 && !extenderShown_) {
            // Set before the window is shown, so another stop arriving while it is up does not
            // open it a second time.
            extenderShown_ = true;
            registry_.Show<forms::frmTapper>(this);
            registry_.Release<forms::frmTapper>();
            raise();
            activateWindow();
            // Runs before the copies below, so the tempo and beat count shown already include the
            // extended taps.
            editor->ExtendTaps();
        }
        txtTempo1->setText(editor->txtTempo->text());
        SetTempoGauge();
        chkTempoDetect->setChecked(editor->chkTempoDetect->isChecked());
        chkTempoDetect->setEnabled(OwnEnabled(editor->chkTempoDetect));
        // A count of zero leaves the label blank instead of showing 0.
        lblBeatCountVal->setText(editor->BeatCountVal == 0 ? QString()
                                                           : QString::number(editor->BeatCountVal));
        CopyTappingButtons();
    } catch (const std::exception&) {
        // A failure ends the stop without a message; the editor reported its own.
    }
}

void FrmWizard::txtTempo1_GotFocus() {
    nw::SelectAllDeferred(txtTempo1);
    if (forms::frmProperties* editor = Editor()) editor->HoldVal = txtTempo1->text();
}

void FrmWizard::txtTempo1_LostFocus() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    // The typed tempo goes through the editor's own LostFocus handling, and the result is what the
    // box and the needle show.
    editor->txtTempo->setText(txtTempo1->text());
    editor->txtTempo_LostFocus();
    txtTempo1->setText(editor->txtTempo->text());
    SetTempoGauge();
}

void FrmWizard::chkTempoDetect_Click() {
    forms::frmProperties* editor = Editor();
    if (editor && editor->chkTempoDetect) editor->chkTempoDetect->setChecked(chkTempoDetect->isChecked());
}

void FrmWizard::SetTempoGauge() {
    const double tempo = Val(txtTempo1->text());
    // The tempo is held to 0 to 235 before the cast, so a huge entry cannot overflow the 16-bit
    // value: 300 gives 235 and -4 gives 0. Halves round to the even number in the default rounding
    // mode, so 120.5 gives 120 and 121.5 gives 122.
    const auto value = static_cast<std::int16_t>(tempo > 235 ? 235 : std::max(0.0, std::nearbyint(tempo)));
    const auto x = static_cast<std::int16_t>(gauTempo1->CenterX());
    const auto y = static_cast<std::int16_t>(gauTempo1->CenterY());
    gauTempo1->SetNeedleEnd(GaugeNeedleX(x, 235, 5, value), GaugeNeedleY(y, 235, 5, value));
}

void FrmWizard::cboRes_Click() {
    forms::frmProperties* editor = Editor();
    if (editor && editor->cboRes && cboRes->currentIndex() < editor->cboRes->count())
        editor->cboRes->setCurrentIndex(cboRes->currentIndex());
}

void FrmWizard::cboMidiFile_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor || cboMidiFile->currentIndex() >= editor->cboMidiFile->count()) return;
    editor->cboMidiFile->setCurrentIndex(cboMidiFile->currentIndex());
    // The editor's audio selection may move with the MIDI file. It is copied with signals blocked,
    // so the change is not sent back to the editor as if the user had made it.
    const QSignalBlocker block(cboAudioFile);
    cboAudioFile->setCurrentIndex(editor->cboAudioFile->currentIndex());
}

void FrmWizard::cmdMidiBrowse_Click() {
    if (forms::frmProperties* editor = Editor()) {
        editor->cmdMidiBrowse_Click();
        MirrorFileLists();
    }
}

void FrmWizard::cmdProp_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    // In wizard mode the editor's OK and Cancel only hide it.
    editor->ShowModal();
    MirrorFileLists();
}

void FrmWizard::MMControl_StopClick() {
    pages_->MMControl_StopClick();
}

// ---- Lists -------------------------------------------------------------------

void FrmWizard::CopyList(QComboBox* from, QComboBox* to) {
    // Without a target nothing happens; without a source the target ends up empty.
    if (!to) return;
    {
        const QSignalBlocker block(to);
        to->clear();
        for (int i = 0; from && i < from->count(); ++i)
            to->addItem(from->itemText(i));
        // Adding the first row can select it by itself. Resetting to -1 makes the selection below
        // a real change even for row 0.
        to->setCurrentIndex(-1);
    }
    // Done after the blocker has gone, so the target's change signal goes out once, for the final
    // row. If the source has no selection, the target stays without one and no signal is sent.
    if (from && from->currentIndex() >= 0 && from->currentIndex() < to->count())
        to->setCurrentIndex(from->currentIndex());
}

void FrmWizard::MirrorFileLists() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    mirroringAudio_ = true;
    {
        const QSignalBlocker blockAudio(cboAudioFile);
        const QSignalBlocker blockMidi(cboMidiFile);
        cboAudioFile->clear();
        cboMidiFile->clear();
        // The audio list sets the length. With three audio rows and two MIDI rows, three and two
        // are copied; MIDI rows beyond the audio count are left out.
        for (int i = 0; i < editor->cboAudioFile->count(); ++i) {
            cboAudioFile->addItem(editor->cboAudioFile->itemText(i));
            if (i < editor->cboMidiFile->count()) cboMidiFile->addItem(editor->cboMidiFile->itemText(i));
        }
        // Unlike in CopyList, the selections are set while signals are still blocked, so
        // refreshing the lists does not write back to the editor.
        cboAudioFile->setCurrentIndex(editor->cboAudioFile->currentIndex());
        cboMidiFile->setCurrentIndex(editor->cboMidiFile->currentIndex());
    }
    mirroringAudio_ = false;
}

void FrmWizard::SelectOption(QRadioButton* option) {
    // An option that is already chosen is not chosen again: its Click would redo its work.
    if (option && !option->isChecked()) option->setChecked(true);
}

} // namespace wizard
