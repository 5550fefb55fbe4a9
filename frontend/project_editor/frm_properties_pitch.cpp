/*
 * Keeps the note range, key and polyphony controls of the form in step and plays short MIDI
 * previews. The range itself lives in pitchRange: the two note boxes and the slider pass their
 * input to shared rules along with it, and ShowPitchRange then redraws all three from it. A
 * preview starts in PlaySound, which opens the device, sends the planned messages and sets a due
 * time, and it ends in tmrMidi_Timer, called directly or through PollMidiPreview. MidiOutHandle
 * links the two halves, with 0 meaning that no device is held.
 */
#include "project_editor/frm_properties.h"
#include "project_editor/frm_properties_internal.h"

#include "audio/playback.h"
#include "core/channel_allocation.h"
#include "core/control_visibility.h"
#include "core/editor_message.h"
#include "core/ensemble_files.h"
#include "core/instrument_list.h"
#include "core/note_names.h"
#include "core/numeric_entry.h"
#include "core/procedures.h"
#include "core/services.h"
#include "core/startup.h"
#include "forms/ensemble_editors.h"
#include "forms/main_window.h"
#include "forms/media_windows.h"
#include "forms/registry.h"
#include "forms/wizard.h"
#include "nw_clock.h"
#include "nw_edition.h"
#include "outside/outside_tools.h"
#include "project_editor/frm_tapper.h"
#include "project_editor/midi_preview.h"
#include "project_editor/single_part.h"
#include "project_editor/tempo_tapping.h"
#include "toolkit/dial.h"
#include "toolkit/focus.h"
#include "toolkit/form_timer.h"
#include "toolkit/layout_table.h"
#include "toolkit/numeric_box.h"
#include "toolkit/option_group.h"
#include "toolkit/range_slider.h"
#include "toolkit/services.h"
#include "toolkit/sliders.h"
#include "toolkit/tab_control.h"
#include "toolkit/time_box.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextStream>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Global;
using namespace project_editor::properties_internal;

namespace project_editor {

// ---- Notes and pitch -----------------------------------------------------------------------

Long frmProperties::KeyToVal(const QString& KeyStr) const {
    // The namespace must be spelled out: a plain KeyToVal would find this member first and call
    // itself without end.
    return project_editor::KeyToVal(KeyStr);
}

QString frmProperties::ValToKey(Long Value) const {
    // The selected key decides between flat and sharp names, so the same value can read
    // differently after a key change.
    return project_editor::ValToKey(Value, FlatNamesFor(cboKey->currentIndex()));
}

void frmProperties::ShowPitchRange() {
    // Without the blockers, setText would emit the boxes' change signals as if the user had typed.
    // They last until the method returns.
    const QSignalBlocker blockMin(txtKeyMin);
    const QSignalBlocker blockMax(txtKeyMax);
    txtKeyMin->setText(ValToKey(pitchRange.TempKeyMin));
    txtKeyMax->setText(ValToKey(pitchRange.TempKeyMax));
    auto* slider = layout_->Get<nw::RangeSlider>(QStringLiteral("sldNoteRange"));
    // The slider runs from -127 up to 0, so positions set here or read back in
    // sldNoteRange_MouseUp are on that negative scale, not 0 to 127.
    slider->setRange(-127, 0);
    slider->SetSelStart(static_cast<int>(pitchRange.SelStart()));
    slider->SetSelLength(static_cast<int>(pitchRange.SelLength()));
}

void frmProperties::txtKeyMin_LostFocus() {
    // A returned message means the text was refused. The method then leaves before ShowPitchRange,
    // so the typed text stays in the box to be corrected.
    if (const auto message = project_editor::txtKeyMin_LostFocus(txtKeyMin->text(), pitchRange)) {
        Show(*message);
        txtKeyMin->setFocus();
        return;
    }
    ShowPitchRange();
}

void frmProperties::txtKeyMax_LostFocus() {
    // The upper limit depends on the sample rate and reference pitch, so it is worked out afresh
    // at each check.
    const Long top = TopNote(VirtualSampleRate, TempRefPitch);
    if (const auto message = project_editor::txtKeyMax_LostFocus(txtKeyMax->text(), pitchRange, top)) {
        Show(*message);
        txtKeyMax->setFocus();
        return;
    }
    ShowPitchRange();
}

void frmProperties::cboKey_Click() {
    const KeyListEffects effects = KeyListClick(cboKey->currentIndex(), UsageNotate != 0);
    // Disabling a check box does not clear it, so the tick is removed as well; otherwise it would
    // still read as checked.
    if (!effects.constrainEnabled) chkConstrain->setChecked(false);
    chkConstrain->setEnabled(effects.constrainEnabled);
    optMajorMinor[0]->setEnabled(effects.modeEnabled);
    optMajorMinor[1]->setEnabled(effects.modeEnabled);
    Control(QStringLiteral("cmdsndKey"))->setEnabled(effects.tonicChordEnabled);
    // The range has not changed here, but its note names may need the other spelling under the new
    // key.
    ShowPitchRange();
    EnableApply();
}

void frmProperties::sldNoteRange_MouseUp(bool shift) {
    const int thumb = layout_->Get<nw::RangeSlider>(QStringLiteral("sldNoteRange"))->value();
    NoteRangeMouseUp(pitchRange, thumb, shift, TopNote(VirtualSampleRate, TempRefPitch));
    ShowPitchRange();
    EnableApply();
}

void frmProperties::chkAutoDetectNote_Click() {
    EnableApply();
}

void frmProperties::txtPitchMode_Change() {
    EnableApply();
    // The rules need the text and whether an audio file is set. An empty result means the text
    // could not be used.
    const std::optional<PolyphonyEffects> effects =
        PolyphonyRules(txtPitchMode->text(), !txtWaveFile.isEmpty());
    if (!effects) {
        // A text that is no number gives way to the remembered one at once.
        if (HoldVal.isValid()) holdText_ = HoldVal.toString();
        Box(txtPitchMode)->Restore();
        return;
    }
    if (effects->resetGain) sldGain->SetSetting(100);
    Control(QStringLiteral("lblCCBright"))->setEnabled(effects->brightnessEnabled);
    cboCCBright->setEnabled(effects->brightnessEnabled);
    // This works one way: the rules can tick the box, but a later change of the number does not
    // untick it here.
    if (effects->tickAutoDetectNote) chkAutoDetectNote->setChecked(true);
}

void frmProperties::txtPitchMode_KeyPress(int& KeyAscii) {
    if (!nw::KeyPasses(KeyAscii, QStringLiteral("0123456789"))) KeyAscii = 0;
}

void frmProperties::txtPitchMode_LostFocus() {
    if (HoldVal.isValid()) holdText_ = HoldVal.toString();
    // The range is enforced on leaving the box, so a number can pass through out-of-range values
    // while it is being typed.
    Box(txtPitchMode)->ClampToRange();
}

// ---- MIDI sound previews ------------------------------------------------------------------

void frmProperties::tmrMidi_Timer() {
    // The timer and due time are cleared before the handle is checked, so a call with nothing open
    // just cancels any pending end, and a repeated call does no harm.
    tmrMidi_->SetEnabled(false);
    midiDue_.reset();
    if (MidiOutHandle == 0) return;
    // Reset comes before close because it silences notes that are still sounding; afterwards the
    // handle is no longer valid for it.
    MidiResult = MidiOutReset(MidiOutHandle);
    MidiResult = MidiOutClose(MidiOutHandle);
    MidiOutHandle = 0;
}

void frmProperties::PollMidiPreview() {
    if (!midiDue_) return;
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
    // Ending the preview clears midiDue_, so later polls return at once until PlaySound sets a new
    // time.
    if (now >= *midiDue_) tmrMidi_Timer();
}

void frmProperties::PlaySound(int mode, int Index, Long Program) {
    // Ends any earlier preview first, as its handle would otherwise be overwritten below and could
    // no longer be closed.
    tmrMidi_Timer();
    std::int32_t handle = 0;
    MidiResult = MidiOutOpen(handle, static_cast<std::int32_t>(MidiDevice));
    MidiOutHandle = MidiResult == 0 ? handle : 0;
    // This exit is taken only when QuietMidi is 0, so unlike the other ways out it has no flag to
    // clear.
    if (MidiResult != 0 && !QuietMidi) {
        Global::Messages().ShowMessage(Global::MidiOpenErrorText(MidiResult), MessageIcon::Exclamation,
                                       QStringLiteral("Open MIDI"), 97);
        return;
    }

    PreviewRequest request;
    request.mode = mode;
    request.Index = Index;
    request.Program = Program;
    request.TempFilter = TempFilter;
    request.TempMidiPatch = TempMidiPatch;
    request.channelBox = LeadingWhole(txtChannel->text());
    request.drumsMode = optBeatDetect[1]->isChecked();
    request.TempKeyMax = pitchRange.TempKeyMax;
    request.TempKeyMin = pitchRange.TempKeyMin;
    request.keyPosition = cboKey->currentIndex();
    request.minor = optMajorMinor[1]->isChecked();
    // The wizard may not be loaded or may lack its list; wizardProgram then keeps the request's
    // own default.
    if (mode == 6)
        if (auto* wizard = forms::Forms().Get<forms::frmWizard>(); wizard && wizard->cboFilter)
            request.wizardProgram = LeadingWhole(wizard->cboFilter->currentText());
    const std::optional<PreviewPlan> plan = PlanPreview(request);
    if (!plan) {
        // QuietMidi holds for one preview only, so it is cleared here as well as at the normal
        // end.
        QuietMidi = 0;
        return;
    }
    for (const auto& message : PreviewMessages(*plan, PreviewVelocity))
        SendMidiShortMsg(message[0], message[1], message[2]);

    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
    // A negative duration counts as 0. With now at 5000 and a duration of 750, a poll at 5749 does
    // nothing and one at 5750 closes the device.
    midiDue_ = now + std::max<Long>(0, PreviewDuration);
    tmrMidi_->SetEnabled(true);
    QuietMidi = 0;
}

void frmProperties::cmdsndFilter_Click() {
    PlaySound(4, -1);
}

} // namespace project_editor
