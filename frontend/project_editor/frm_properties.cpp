/*
 * Loads the committed project settings into the editor's controls and working copies, and writes
 * them back on Apply. Form_Load fills the window in a fixed order, since some lists depend on
 * values shown earlier, and leaves Apply disabled. ApplyChanges reads the controls and the working
 * copies and stores them in the global settings. OK applies first when Apply is enabled, then
 * unloads; Cancel only unloads. Every unload request passes Form_QueryUnload, which can keep the
 * window, and Form_Unload ends what is still sounding.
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

namespace properties_internal {

// Gives null when the line edit is not a NumericBox.
nw::NumericBox* Box(QLineEdit* box) {
    return qobject_cast<nw::NumericBox*>(box);
}

// Whole numbers are rounded halves to even, within the range of a Long.
std::optional<Long> WholeNumber(std::optional<double> value) {
    // NaN has to be caught here: it fails both range comparisons below and would reach the cast,
    // whose result would be undefined.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const double rounded = std::nearbyint(*value);
    // The range is tested after rounding: 2147483647.4 becomes 2147483647 and passes, while
    // 2147483647.5 becomes 2147483648 and gives no number.
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
    return static_cast<Long>(rounded);
}

Long LeadingWhole(const QString& text) {
    return WholeNumber(Val(text)).value_or(0);
}

} // namespace properties_internal

namespace {

constexpr int kHelpTopic = 33;
const QString kEditProject = QStringLiteral("Edit Project");

// A check box shows the absolute value of a stored switch.
void SetAbs(QCheckBox* box, Long value) {
    box->setChecked(value != 0);
}
// A switch stored as -1 shows as ticked through SetAbs and is stored as 1 once applied.
Long BoxValue(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

// The text a stored number shows in its box: the number pulled into the box's range.
QString BoxText(const char* name, double value) {
    // The text carries at most seven significant digits, and a box without an entry rule shows it
    // unchanged.
    const NumericEntryRule* rule = NumericEntryRuleFor(name);
    const QString text = QString::number(value, 'g', 7);
    return rule ? LeaveText(*rule, text, text) : text;
}

} // namespace

// A checker is created only when none is passed in. ownChecker_ is declared before inspector_, and
// clock_ before tapper_, so each exists when the next one takes a reference to it; keep that order
// in the class.
frmProperties::frmProperties(QWidget* owner, LevelChecker* checker, nw::Clock* clock)
    : forms::Dialog(owner), ownChecker_(checker ? nullptr : std::make_unique<LevelChecker>()),
      inspector_([this](AudioSource source) { RunDecoder(source); }, checker ? *checker : *ownChecker_,
                 [this](const LevelCheck& check) { RunLevelCheck(check); }),
      clock_(clock ? *clock : nw::system_clock()), tapper_(clock_) {
    setObjectName(QStringLiteral("frmProperties"));
    BuildWindow();
    ConnectHandlers();
}

frmProperties::~frmProperties() = default;

QWidget* frmProperties::Control(const QString& name, int index) const {
    return layout_->Find(name, index);
}

void frmProperties::EnableApply() {
    // cmdOK_Click reads the button's enabled state as the sign that changes wait to be committed.
    cmdApply->setEnabled(true);
}

// ---- Opening ---------------------------------------------------------------------

void frmProperties::Form_Load() {
    tabProperties->SetTab(0);
    setWindowTitle(ProjectFile.isEmpty() ? kEditProject
                                         : kEditProject + QStringLiteral(" - ") + FileTitleOf(ProjectFile));
    SettingsApplied = 0;

    // The meter first: the beats fill the "Beats Per Chord:" list.
    txtTimeNum->setText(TimeSignatureNumerator == 0 ? QStringLiteral("Auto")
                                                    : BoxText("txtTimeNum", TimeSignatureNumerator));
    // A ChordRes of 0 is shown as "Auto". A value the list does not hold leaves the current choice
    // alone.
    const QString chordText = ChordRes == 0 ? QStringLiteral("Auto") : QString::number(ChordRes);
    if (const int found = cboChordRes->findText(chordText); found >= 0) cboChordRes->setCurrentIndex(found);
    // The setting is the list position itself; a value outside the list selects position 2.
    cboTimeDenom->setCurrentIndex(TimeSignatureDenominator >= 0 &&
                                          TimeSignatureDenominator < cboTimeDenom->count()
                                      ? static_cast<int>(TimeSignatureDenominator)
                                      : 2);

    // Has to follow the choice of denominator, because the texts of the resolution list are built
    // from it.
    HideControls();

    forms::Filling filling(*this);
    SetAbs(chkTempoDetect, TempoDetect);
    SetAbs(chkAutoTiming, AutoTiming);

    // The audio files; choosing the first one is no change of file.
    lists = FileLists::FromProject(AudioFiles, MidiFiles, NumFiles);
    txtWaveFile = lists.Count() > 0 ? lists.TempAudioFiles[0] : QString();
    PrevWaveFile = txtWaveFile;
    FillList(cboAudioFile, lists.AudioLines(), lists.Count() > 0 ? 0 : -1);
    AudioListIndex = lists.Count() > 0 ? 0 : -1;

    timeRange = TimeRange::Opening(StartPoint, EndPoint, EntireAudio);
    ShowTimeRange();
    stereoGroup_->SetValue(StereoMode >= 0 && StereoMode <= 3 ? static_cast<int>(StereoMode) : 0);
    optStereo_Click(stereoGroup_->Value());

    pitchRange = OpeningRange(KeyMin, KeyMax);
    VirtualSampleRate = 44100;
    TempRefPitch = ReferencePitchForOpening(ReferencePitch);
    // TopNote works from the sample rate and the reference pitch, so both are set before the pitch
    // range is adjusted.
    VirtualSRChange(pitchRange, TopNote(VirtualSampleRate, TempRefPitch));

    TempDataStr.clear();
    CheckTempoStatus();

    AudioReady = 0;
    GetWaveInfo(txtWaveFile);

    // The setting runs from 0 to 100 and the slider from -50 to 50: a stored 50 puts the slider at
    // 0, and ApplyChanges adds the 50 back.
    sldStereoPan->setValue(static_cast<int>(std::clamp<Long>(StereoPan, 0, 100)) - 50);
    txtReferencePitch->setText(TuningTextOnChange(QString::number(CentsFor(TempRefPitch))));
    txtPitchMode->setText(BoxText("txtPitchMode", PitchMode));
    SetAbs(chkPitchBend, PitchBend);
    ShowPitchRange();
    SetAbs(chkAutoDetectNote, AutoDetectNote);
    const TransposeParts transpose = SplitTranspose(Transpose);
    txtOctaves->setText(BoxText("txtOctaves", transpose.octaves));
    txtHalfSteps->setText(BoxText("txtHalfSteps", transpose.halfSteps));

    cboKey->setCurrentIndex(KeyListPosition(KeySignature));
    majorMinorGroup_->SetValue(MajorMinor == 0 ? 0 : 1);
    SetAbs(chkConstrain, Constrain);
    SetAbs(chkTrackTempo, TempoTrack);

    // The stored taps come in only here; the earlier CheckTempoStatus call ran with the tap data
    // cleared.
    TempDataStr = Taps;
    // With no taps stored, a ticked tempo detection is locked, so it cannot be switched off here.
    if (Taps.isEmpty() && chkTempoDetect->isChecked()) chkTempoDetect->setEnabled(false);
    CheckTempoStatus();

    // TempTempo takes the unrounded tempo while the box gets a whole number, 120 for 120.4.
    // ApplyChanges commits TempTempo and not the box's text.
    TempTempo = Tempo;
    txtTempo->setText(BoxText("txtTempo", std::nearbyint(Tempo)));
    txtSpeed->setText(SpeedText(BoxText("txtSpeed", Speed).toDouble()));
    cboRes->setCurrentIndex(ResolutionPosition(Resolution));
    SetTempoGauge();
    SetSpeedGauge();

    if (OutputThreshold > 63) OutputThreshold = 63;
    // These sliders hold the negative of their setting, which is why ApplyChanges negates value()
    // when it reads them back.
    static_cast<nw::NegatedSlider*>(sldInputThreshold)->SetSetting(static_cast<int>(InputThreshold));
    static_cast<nw::NegatedSlider*>(sldOutputThreshold)->SetSetting(static_cast<int>(OutputThreshold));
    sldGain->SetSetting(static_cast<int>(std::clamp<Long>(Gain, 25, 400)));
    SetAbs(chkVelocityOn, VelocityOn);
    SetAbs(chkVelocityOff, VelocityOff);
    SetAbs(chkAGC, Compress);
    cboCCVolume->setCurrentIndex(ControllerListPosition(Controller));

    FillList(cboMidiFile, lists.MidiLines(), lists.Count() > 0 ? 0 : -1);
    txtMidiFile = lists.Count() > 0 ? lists.TempMidiFiles[0] : QString();
    // A project without audio files opens in real time mode, with no line chosen in either list.
    if (lists.Count() == 0) SetRealTimeMode(true);

    txtChannel->setText(QString::number(MidiChan));
    TempMidiPatch = MidiPat;
    TempFilter = Filter;
    TempAutoEnsName = AutoEnsName;
    cboCCBright->setCurrentIndex(ControllerListPosition(Brightness));

    OpenEnsemble();

    // Comes last so that nothing set above leaves the button enabled: a freshly opened window has
    // nothing to apply.
    cmdApply->setEnabled(false);
}

void frmProperties::FillList(QComboBox* list, const QStringList& lines, int chosen) {
    {
        // Signals are blocked while the lines are replaced, so the handlers do not see half-filled
        // lists. Leaving the index at -1 makes the choice below a real change, which signals even
        // when the same line was chosen before. A `chosen` of -1 selects nothing and signals
        // nothing.
        const QSignalBlocker block(list);
        list->clear();
        list->addItems(lines);
        list->setCurrentIndex(-1);
    }
    if (chosen >= 0) list->setCurrentIndex(chosen);
}

// ---- Visibility -------------------------------------------------------------------

void frmProperties::HideControls() {
    for (const auto& [name, shown] : project_editor::HideControls(UserLevel, UsagePlayback, UsageNotate))
        if (QWidget* control = Control(name)) control->setVisible(shown);
    // Refilling the list loses its choice, so the position is kept and chosen again under the new
    // texts.
    const int position = cboRes->currentIndex();
    {
        const QSignalBlocker block(cboRes);
        cboRes->clear();
        cboRes->addItems(
            ResolutionListTexts(UsageNotate, BritishNames, cboTimeDenom->currentText().toDouble()));
        cboRes->setCurrentIndex(-1);
    }
    lblRes->setText(ResolutionLabel(UsageNotate));
    if (position >= 0) cboRes->setCurrentIndex(position);
}

// ---- Apply, OK, Cancel, Help ---------------------------------------------------------

bool frmProperties::ApplyChanges() {
    // Every value first; a number or time the controls cannot give keeps its setting.
    const auto locale = [](const QLineEdit* box) { return WholeNumber(ReadLocaleNumber(box->text())); };
    // An empty optional means the control gave no usable value; the stores below then skip that
    // setting.
    const std::optional<Single> start = timeRange.StartPointForApply();
    const std::optional<Single> end = timeRange.EndPointForApply();
    const std::optional<Single> refPitch = ReferencePitchForApply(TempRefPitch, txtReferencePitch->text());
    const std::optional<Long> pitchMode = locale(txtPitchMode);
    const std::optional<Long> octaves = locale(txtOctaves);
    const std::optional<Long> halfSteps = locale(txtHalfSteps);
    const std::optional<Long> channel = locale(txtChannel);
    const int stereo = stereoGroup_->Value();

    NumFiles = lists.Count();
    // Entry 0 stays empty because the project counts its files from 1: two files are stored as an
    // empty string followed by the two paths. FileLists::FromProject reads them back from entry 1.
    AudioFiles = QStringList{QString()} + lists.TempAudioFiles;
    // Cut to the number of audio files, so no MIDI entry is stored without its partner.
    MidiFiles = QStringList{QString()} + lists.TempMidiFiles.mid(0, lists.Count());
    if (start) StartPoint = *start;
    if (end) EndPoint = *end;
    EntireAudio = timeRange.EntireAudioForApply();
    // A negative value means no option is chosen, and the stored mode stays.
    if (stereo >= 0) StereoMode = stereo;
    StereoPan = sldStereoPan->value() + 50;
    // When the box gives no pitch, the working copy is committed instead.
    ReferencePitch = refPitch.value_or(TempRefPitch);
    BeatDetect = optBeatDetect[0]->isChecked() ? 0 : 1;
    if (pitchMode) PitchMode = *pitchMode;
    PitchBend = BoxValue(chkPitchBend);
    KeyMin = pitchRange.TempKeyMin;
    KeyMax = pitchRange.TempKeyMax;
    AutoDetectNote = BoxValue(chkAutoDetectNote);
    // Both parts are needed for one transposition, so if either is unreadable the old value stays
    // whole.
    if (octaves && halfSteps) Transpose = JoinTranspose(*octaves, *halfSteps);
    KeySignature = KeySignatureFor(cboKey->currentIndex());
    AutoDetectKey = AutoDetectKeyFor(cboKey->currentIndex());
    MajorMinor = optMajorMinor[0]->isChecked() ? 0 : 1;
    Constrain = BoxValue(chkConstrain);
    TempoDetect = BoxValue(chkTempoDetect);
    Taps = TempDataStr;
    Tempo = TempTempo;
    Speed = LeadingWhole(txtSpeed->text());
    // Text without a number, such as "Auto", counts as 0, the same value Form_Load shows as
    // "Auto". ChordRes below works alike.
    TimeSignatureNumerator = LeadingWhole(txtTimeNum->text());
    TimeSignatureDenominator = std::max(0, cboTimeDenom->currentIndex());
    Resolution = ResolutionForPosition(std::max(0, cboRes->currentIndex()));
    ChordRes = LeadingWhole(cboChordRes->currentText());
    TempoTrack = BoxValue(chkTrackTempo);
    AutoTiming = BoxValue(chkAutoTiming);
    InputThreshold = -sldInputThreshold->value();
    OutputThreshold = -sldOutputThreshold->value();
    VelocityOn = BoxValue(chkVelocityOn);
    VelocityOff = BoxValue(chkVelocityOff);
    Controller = ControllerForPosition(std::max(0, cboCCVolume->currentIndex()));
    Compress = BoxValue(chkAGC);
    Gain = sldGain->Setting();
    Brightness = ControllerForPosition(std::max(0, cboCCBright->currentIndex()));
    if (channel) MidiChan = *channel;
    MidiPat = TempMidiPatch;
    // A Chordane project holds no ensemble parts: the instrument the user knows
    // is its one channel and program. An ensemble there would reach the engine
    // with no part active and convert to nothing.
    Filter = NW_EDITION_TUTTORA ? TempFilter : -1;
    Ensemble = txtPatchMap->text();
    MasterFile = TempMasterFile;
    // Read before the ensemble is copied and stored after it, so the copy cannot alter the value
    // that ends up committed.
    const Long autoName = TempAutoEnsName;
    CommittedEnsemble = EditingEnsemble;
    AutoEnsName = autoName;
    return true;
}

// Playback is stopped and a half-typed tempo settled before ApplyChanges runs, since that commits
// the working tempo. SettingsApplied is what later lets Form_QueryUnload ask for a missing audio
// file.
void frmProperties::cmdApply_Click() {
    cmdStop_Click();
    SettleTypedTempo();
    ProjectChanged = -1;
    SettingsApplied = -1;
    if (auto* main = forms::Forms().Get<forms::frmMain>()) main->EnableSave(true);
    ApplyChanges();
    cmdApply->setEnabled(false);
}

// Pending changes are committed before the unload is requested, so they stay applied even if
// Form_QueryUnload keeps the window open.
void frmProperties::cmdOK_Click() {
    cmdStop_Click();
    if (cmdApply->isEnabled()) cmdApply_Click();
    CloseResult = QDialog::Accepted;
    Unload(forms::UnloadMode::Code);
}

// Values committed by an earlier Apply stay; only later changes are dropped.
void frmProperties::cmdCancel_Click() {
    CloseResult = QDialog::Rejected;
    Unload(forms::UnloadMode::Code);
}

void frmProperties::cmdHelp_Click() {
    ShowHelpTopic(kHelpTopic);
}

void frmProperties::tabProperties_Click() {
    // The tab has changed already, so the tap button counts as shown unless
    // the preferences hide it.
    if (cmdTempoTapper->isEnabled() && !cmdTempoTapper->isHidden()) {
        // Set ahead of cmdStop_Click so that the stop already runs with this count.
        TapCount = -2;
        cmdStop_Click();
    }
}

void frmProperties::Form_QueryUnload(bool& Cancel, forms::UnloadMode) {
    // Under the wizard the unload is cancelled and the window only hidden, before the audio
    // question can come up.
    if (WizardMode) {
        Cancel = true;
        hide();
        return;
    }
    // Form_Load clears SettingsApplied, so the question comes only after an Apply in this opening.
    // Cancelling an untouched window closes it without asking. A yes keeps the window open on the
    // first tab with the audio list focused.
    if (!WizardClosing && SettingsApplied && !AudioValid) {
        const nw::MsgAnswer answer = nw::MsgBox(
            QStringLiteral("You must specify a supported audio file before running the converter.  "
                           "Do you want to specify one now?"),
            nw::MsgIcon::Question, nw::MsgButtons::YesNo, kEditProject, 0, this);
        if (answer == nw::MsgAnswer::Yes) {
            tabProperties->SetTab(0);
            cboAudioFile->setFocus();
            Cancel = true;
        }
    }
}

void frmProperties::Form_Unload(bool&) {
    // Called directly instead of waiting for the timer's next tick, so a sounding preview ends
    // with the window.
    tmrMidi_Timer();
    // Leaving the editor drops a running playback and its taps without a word:
    // the user is discarding the window, not ending a tapping.
    ClosePlayback();
}

} // namespace project_editor
