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
#include "toolkit/play_copy_work.h"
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
#include <new>

using namespace Global;
using namespace project_editor::properties_internal;

namespace project_editor {

// ---- Timing ---------------------------------------------------------------------------------

void frmProperties::txtTempo_LostFocus() {
    if (HoldVal.isValid()) holdText_ = HoldVal.toString();
    const std::optional<double> tempo = Box(txtTempo)->ClampToRange();
    if (!tempo) return;
    TempTempo = static_cast<Single>(*tempo);
    SetTempoGauge();
}

namespace {

// The box's text read as a tempo, when it is one within the box's range.
std::optional<double> TempoInRange(QLineEdit* txtTempo) {
    const nw::NumericBox* box = Box(txtTempo);
    const std::optional<double> tempo = box->Number();
    if (!tempo || *tempo < box->Low() || *tempo > box->High()) return std::nullopt;
    return tempo;
}

} // namespace

// A typed tempo is checked when the box is left, on Enter and before Apply
// reads it, not at each keystroke: checked at once, the "1" of "120" would
// become the lowest tempo before the "2" could be typed. A text that already
// is a tempo in range is taken as it stands, so the dial follows the typing
// and a tempo written by code (tapping, the recorder) is the one shown.
void frmProperties::txtTempo_Change() {
    EnableApply();
    const std::optional<double> tempo = TempoInRange(txtTempo);
    if (!tempo) return;
    TempTempo = static_cast<Single>(*tempo);
    SetTempoGauge();
}

void frmProperties::SettleTypedTempo() {
    if (!TempoInRange(txtTempo)) txtTempo_LostFocus();
}

void frmProperties::txtTimeNum_Change() {
    EnableApply();
    const std::optional<double> beats = ReadLocaleNumber(txtTimeNum->text());
    const std::optional<Long> whole = beats ? WholeNumber(beats) : Long{0};
    if (!whole) {
        // No count of beats: the remembered text returns.
        if (HoldVal.isValid()) holdText_ = HoldVal.toString();
        Box(txtTimeNum)->Restore();
        return;
    }
    const ChordResList chords = LoadChordRes(*whole);
    FillList(cboChordRes, chords.items, chords.selected);
    ShowBeatCounter();
}

void frmProperties::ShowBeatCounter() {
    // While tapping BeatCountVal counts the running taps, not the stored ones.
    lblBeatCount->setText(BeatCountVal == 0 ? QString()
                                            : BeatCounterText(BeatCountVal, UsageNotate != 0,
                                                              LeadingWhole(txtTimeNum->text())));
}

void frmProperties::CheckTempoStatus() {
    const TempoStatus status =
        project_editor::CheckTempoStatus(TempDataStr, UsageNotate != 0, LeadingWhole(txtTimeNum->text()));
    BeatCountVal = status.BeatCountVal;
    lblBeatCount->setText(status.counterText);
}

void frmProperties::chkTempoDetect_Click() {
    EnableApply();
    if (!chkTempoDetect->isChecked()) return;
    if (WizardMode) cboRes->setCurrentIndex(0);
    chkEntireRange->setChecked(true);
}
void frmProperties::cboRes_Click() {
    EnableApply();
}

void frmProperties::SetTempoGauge() {
    auto* dial = layout_->Get<nw::GaugeDial>(QStringLiteral("dialTempo"));
    const double tempo = Val(txtTempo->text());
    const auto v =
        static_cast<std::int16_t>(tempo > 235 ? 235 : std::clamp(std::nearbyint(tempo), -32768.0, 32767.0));
    const auto cx = static_cast<std::int16_t>(dial->CenterX());
    const auto cy = static_cast<std::int16_t>(dial->CenterY());
    dial->SetNeedleEnd(GaugeNeedleX(cx, 235, 5, v), GaugeNeedleY(cy, 235, 5, v));
}

void frmProperties::SetSpeedGauge() {
    auto* dial = layout_->Get<nw::GaugeDial>(QStringLiteral("dialSpeed"));
    const double speed = std::nearbyint(Val(txtSpeed->text()));
    const auto cx = static_cast<std::int16_t>(dial->CenterX());
    const auto cy = static_cast<std::int16_t>(dial->CenterY());
    dial->SetNeedleEnd(SpeedNeedleX(cx, speed), SpeedNeedleY(cy, speed));
    EnableApply();
}

// ---- Playback and tempo tapping ---------------------------------------------------------

void frmProperties::ShowTempo() {
    // A tapped tempo keeps its fraction (the Tap Extender's beats and the
    // file's first tempo follow it), but is held to the box's range as a typed one is.
    if (const NumericEntryRule* rule = NumericEntryRuleFor("txtTempo"))
        TempTempo = static_cast<Single>(std::clamp<double>(TempTempo, rule->low, rule->high));
    const QSignalBlocker block(txtTempo);
    txtTempo->setText(QString::number(std::nearbyint(TempTempo)));
    SetTempoGauge();
}

void frmProperties::ClosePlayback() {
    tmrPlayback_->SetEnabled(false);
    if (playback_) playback_->close();
    playback_.reset();
}

bool frmProperties::AudioPlaying() const {
    return playback_ && playback_->is_playing();
}

void frmProperties::cmdPlay_Click() {
    ClosePlayback();
    const QString copy = Global::TempWaveFile();
    const auto warn = [this](const QString& text, const char* title) {
        Global::Messages().ShowMessage(text, MessageIcon::Exclamation, QString::fromLatin1(title), 97);
        ClosePlayback();
    };
    // A decoded file is already there and is never replaced; any other audio
    // file is copied there, unless the copy there is of this file, unchanged.
    if (SourceAudioFile.isEmpty() || AudioReady != -1) {
        QString problem;
        if (!nw::CopyForPlaying(this, txtWaveFile, copy, problem)) {
            warn(QStringLiteral("The audio file \"%1\" cannot be prepared for playing.  %2")
                     .arg(txtWaveFile, problem),
                 "Open");
            return;
        }
    }
    // The audio file is read as it plays, a window at a time, however long it is.
    try {
        playback_ = std::make_unique<nw::audio::Playback>();
    } catch (const std::bad_alloc&) {
        warn(QStringLiteral("There is not enough memory to play the audio file."), "Open");
        return;
    }
    if (playback_->open_wav(-1, copy.toStdString()) != 0) {
        warn(QString::fromStdString(playback_->last_error()), "Open");
        return;
    }
    if (playback_->play() != 0) {
        warn(QString::fromStdString(playback_->last_error()), "Play");
        return;
    }
    tapper_.Start();
    TapCount = tapper_.TapCount;
    tmrPlayback_->SetEnabled(true);
    cmdPlay->setEnabled(false);
    cmdStop->setEnabled(true);
    cmdTempoTapper->setEnabled(true);
    if (!WizardMode) cmdTempoTapper->setFocus();
}

void frmProperties::cmdTempoTapper_Click() {
    const TempoTapper::TapResult result = tapper_.Tap();
    TapCount = tapper_.TapCount;
    switch (result) {
    case TempoTapper::TapResult::FirstTap:
        BeatCountVal = tapper_.BeatCountVal;
        lblBeatCount->setText(FirstTapCounterText(UsageNotate != 0));
        break;
    case TempoTapper::TapResult::Counted:
        BeatCountVal = tapper_.BeatCountVal;
        lblBeatCount->setText(
            BeatCounterText(BeatCountVal, UsageNotate != 0, LeadingWhole(txtTimeNum->text())));
        if (tapper_.tempoChanged) {
            TempTempo = tapper_.TempTempo;
            ShowTempo();
        }
        break;
    case TempoTapper::TapResult::WaitedTooLong:
        cmdStop_Click();
        break;
    case TempoTapper::TapResult::SameMoment:
    case TempoTapper::TapResult::NotPlaying:
        break;
    }
}

void frmProperties::cmdStop_Click() {
    if (!cmdStop->isEnabled()) return;
    ClosePlayback();
    // A tab change marks the tapping cancelled through the public TapCount.
    if (TapCount == -2) tapper_.Cancel();
    const TempoTapper::StopResult result = tapper_.Stop();
    TapCount = tapper_.TapCount;
    // The buttons first: the Tap Extender below is modal, and playback has ended.
    cmdStop->setEnabled(false);
    cmdTempoTapper->setEnabled(false);
    cmdPlay->setEnabled(true);
    if (const auto message = TempoTapper::StopMessage(result)) {
        Show(*message);
    } else if (result == TempoTapper::StopResult::Accepted) {
        TempTempo = tapper_.TempTempo;
        ShowTempo();
        TempDataStr = tapper_.NewTapData;
        chkEntireRange->setChecked(false);
        chkTempoDetect->setEnabled(true);
        chkTempoDetect->setChecked(false);
        chkAutoTiming->setChecked(false);
        timeRange.ExactStartPoint = tapper_.FirstTapOffset;
        if (!WizardMode) {
            ExtendStart = 0;
            ExtendEnd = 0;
            if (forms::Forms().Bound<forms::frmTapper>()) {
                forms::Forms().Show<forms::frmTapper>(this);
                forms::Forms().Release<forms::frmTapper>();
            }
            raise();
            ExtendTaps();
        }
    }
    CheckTempoStatus();
    cmdApply->setEnabled(true);
}

void frmProperties::ExtendTaps() {
    tapper_.BeatCountVal = BeatCountVal;
    tapper_.ExtendTaps(ExtendStart != 0, ExtendEnd != 0, Wave().ExactDuration,
                       LeadingWhole(txtTimeNum->text()), TempDataStr, timeRange);
    TapCount = tapper_.TapCount;
    ExactEndPoint = timeRange.ExactEndPoint;
    ShowTimeRange();
    CheckTempoStatus();
}

void frmProperties::MMControl_Done(int) {
    if (WizardMode) {
        if (auto* wizard = forms::Forms().Get<forms::frmWizard>()) wizard->cmdStop_Click();
        return;
    }
    cmdStop_Click();
}

void frmProperties::PollPlayback() {
    if (!playback_ || playback_->is_playing()) return;
    if (playback_->failed()) {
        // The audio file could no longer be read (or the device failed):
        // playing ends there, and the user hears why.
        tmrPlayback_->SetEnabled(false);
        const QString failure = AsSentence(QString::fromStdString(playback_->last_error()));
        playFailure_.Remember(Global::TempWaveFile(), failure);
        Global::Messages().ShowMessage(failure, MessageIcon::Exclamation, QStringLiteral("Play"), 97);
    } else if (const QString again = playFailure_.Again(Global::TempWaveFile()); !again.isEmpty()) {
        // The file still ends where it could not be read before: it is said again.
        tmrPlayback_->SetEnabled(false);
        Global::Messages().ShowMessage(again, MessageIcon::Exclamation, QStringLiteral("Play"), 97);
    }
    MMControl_Done(1);
}

} // namespace project_editor
