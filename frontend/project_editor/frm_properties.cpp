#include "project_editor/frm_properties.h"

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
using nw::ControlKind;
using nw::ControlRow;

namespace project_editor {

namespace {

nw::NumericBox* Box(QLineEdit* box) {
    return qobject_cast<nw::NumericBox*>(box);
}

constexpr int kWidth = 7230;
constexpr int kHeight = 6420;
constexpr int kHelpTopic = 33;
const QString kEditProject = QStringLiteral("Edit Project");
const QString kExampleEnsemble = QStringLiteral("Example - Piano and Organ");

using K = ControlKind;

// Pages are measured from their corner below the tab strip.
const ControlRow kRows[] = {
    {K::TabControl, "tabProperties", "&Audio|&Pitch|&Timing|&Dynamics|&MIDI", 120, 120, 6990, 5520},
    {K::Button, "cmdHelp", "&Help", 120, 5820, 1125, 375},
    {K::Button, "cmdOK", "&OK", 3480, 5820, 1125, 375},
    {K::Button, "cmdCancel", "&Cancel", 4710, 5820, 1125, 375},
    {K::Button, "cmdApply", "&Apply", 5940, 5820, 1125, 375},

    // ---- Audio ----
    {K::Frame, "fraAudioFile", "Audio File(s)", 120, 120, 6690, 1260, "tabProperties(0)"},
    {K::EditCombo, "cboAudioFile", "", 180, 330, 6330, 345, "fraAudioFile"},
    {K::Button, "cmdRecord", "&Record...", 180, 780, 1215, 375, "fraAudioFile"},
    {K::Button, "cmdCD", "&From CD...", 1485, 780, 1215, 375, "fraAudioFile"},
    {K::Button, "cmdWaveBrowse", "&Browse...", 3990, 780, 1215, 375, "fraAudioFile"},
    {K::Button, "cmdWaveEdit", "Ed&it...", 5295, 780, 1215, 375, "fraAudioFile"},
    {K::Frame, "fraTimeRange", "Time Range", 120, 1500, 6690, 1560, "tabProperties(0)"},
    {K::CheckBox, "chkEntireRange", "&Entire Range", 240, 330, 2400, 300, "fraTimeRange"},
    {K::Label, "lblStartPoint", "Start:", 240, 780, 600, 270, "fraTimeRange"},
    {K::TimeBox, "txtStartPoint", "00:00:00", 900, 735, 1200, 345, "fraTimeRange"},
    {K::UpDown, "spnStartPoint", "", 2100, 735, 255, 345, "fraTimeRange"},
    {K::Label, "lblEndPoint", "End:", 4110, 780, 600, 270, "fraTimeRange"},
    {K::TimeBox, "txtEndPoint", "01:00:00", 4770, 735, 1200, 345, "fraTimeRange"},
    {K::UpDown, "spnEndPoint", "", 5970, 735, 255, 345, "fraTimeRange"},
    {K::RangeSlider, "sldTimeRange", "", 240, 1140, 6210, 330, "fraTimeRange"},
    {K::Frame, "fraStereo", "Stereo", 120, 3180, 4680, 1560, "tabProperties(0)"},
    {K::Option, "optStereo(0)", "Mix", 240, 330, 900, 300, "fraStereo"},
    {K::Option, "optStereo(1)", "Split", 1200, 330, 1020, 300, "fraStereo"},
    {K::Option, "optStereo(2)", "Isolate", 2280, 330, 1140, 300, "fraStereo"},
    {K::Option, "optStereo(3)", "Remove", 3480, 330, 1140, 300, "fraStereo"},
    {K::Label, "lblLeft", "Left", 240, 900, 525, 270, "fraStereo"},
    {K::Slider, "sldStereoPan", "", 780, 840, 2640, 390, "fraStereo"},
    {K::Label, "lblRight", "Right", 3480, 900, 630, 270, "fraStereo"},
    {K::Button, "cmdStereoPanZero", "Z", 4170, 840, 345, 345, "fraStereo"},
    {K::Label, "lblReferencePitch", "Tuning (cents):", 4980, 3330, 1800, 270, "tabProperties(0)"},
    {K::NumericBox, "txtReferencePitch", "", 4980, 3660, 870, 345, "tabProperties(0)"},
    {K::UpDown, "spnReferencePitch", "", 5850, 3660, 255, 345, "tabProperties(0)"},

    // ---- Pitch ----
    {K::Option, "optBeatDetect(0)", "Pol&yphony:", 240, 195, 1380, 300, "tabProperties(1)"},
    {K::NumericBox, "txtPitchMode", "", 1650, 165, 600, 345, "tabProperties(1)"},
    {K::UpDown, "spnPitchMode", "", 2250, 165, 255, 345, "tabProperties(1)"},
    {K::Option, "optBeatDetect(1)", "&Drums only", 3000, 195, 1800, 300, "tabProperties(1)"},
    {K::Frame, "fraNoteRange", "Master Pitch Range", 120, 660, 3330, 2280, "tabProperties(1)"},
    {K::Label, "lblKeyMax", "Hi&gh:", 240, 390, 720, 270, "fraNoteRange"},
    {K::TextBox, "txtKeyMax", "", 990, 345, 720, 345, "fraNoteRange"},
    {K::UpDown, "spnKeyMax", "", 1710, 345, 255, 345, "fraNoteRange"},
    {K::PictureButton, "cmdsndKeyMax", "\u266A", 2040, 345, 375, 345, "fraNoteRange"},
    {K::CheckBox, "chkAutoDetectNote", "Auto Detect", 240, 1770, 1500, 300, "fraNoteRange"},
    {K::Label, "lblKeyMin", "Lo&w:", 240, 840, 720, 270, "fraNoteRange"},
    {K::TextBox, "txtKeyMin", "", 990, 795, 720, 345, "fraNoteRange"},
    {K::UpDown, "spnKeyMin", "", 1710, 795, 255, 345, "fraNoteRange"},
    {K::PictureButton, "cmdsndKeyMin", "\u266A", 2040, 795, 375, 345, "fraNoteRange"},
    {K::RangeSlider, "sldNoteRange", "", 240, 1290, 2880, 330, "fraNoteRange"},
    {K::Label, "lblMiddleC", "C5 = Middle C", 1860, 1785, 1380, 270, "fraNoteRange"},
    {K::Frame, "fraTranspose", "Transpose", 3570, 660, 3240, 1380, "tabProperties(1)"},
    {K::Label, "lblOctaves", "Octa&ves:", 240, 390, 1260, 270, "fraTranspose"},
    {K::NumericBox, "txtOctaves", "", 1530, 345, 630, 345, "fraTranspose"},
    {K::UpDown, "spnOctaves", "", 2160, 345, 255, 345, "fraTranspose"},
    {K::Label, "lblHalfSteps", "Half &Steps:", 240, 840, 1260, 270, "fraTranspose"},
    {K::NumericBox, "txtHalfSteps", "", 1530, 795, 630, 345, "fraTranspose"},
    {K::UpDown, "spnHalfSteps", "", 2160, 795, 255, 345, "fraTranspose"},
    {K::CheckBox, "chkPitchBend", "Track Pitch Bend", 3690, 2250, 3000, 300, "tabProperties(1)"},
    {K::Frame, "fraKey", "Key", 120, 3060, 6690, 1200, "tabProperties(1)"},
    {K::ComboBox, "cboKey", "", 240, 330, 4260, 345, "fraKey"},
    {K::Option, "optMajorMinor(0)", "Ma&jor", 4620, 360, 960, 300, "fraKey"},
    {K::Option, "optMajorMinor(1)", "Mino&r", 5580, 360, 1020, 300, "fraKey"},
    {K::CheckBox, "chkConstrain", "Constrain to &Key", 240, 795, 2400, 300, "fraKey"},
    {K::PictureButton, "cmdsndKey", "\u266A", 4140, 765, 375, 345, "fraKey"},
    {K::Label, "lblCCBright", "Assign Brightness to:", 240, 4500, 2100, 270, "tabProperties(1)"},
    {K::ComboBox, "cboCCBright", "", 2400, 4455, 2760, 345, "tabProperties(1)"},

    // ---- Timing ----
    {K::Frame, "fraTempo", "Track Tempo", 120, 120, 3330, 2820, "tabProperties(2)"},
    {K::CheckBox, "chkTempoDetect", "Auto Detect", 240, 450, 1440, 300, "fraTempo"},
    {K::Label, "lblTempo", "T&empo:", 240, 1020, 810, 270, "fraTempo"},
    {K::NumericBox, "txtTempo", "", 1050, 975, 690, 345, "fraTempo"},
    {K::Dial, "dialTempo", "", 1800, 120, 1440, 1680, "fraTempo"},
    {K::Button, "cmdPlay", "P&lay", 240, 1860, 945, 375, "fraTempo"},
    {K::Button, "cmdTempoTapper", "Tap", 1260, 1860, 945, 375, "fraTempo"},
    {K::Button, "cmdStop", "&Stop", 2280, 1860, 945, 375, "fraTempo"},
    {K::Label, "lblBeatCount", "", 240, 2400, 2985, 270, "fraTempo"},
    {K::Panel, "fraSpeed", "", 3570, 120, 3240, 1680, "tabProperties(2)"},
    {K::Label, "lblSpeed", "Speed:", 120, 120, 780, 270, "fraSpeed"},
    {K::NumericBox, "txtSpeed", "", 900, 75, 780, 345, "fraSpeed"},
    {K::UpDown, "spnSpeed", "", 1680, 75, 255, 345, "fraSpeed"},
    {K::Button, "cmdSpeedZero", "Z", 2760, 75, 345, 345, "fraSpeed"},
    {K::Label, "lblSpeedSlower", "Slower", 120, 1110, 780, 270, "fraSpeed"},
    {K::Dial, "dialSpeed", "", 960, 420, 1320, 1260, "fraSpeed"},
    {K::Label, "lblSpeedFaster", "Faster", 2400, 1110, 780, 270, "fraSpeed"},
    {K::Frame, "fraMeter", "Meter", 3570, 1800, 3240, 1260, "tabProperties(2)"},
    {K::Label, "lblTimeNum", "&Beats:", 240, 390, 1260, 270, "fraMeter"},
    {K::NumericBox, "txtTimeNum", "", 1560, 345, 720, 345, "fraMeter"},
    {K::UpDown, "spnTimeNum", "", 2280, 345, 255, 345, "fraMeter"},
    {K::Label, "lblTimeDenom", "Beat &Value:", 240, 840, 1260, 270, "fraMeter"},
    {K::ComboBox, "cboTimeDenom", "1|2|4|8|16|32", 1560, 795, 900, 345, "fraMeter"},
    {K::Label, "lblRes", "Timing Resolution:", 240, 3240, 2040, 270, "tabProperties(2)"},
    {K::ComboBox, "cboRes", "", 2340, 3195, 3600, 345, "tabProperties(2)"},
    {K::Label, "lblChordRes", "Beats Per Chord:", 240, 3720, 2040, 270, "tabProperties(2)"},
    {K::ComboBox, "cboChordRes", "", 2340, 3675, 1200, 345, "tabProperties(2)"},
    {K::CheckBox, "chkTrackTempo", "Write Tempo Changes", 240, 4260, 3000, 300, "tabProperties(2)"},
    {K::CheckBox, "chkAutoTiming", "Easy Timing", 3570, 4260, 3000, 300, "tabProperties(2)"},

    // ---- Dynamics ----
    {K::Frame, "fraThreshold", "Threshold", 120, 120, 2520, 3720, "tabProperties(3)"},
    {K::Label, "lblInputThreshold", "Audio", 240, 330, 900, 270, "fraThreshold"},
    {K::Label, "lblOutputThreshold", "MIDI", 1380, 330, 900, 270, "fraThreshold"},
    {K::NegatedSlider, "sldInputThreshold", "", 360, 660, 450, 2640, "fraThreshold"},
    {K::NegatedSlider, "sldOutputThreshold", "", 1500, 660, 450, 2640, "fraThreshold"},
    {K::Label, "lblHigh", "High", 840, 690, 600, 270, "fraThreshold"},
    {K::Label, "lblLow", "Low", 840, 3000, 600, 270, "fraThreshold"},
    {K::Frame, "fraDetect", "Track Input Volume", 2760, 120, 4050, 1620, "tabProperties(3)"},
    {K::CheckBox, "chkVelocityOn", "Note O&n", 240, 330, 1560, 300, "fraDetect"},
    {K::CheckBox, "chkVelocityOff", "Note O&ff", 2040, 330, 1560, 300, "fraDetect"},
    {K::Label, "lblCCVolume", "Assign Volume Changes to:", 240, 780, 3600, 270, "fraDetect"},
    {K::ComboBox, "cboCCVolume", "", 240, 1095, 3570, 345, "fraDetect"},
    {K::CheckBox, "chkAGC", "Compress", 2880, 1980, 1500, 300, "tabProperties(3)"},
    {K::Label, "lblVolume", "Output Volume", 4560, 1980, 2040, 270, "tabProperties(3)"},
    {K::NegatedSlider, "sldGain", "", 4620, 2340, 450, 2400, "tabProperties(3)"},
    {K::Label, "lblBoost", "Boost", 5160, 2370, 1140, 270, "tabProperties(3)"},
    {K::Label, "lblNoChange", "No Change", 5160, 3405, 1140, 270, "tabProperties(3)"},
    {K::Button, "cmdGainZero", "Z", 6330, 3375, 315, 345, "tabProperties(3)"},
    {K::Label, "lblCut", "Cut", 5160, 4440, 1140, 270, "tabProperties(3)"},
    {K::Label, "lblBlank", "This panel blank in basic mode.", 120, 2280, 6690, 270, "tabProperties(3)"},

    // ---- MIDI ----
    {K::Frame, "fraMidiFile", "MIDI File", 120, 120, 6690, 1260, "tabProperties(4)"},
    {K::ComboBox, "cboMidiFile", "", 180, 330, 6330, 345, "fraMidiFile"},
    {K::Button, "cmdMidiBrowse", "B&rowse...", 3990, 780, 1215, 375, "fraMidiFile"},
    {K::Button, "cmdMidiEdit", "Ed&it...", 5295, 780, 1215, 375, "fraMidiFile"},
    {K::Frame, "fraFilter", "Instruments in Original Audio", 120, 1500, 6690, 3300, "tabProperties(4)"},
    {K::Option, "optFilter(1)", "I know what instruments comprise the original audio", 240, 330, 6300, 300,
     "fraFilter"},
    {K::Label, "lblPatchMap", "Ensemble Name:", 480, 825, 1920, 270, "fraFilter"},
    {K::TextBox, "txtPatchMap", "", 2460, 780, 3000, 345, "fraFilter"},
    {K::Button, "cmdPatchMapBrowse", "Bro&wse...", 5520, 765, 1050, 375, "fraFilter"},
    {K::Button, "cmdPatchMapEdit", "Edit E&nsemble...", 2460, 1260, 2040, 375, "fraFilter"},
    {K::Button, "cmdDrumKitEdit", "Edit Drum &Kit...", 2460, 1260, 2040, 375, "fraFilter"},
    {K::Option, "optFilter(0)", "I DO NOT know what instruments comprise the original audio", 240, 1920, 6300,
     300, "fraFilter"},
    {K::Label, "lblMidiPatch", "Assign to Patch:", 480, 2445, 1920, 270, "fraFilter"},
    {K::ComboBox, "cboMidiPatch", "", 2460, 2400, 3000, 345, "fraFilter"},
    {K::Button, "cmdsndFilter", "&Listen", 5520, 2385, 1050, 375, "fraFilter"},
    {K::Label, "lblChannel", "Assign to Channel:", 480, 2925, 1920, 270, "fraFilter"},
    {K::TextBox, "txtChannel", "1", 2460, 2880, 600, 345, "fraFilter"},
    {K::UpDown, "spnChannel", "", 3060, 2880, 255, 345, "fraFilter"},
};

// A check box shows the absolute value of a stored switch.
void SetAbs(QCheckBox* box, Long value) {
    box->setChecked(value != 0);
}
Long BoxValue(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

// Whole numbers are rounded halves to even, within the range of a Long.
std::optional<Long> WholeNumber(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const double rounded = std::nearbyint(*value);
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
    return static_cast<Long>(rounded);
}

Long LeadingWhole(const QString& text) {
    return WholeNumber(Val(text)).value_or(0);
}

// The text a stored number shows in its box: the number pulled into the box's range.
QString BoxText(const char* name, double value) {
    const NumericEntryRule* rule = NumericEntryRuleFor(name);
    const QString text = QString::number(value, 'g', 7);
    return rule ? LeaveText(*rule, text, text) : text;
}

// Every line of the program folder's drum list, in file order, whole.
QStringList PercussionLines() {
    QFile file(ExePath + QStringLiteral("percussion.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QString& line : Ensembles::DataFileLines(file.readAll()))
        if (!line.trimmed().isEmpty()) lines.append(line);
    return lines;
}

constexpr int kDefaultDrumItem = 11; // the twelfth drum of the list
const QString kProjectEditor = QStringLiteral("Project Editor");
const QString kScoreBuilder = QStringLiteral("Score Builder");

} // namespace

frmProperties::frmProperties(QWidget* owner, LevelChecker* checker, nw::Clock* clock)
    : forms::Dialog(owner), ownChecker_(checker ? nullptr : std::make_unique<LevelChecker>()),
      inspector_([this](AudioSource source) { RunDecoder(source); }, checker ? *checker : *ownChecker_),
      clock_(clock ? *clock : nw::system_clock()), tapper_(clock_) {
    setObjectName(QStringLiteral("frmProperties"));
    BuildWindow();
    ConnectHandlers();
}

frmProperties::~frmProperties() = default;

QWidget* frmProperties::Control(const QString& name, int index) const {
    return layout_->Find(name, index);
}

void frmProperties::BuildWindow() {
    setFixedSize(nw::Twips(kWidth), nw::Twips(kHeight));
    layout_ = std::make_unique<nw::FormLayout>(this, kRows);
    const nw::FormLayout& l = *layout_;

    tabProperties = l.Get<nw::TabControl>(QStringLiteral("tabProperties"));
    cmdHelp = l.Get<QPushButton>(QStringLiteral("cmdHelp"));
    cmdOK = l.Get<QPushButton>(QStringLiteral("cmdOK"));
    cmdCancel = l.Get<QPushButton>(QStringLiteral("cmdCancel"));
    cmdApply = l.Get<QPushButton>(QStringLiteral("cmdApply"));

    cboAudioFile = l.Get<QComboBox>(QStringLiteral("cboAudioFile"));
    cboAudioFile->setInsertPolicy(QComboBox::NoInsert);
    cmdRecord = l.Get<QPushButton>(QStringLiteral("cmdRecord"));
    cmdCD = l.Get<QPushButton>(QStringLiteral("cmdCD"));
    cmdWaveBrowse = l.Get<QPushButton>(QStringLiteral("cmdWaveBrowse"));
    cmdWaveEdit = l.Get<QPushButton>(QStringLiteral("cmdWaveEdit"));
    fraTimeRange = l.Get<QGroupBox>(QStringLiteral("fraTimeRange"));
    chkEntireRange = l.Get<QCheckBox>(QStringLiteral("chkEntireRange"));
    txtStart = l.Get<nw::TimeBox>(QStringLiteral("txtStartPoint"));
    txtEnd = l.Get<nw::TimeBox>(QStringLiteral("txtEndPoint"));
    txtStartPoint = txtStart;
    txtEndPoint = txtEnd;
    spnStartPoint = l.Get<nw::UpDown>(QStringLiteral("spnStartPoint"));
    spnEndPoint = l.Get<nw::UpDown>(QStringLiteral("spnEndPoint"));
    sldTimeRange = l.Get<nw::RangeSlider>(QStringLiteral("sldTimeRange"));
    // Seconds: the arrow keys move one, Page Up and Page Down a minute.
    sldTimeRange->setSingleStep(1);
    sldTimeRange->setPageStep(60);
    sldTimeRange->setTickInterval(60);
    fraStereo = l.Get<QGroupBox>(QStringLiteral("fraStereo"));
    sldStereoPan = l.Get<QSlider>(QStringLiteral("sldStereoPan"));
    sldStereoPan->setRange(-50, 50);
    sldStereoPan->setTickPosition(QSlider::TicksBelow);
    sldStereoPan->setTickInterval(10);
    cmdStereoPanZero = l.Get<QPushButton>(QStringLiteral("cmdStereoPanZero"));
    cmdStereoPanZero->setToolTip(QStringLiteral("Center Stereo Balance"));
    lblLeft = l.Get<QLabel>(QStringLiteral("lblLeft"));
    lblRight = l.Get<QLabel>(QStringLiteral("lblRight"));
    txtReferencePitch = l.Get<nw::NumericBox>(QStringLiteral("txtReferencePitch"));

    txtPitchMode = l.Get<nw::NumericBox>(QStringLiteral("txtPitchMode"));
    txtKeyMax = l.Get<QLineEdit>(QStringLiteral("txtKeyMax"));
    txtKeyMin = l.Get<QLineEdit>(QStringLiteral("txtKeyMin"));
    chkAutoDetectNote = l.Get<QCheckBox>(QStringLiteral("chkAutoDetectNote"));
    txtOctaves = l.Get<nw::NumericBox>(QStringLiteral("txtOctaves"));
    txtHalfSteps = l.Get<nw::NumericBox>(QStringLiteral("txtHalfSteps"));
    chkPitchBend = l.Get<QCheckBox>(QStringLiteral("chkPitchBend"));
    cboKey = l.Get<QComboBox>(QStringLiteral("cboKey"));
    chkConstrain = l.Get<QCheckBox>(QStringLiteral("chkConstrain"));
    cboCCBright = l.Get<QComboBox>(QStringLiteral("cboCCBright"));

    chkTempoDetect = l.Get<QCheckBox>(QStringLiteral("chkTempoDetect"));
    txtTempo = l.Get<nw::NumericBox>(QStringLiteral("txtTempo"));
    cmdPlay = l.Get<QPushButton>(QStringLiteral("cmdPlay"));
    cmdTempoTapper = l.Get<QPushButton>(QStringLiteral("cmdTempoTapper"));
    cmdStop = l.Get<QPushButton>(QStringLiteral("cmdStop"));
    lblBeatCount = l.Get<QLabel>(QStringLiteral("lblBeatCount"));
    txtSpeed = l.Get<nw::NumericBox>(QStringLiteral("txtSpeed"));
    txtTimeNum = l.Get<nw::NumericBox>(QStringLiteral("txtTimeNum"));
    cboTimeDenom = l.Get<QComboBox>(QStringLiteral("cboTimeDenom"));
    lblRes = l.Get<QLabel>(QStringLiteral("lblRes"));
    cboRes = l.Get<QComboBox>(QStringLiteral("cboRes"));
    cboChordRes = l.Get<QComboBox>(QStringLiteral("cboChordRes"));
    chkTrackTempo = l.Get<QCheckBox>(QStringLiteral("chkTrackTempo"));
    chkAutoTiming = l.Get<QCheckBox>(QStringLiteral("chkAutoTiming"));

    auto* input = l.Get<nw::NegatedSlider>(QStringLiteral("sldInputThreshold"));
    input->SetSettingRange(1, 32767);
    input->setSingleStep(1);
    input->setPageStep(256);
    sldInputThreshold = input;
    auto* output = l.Get<nw::NegatedSlider>(QStringLiteral("sldOutputThreshold"));
    output->SetSettingRange(1, 63);
    output->setPageStep(1);
    output->setTickPosition(QSlider::TicksBothSides);
    output->setTickInterval(8);
    sldOutputThreshold = output;
    chkVelocityOn = l.Get<QCheckBox>(QStringLiteral("chkVelocityOn"));
    chkVelocityOff = l.Get<QCheckBox>(QStringLiteral("chkVelocityOff"));
    cboCCVolume = l.Get<QComboBox>(QStringLiteral("cboCCVolume"));
    chkAGC = l.Get<QCheckBox>(QStringLiteral("chkAGC"));
    sldGain = l.Get<nw::NegatedSlider>(QStringLiteral("sldGain"));
    sldGain->SetSettingRange(25, 400);
    sldGain->setPageStep(5);
    sldGain->setTickPosition(QSlider::TicksBothSides);
    sldGain->setTickInterval(25);
    cmdGainZero = l.Get<QPushButton>(QStringLiteral("cmdGainZero"));
    cmdGainZero->setToolTip(QStringLiteral("Zero Out Volume Change"));
    l.Get<QLabel>(QStringLiteral("lblBlank"))->setAlignment(Qt::AlignCenter);

    cboMidiFile = l.Get<QComboBox>(QStringLiteral("cboMidiFile"));
    cmdMidiBrowse = l.Get<QPushButton>(QStringLiteral("cmdMidiBrowse"));
    cmdMidiEdit = l.Get<QPushButton>(QStringLiteral("cmdMidiEdit"));
    lblMidiPatch = l.Get<QLabel>(QStringLiteral("lblMidiPatch"));
    cboMidiPatch = l.Get<QComboBox>(QStringLiteral("cboMidiPatch"));
    fraFilter = l.Get<QGroupBox>(QStringLiteral("fraFilter"));
    lblChannel = l.Get<QLabel>(QStringLiteral("lblChannel"));
    txtChannel = l.Get<QLineEdit>(QStringLiteral("txtChannel"));
    txtChannel->setMaxLength(2);
    txtChannel->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), txtChannel));
    spnChannel = l.Get<nw::UpDown>(QStringLiteral("spnChannel"));
    // The channel is set by code (the opening, the drums switch, the Score
    // Builder allocation); the user chooses instruments, not channels. A
    // project of one part shows the one channel it will be converted on.
    for (QWidget* control : std::initializer_list<QWidget*>{lblChannel, txtChannel, spnChannel})
        control->setVisible(!NW_EDITION_TUTTORA);
    cmdsndFilter = l.Get<QPushButton>(QStringLiteral("cmdsndFilter"));
    cmdsndFilter->setToolTip(QStringLiteral("Play MIDI Patch"));
    lblPatchMap = l.Get<QLabel>(QStringLiteral("lblPatchMap"));
    txtPatchMap = l.Get<QLineEdit>(QStringLiteral("txtPatchMap"));
    txtPatchMap->setReadOnly(true);
    cmdPatchMapBrowse = l.Get<QPushButton>(QStringLiteral("cmdPatchMapBrowse"));
    cmdPatchMapEdit = l.Get<QPushButton>(QStringLiteral("cmdPatchMapEdit"));
    cmdDrumKitEdit = l.Get<QPushButton>(QStringLiteral("cmdDrumKitEdit"));
    cmdPatchMapEdit->setToolTip(QStringLiteral("Edit Ensemble"));
    cmdDrumKitEdit->setToolTip(QStringLiteral("Edit Drum Kit"));
    cmdDrumKitEdit->setVisible(false);

    const auto group = [&](std::unique_ptr<nw::OptionGroup>& into, const QString& name, auto& array) {
        into = std::make_unique<nw::OptionGroup>();
        const auto options = l.Array<QRadioButton>(name);
        for (size_t i = 0; i < array.size(); ++i) {
            array[i] = options.At(static_cast<int>(i));
            into->Set(static_cast<int>(i), array[i]);
        }
    };
    group(stereoGroup_, QStringLiteral("optStereo"), optStereo);
    group(beatDetectGroup_, QStringLiteral("optBeatDetect"), optBeatDetect);
    group(majorMinorGroup_, QStringLiteral("optMajorMinor"), optMajorMinor);
    group(filterGroup_, QStringLiteral("optFilter"), optFilter);
    ShowInstrumentTexts(false);

    for (const QString& text : KeyListTexts)
        cboKey->addItem(text);
    for (QComboBox* list : {cboCCVolume, cboCCBright})
        for (const QString& text : ControllerListTexts)
            list->addItem(text);

    ConfigureNumericBox(Box(txtTempo), "txtTempo");
    ConfigureNumericBox(txtSpeed, "txtSpeed");
    ConfigureNumericBox(qobject_cast<nw::NumericBox*>(txtTimeNum), "txtTimeNum");
    ConfigureNumericBox(qobject_cast<nw::NumericBox*>(txtPitchMode), "txtPitchMode");
    ConfigureNumericBox(txtReferencePitch, "txtReferencePitch");
    ConfigureNumericBox(txtOctaves, "txtOctaves");
    ConfigureNumericBox(txtHalfSteps, "txtHalfSteps");

    // The controller lists and their labels become visible in HideControls.
    for (const char* name : {"lblCCVolume", "cboCCVolume", "lblCCBright", "cboCCBright", "lblBlank"})
        Control(QString::fromLatin1(name))->setVisible(false);
    // Tapping and its Stop button work only while the audio plays.
    cmdTempoTapper->setEnabled(false);
    cmdStop->setEnabled(false);
    cmdPlay->setEnabled(false);
    cmdPlay->setToolTip(QStringLiteral("Start playing the audio file"));
    cmdTempoTapper->setToolTip(QStringLiteral("Tap in the Tempo here or with the space bar"));
    cmdStop->setToolTip(QStringLiteral("Stop playing the audio file"));
    lblBeatCount->setToolTip(QStringLiteral("Counter Display"));
    lblBeatCount->setAlignment(Qt::AlignCenter);
    lblBeatCount->setAutoFillBackground(true);
    lblBeatCount->setStyleSheet(QStringLiteral("QLabel { background-color: black; color: #00ff00; }"));

    // The up-down buttons of the numeric boxes write their box.
    const auto buddy = [&](const char* spin, QLineEdit* box, int low, int high, int step) {
        auto* upDown = l.Get<nw::UpDown>(QString::fromLatin1(spin));
        upDown->SetRange(low, high);
        upDown->SetIncrement(step);
        upDown->SetBuddy(box);
    };
    buddy("spnPitchMode", txtPitchMode, 1, 128, 1);
    buddy("spnReferencePitch", txtReferencePitch, -50, 50, 1);
    buddy("spnOctaves", txtOctaves, -10, 10, 1);
    buddy("spnHalfSteps", txtHalfSteps, -11, 11, 1);
    buddy("spnTimeNum", txtTimeNum, 0, 99, 1);

    auto* noteRange = l.Get<nw::RangeSlider>(QStringLiteral("sldNoteRange"));
    noteRange->setRange(-127, 0);
    noteRange->setSingleStep(1);
    noteRange->setPageStep(12);
    noteRange->setTickInterval(12);
    // The slider lies across the frame: the higher notes to the right, as on a keyboard.
    noteRange->setInvertedAppearance(true);
    noteRange->setInvertedControls(true);
    for (const auto& [name, tip] :
         {std::pair{"cmdsndKeyMax", "Play High Note"}, std::pair{"cmdsndKeyMin", "Play Low Note"},
          std::pair{"cmdsndKey", "Play Tonic Chord"}}) {
        auto* button = qobject_cast<QToolButton*>(Control(QString::fromLatin1(name)));
        button->setToolTip(QString::fromLatin1(tip));
        // The note sign is the button's face.
        button->setText(QStringLiteral("\u266A"));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    Control(QStringLiteral("cmdSpeedZero"))->setToolTip(QStringLiteral("Zero Out Speed Change"));
    l.Get<nw::GaugeDial>(QStringLiteral("dialTempo"))
        ->SetScaleLabels(QStringLiteral("5"), QStringLiteral("120"), QStringLiteral("235"));

    // The watch on the playback and the preview timer tick on the window's
    // event loop; the times they compare come from the clock.
    tmrPlayback_ = new nw::FormTimer(this);
    tmrPlayback_->SetInterval(50);
    tmrMidi_ = new nw::FormTimer(this);
    tmrMidi_->SetInterval(5);
    for (auto* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

void frmProperties::ConfigureNumericBox(nw::NumericBox* box, const char* name) {
    const NumericEntryRule* rule = NumericEntryRuleFor(name);
    if (!box || !rule) return;
    box->SetAllowedKeys(rule->allowedKeys);
    box->SetRange(rule->low, rule->high);
    box->SetReader([rule](const QString& text) { return ReadEntry(*rule, text); });
    box->ShareHoldVal(&holdText_);
    // Other windows read and write the remembered text as the public HoldVal.
    connect(box, &nw::NumericBox::GotFocus, this, [this] { HoldVal = holdText_; });
}

void frmProperties::ConnectHandlers() {
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(tabProperties, &nw::TabControl::Click, this, [this](int) { tabProperties_Click(); });

    // Audio files
    connect(cboAudioFile, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && !removing_) cboAudioFile_Click();
    });
    connect(cboAudioFile->lineEdit(), &QLineEdit::textEdited, this, [this] { cboAudioFile_Change(); });
    connect(cboMidiFile, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && !removing_) cboMidiFile_Click();
    });
    connect(cmdWaveBrowse, &QPushButton::clicked, this, [this] { cmdWaveBrowse_Click(); });
    connect(cmdWaveEdit, &QPushButton::clicked, this, [this] { cmdWaveEdit_Click(); });
    connect(cmdMidiBrowse, &QPushButton::clicked, this, [this] { cmdMidiBrowse_Click(); });
    connect(cmdMidiEdit, &QPushButton::clicked, this, [this] { cmdMidiEdit_Click(); });
    connect(cmdRecord, &QPushButton::clicked, this, [this] { cmdRecord_Click(); });
    connect(cmdCD, &QPushButton::clicked, this, [this] { cmdCD_Click(); });

    // Time range
    connect(chkEntireRange, &QCheckBox::toggled, this, [this] { chkEntireRange_Click(); });
    connect(txtStart, &nw::TimeBox::LostFocus, this, [this] { txtStartPoint_LostFocus(); });
    connect(txtEnd, &nw::TimeBox::LostFocus, this, [this] { txtEndPoint_LostFocus(); });
    connect(txtStart, &QLineEdit::textEdited, this, [this] { EnableApply(); });
    connect(txtEnd, &QLineEdit::textEdited, this, [this] { EnableApply(); });
    const auto step = [this](std::optional<EditorMessage> (TimeRange::*rule)(), nw::TimeBox* box) {
        timeRange.startText = txtStart->Text();
        timeRange.endText = txtEnd->Text();
        const auto message = (timeRange.*rule)();
        ShowTimeRange();
        EnableApply();
        if (message) {
            Show(*message);
            box->ReturnFocus();
        }
    };
    connect(spnStartPoint, &nw::UpDown::UpClick, this, [=, this] { step(&TimeRange::StartUp, txtStart); });
    connect(spnStartPoint, &nw::UpDown::DownClick, this,
            [=, this] { step(&TimeRange::StartDown, txtStart); });
    connect(spnEndPoint, &nw::UpDown::UpClick, this, [=, this] { step(&TimeRange::EndUp, txtEnd); });
    connect(spnEndPoint, &nw::UpDown::DownClick, this, [=, this] { step(&TimeRange::EndDown, txtEnd); });
    connect(sldTimeRange, &nw::RangeSlider::MouseDown, this, [this](Qt::KeyboardModifiers m) {
        sldTimeRange->setValue(timeRange.SliderMouseDown(m.testFlag(Qt::ShiftModifier)));
    });
    connect(sldTimeRange, &nw::RangeSlider::MouseUp, this, [this](Qt::KeyboardModifiers m) {
        timeRange.SliderMouseUp(sldTimeRange->value(), m.testFlag(Qt::ShiftModifier));
        ShowTimeRange();
        EnableApply();
    });
    // A move by the keyboard (or the wheel) only enables Apply; the range follows the mouse alone.
    connect(sldTimeRange, &QAbstractSlider::actionTriggered, this, [this] { EnableApply(); });

    // Stereo and tuning
    connect(stereoGroup_.get(), &nw::OptionGroup::Click, this, [this](int index) { optStereo_Click(index); });
    connect(sldStereoPan, &QSlider::valueChanged, this, [this] { EnableApply(); });
    connect(cmdStereoPanZero, &QPushButton::clicked, this, [this] { cmdStereoPanZero_Click(); });
    connect(txtReferencePitch, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString shown = TuningTextOnChange(text);
        if (shown != text) txtReferencePitch->setText(shown);
        EnableApply();
    });

    // Pitch
    connect(beatDetectGroup_.get(), &nw::OptionGroup::Click, this,
            [this](int index) { optBeatDetect_Click(index); });
    connect(majorMinorGroup_.get(), &nw::OptionGroup::Click, this, [this] { EnableApply(); });
    for (QLineEdit* box : {txtPitchMode, static_cast<QLineEdit*>(txtOctaves),
                           static_cast<QLineEdit*>(txtHalfSteps), txtKeyMin, txtKeyMax})
        connect(box, &QLineEdit::textChanged, this, [this] { EnableApply(); });
    for (QCheckBox* box : {chkAutoDetectNote, chkPitchBend, chkConstrain, chkTrackTempo, chkAutoTiming,
                           chkVelocityOn, chkVelocityOff, chkAGC})
        connect(box, &QCheckBox::toggled, this, [this] { EnableApply(); });
    connect(qobject_cast<nw::NumericBox*>(txtPitchMode), &nw::NumericBox::LostFocus, this,
            [this] { txtPitchMode_LostFocus(); });
    for (nw::NumericBox* box : {txtOctaves, txtHalfSteps, txtReferencePitch})
        connect(box, &nw::NumericBox::LostFocus, this, [box] { box->ClampToRange(); });
    connect(cboKey, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) cboKey_Click();
    });
    for (QComboBox* list : {cboCCBright, cboCCVolume, cboChordRes, cboTimeDenom})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { EnableApply(); });

    // Timing
    connect(chkTempoDetect, &QCheckBox::toggled, this, [this] { chkTempoDetect_Click(); });
    connect(txtTempo, &QLineEdit::textChanged, this, [this] {
        EnableApply();
        txtTempo_LostFocus();
    });
    connect(Box(txtTempo), &nw::NumericBox::LostFocus, this, [this] { txtTempo_LostFocus(); });
    connect(txtSpeed, &QLineEdit::textChanged, this, [this] { EnableApply(); });
    connect(txtSpeed, &nw::NumericBox::LostFocus, this, [this] {
        if (const auto speed = txtSpeed->ClampToRange()) txtSpeed->setText(SpeedText(*speed));
        SetSpeedGauge();
    });
    connect(txtTimeNum, &QLineEdit::textChanged, this, [this] { txtTimeNum_Change(); });
    connect(qobject_cast<nw::NumericBox*>(txtTimeNum), &nw::NumericBox::LostFocus, this,
            [this] { qobject_cast<nw::NumericBox*>(txtTimeNum)->ClampToRange(); });
    connect(cboRes, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) cboRes_Click();
    });
    connect(cmdPlay, &QPushButton::clicked, this, [this] { cmdPlay_Click(); });
    connect(cmdTempoTapper, &QPushButton::clicked, this, [this] { cmdTempoTapper_Click(); });
    connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });

    // Pitch range, polyphony, tuning, previews
    auto* noteRange = layout_->Get<nw::RangeSlider>(QStringLiteral("sldNoteRange"));
    connect(noteRange, &nw::RangeSlider::MouseDown, this, [this, noteRange](Qt::KeyboardModifiers m) {
        noteRange->setValue(static_cast<int>(m.testFlag(Qt::ShiftModifier) ? -pitchRange.TempKeyMax
                                                                           : -pitchRange.TempKeyMin));
    });
    connect(noteRange, &nw::RangeSlider::MouseUp, this,
            [this](Qt::KeyboardModifiers m) { sldNoteRange_MouseUp(m.testFlag(Qt::ShiftModifier)); });
    connect(noteRange, &QSlider::valueChanged, this, [this] { EnableApply(); });
    const auto rangeStep = [this](bool (*rule)(PitchRange&, Long), QLineEdit* box, bool high) {
        if (!rule(pitchRange, TopNote(VirtualSampleRate, TempRefPitch))) return;
        box->setText(ValToKey(high ? pitchRange.TempKeyMax : pitchRange.TempKeyMin));
        high ? txtKeyMax_LostFocus() : txtKeyMin_LostFocus();
        EnableApply();
    };
    auto* spnKeyMax = layout_->Get<nw::UpDown>(QStringLiteral("spnKeyMax"));
    auto* spnKeyMin = layout_->Get<nw::UpDown>(QStringLiteral("spnKeyMin"));
    connect(spnKeyMax, &nw::UpDown::UpClick, this, [=, this] {
        rangeStep([](PitchRange& r, Long top) { return KeyMaxUp(r, top); }, txtKeyMax, true);
    });
    connect(spnKeyMax, &nw::UpDown::DownClick, this,
            [=, this] { rangeStep([](PitchRange& r, Long) { return KeyMaxDown(r); }, txtKeyMax, true); });
    connect(spnKeyMin, &nw::UpDown::UpClick, this,
            [=, this] { rangeStep([](PitchRange& r, Long) { return KeyMinUp(r); }, txtKeyMin, false); });
    connect(spnKeyMin, &nw::UpDown::DownClick, this,
            [=, this] { rangeStep([](PitchRange& r, Long) { return KeyMinDown(r); }, txtKeyMin, false); });
    for (QLineEdit* box : {txtKeyMin, txtKeyMax})
        box->setMaxLength(4);
    // A note box takes its typed name when it is left, and selects it for typing over when entered.
    nw::WatchFocus(
        txtKeyMax, [this] { nw::SelectAllDeferred(txtKeyMax); }, [this] { txtKeyMax_LostFocus(); });
    nw::WatchFocus(
        txtKeyMin, [this] { nw::SelectAllDeferred(txtKeyMin); }, [this] { txtKeyMin_LostFocus(); });
    connect(txtPitchMode, &QLineEdit::textChanged, this, [this] { txtPitchMode_Change(); });
    connect(txtOctaves, &nw::NumericBox::LostFocus, this, [this] { txtPitchMode_Change(); });
    connect(chkAutoDetectNote, &QCheckBox::toggled, this, [this] { chkAutoDetectNote_Click(); });
    connect(qobject_cast<QAbstractButton*>(Control(QStringLiteral("cmdsndKeyMax"))),
            &QAbstractButton::clicked, this, [this] { cmdsndKeyMax_Click(); });
    connect(qobject_cast<QAbstractButton*>(Control(QStringLiteral("cmdsndKeyMin"))),
            &QAbstractButton::clicked, this, [this] { cmdsndKeyMin_Click(); });
    connect(qobject_cast<QAbstractButton*>(Control(QStringLiteral("cmdsndKey"))), &QAbstractButton::clicked,
            this, [this] { cmdsndKey_Click(); });

    // Speed and meter
    auto* spnSpeed = layout_->Get<nw::UpDown>(QStringLiteral("spnSpeed"));
    const auto stepSpeed = [this](int delta) {
        const Long now = WholeNumber(Val(txtSpeed->text())).value_or(100);
        if ((delta < 0 && now < 30) || (delta > 0 && now > 395)) return;
        txtSpeed->setText(SpeedText(now + delta));
        SetSpeedGauge();
    };
    connect(spnSpeed, &nw::UpDown::UpClick, this, [=] { stepSpeed(5); });
    connect(spnSpeed, &nw::UpDown::DownClick, this, [=] { stepSpeed(-5); });
    connect(qobject_cast<QPushButton*>(Control(QStringLiteral("cmdSpeedZero"))), &QPushButton::clicked, this,
            [this] {
                txtSpeed->setText(SpeedText(100));
                SetSpeedGauge();
            });
    auto* spnTimeNum = layout_->Get<nw::UpDown>(QStringLiteral("spnTimeNum"));
    connect(spnTimeNum, &nw::UpDown::Change, this, [this, spnTimeNum] {
        if (spnTimeNum->Value() == 0) txtTimeNum->setText(QStringLiteral("Auto"));
    });
    connect(chkAutoTiming, &QCheckBox::toggled, this, [this](bool on) {
        if (on) chkEntireRange->setChecked(true);
    });

    // Playback and previews
    connect(tmrPlayback_, &nw::FormTimer::Timer, this, [this] { PollPlayback(); });
    connect(tmrMidi_, &nw::FormTimer::Timer, this, [this] { PollMidiPreview(); });

    // Dynamics
    for (QSlider* slider : {sldInputThreshold, sldOutputThreshold, static_cast<QSlider*>(sldGain)})
        connect(slider, &QSlider::valueChanged, this, [this] { EnableApply(); });
    connect(cmdGainZero, &QPushButton::clicked, this, [this] { cmdGainZero_Click(); });

    // MIDI
    connect(filterGroup_.get(), &nw::OptionGroup::Click, this, [this](int index) { optFilter_Click(index); });
    connect(cboMidiPatch, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) cboMidiPatch_Click();
    });
    connect(txtChannel, &QLineEdit::textChanged, this, [this] { EnableApply(); });
    connect(txtChannel, &QLineEdit::editingFinished, this, [this] { txtChannel_LostFocus(); });
    connect(spnChannel, &nw::UpDown::UpClick, this, [this] { spnChannel_Step(1); });
    connect(spnChannel, &nw::UpDown::DownClick, this, [this] { spnChannel_Step(-1); });
    connect(cmdsndFilter, &QPushButton::clicked, this, [this] { cmdsndFilter_Click(); });
    connect(cmdPatchMapBrowse, &QPushButton::clicked, this, [this] { cmdPatchMapBrowse_Click(); });
    connect(cmdPatchMapEdit, &QPushButton::clicked, this, [this] { cmdPatchMapEdit_Click(); });
    connect(cmdDrumKitEdit, &QPushButton::clicked, this, [this] { cmdDrumKitEdit_Click(); });
}

void frmProperties::EnableApply() {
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
    const QString chordText = ChordRes == 0 ? QStringLiteral("Auto") : QString::number(ChordRes);
    if (const int found = cboChordRes->findText(chordText); found >= 0) cboChordRes->setCurrentIndex(found);
    cboTimeDenom->setCurrentIndex(TimeSignatureDenominator >= 0 &&
                                          TimeSignatureDenominator < cboTimeDenom->count()
                                      ? static_cast<int>(TimeSignatureDenominator)
                                      : 2);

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
    VirtualSRChange(pitchRange, TopNote(VirtualSampleRate, TempRefPitch));

    TempDataStr.clear();
    CheckTempoStatus();

    AudioReady = 0;
    GetWaveInfo(txtWaveFile);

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

    TempDataStr = Taps;
    if (Taps.isEmpty() && chkTempoDetect->isChecked()) chkTempoDetect->setEnabled(false);
    CheckTempoStatus();

    TempTempo = Tempo;
    txtTempo->setText(BoxText("txtTempo", std::nearbyint(Tempo)));
    txtSpeed->setText(SpeedText(BoxText("txtSpeed", Speed).toDouble()));
    cboRes->setCurrentIndex(ResolutionPosition(Resolution));
    SetTempoGauge();
    SetSpeedGauge();

    if (OutputThreshold > 63) OutputThreshold = 63;
    static_cast<nw::NegatedSlider*>(sldInputThreshold)->SetSetting(static_cast<int>(InputThreshold));
    static_cast<nw::NegatedSlider*>(sldOutputThreshold)->SetSetting(static_cast<int>(OutputThreshold));
    sldGain->SetSetting(static_cast<int>(std::clamp<Long>(Gain, 25, 400)));
    SetAbs(chkVelocityOn, VelocityOn);
    SetAbs(chkVelocityOff, VelocityOff);
    SetAbs(chkAGC, Compress);
    cboCCVolume->setCurrentIndex(ControllerListPosition(Controller));

    FillList(cboMidiFile, lists.MidiLines(), lists.Count() > 0 ? 0 : -1);
    txtMidiFile = lists.Count() > 0 ? lists.TempMidiFiles[0] : QString();
    if (lists.Count() == 0) SetRealTimeMode(true);

    txtChannel->setText(QString::number(MidiChan));
    TempMidiPatch = MidiPat;
    TempFilter = Filter;
    TempAutoEnsName = AutoEnsName;
    cboCCBright->setCurrentIndex(ControllerListPosition(Brightness));

    OpenEnsemble();

    cmdApply->setEnabled(false);
}

void frmProperties::OpenEnsemble() {
    const Ensembles::InstrumentList instruments = Ensembles::ReadInstrumentList(ExePath);
    QStringList entries;
    for (const Ensembles::Instrument& item : instruments.items)
        entries.append(item.entry);
    lblMidiPatch->setText(QStringLiteral("Assign to Patch:"));
    FillList(cboMidiPatch, entries, -1);
    if (instruments.missing || !instruments.error.isEmpty()) {
        TempFilter = -1;
        optFilter[0]->setEnabled(false);
        optFilter[1]->setEnabled(false);
    }
    if (!entries.isEmpty()) {
        if (!instruments.LineFor(static_cast<double>(TempMidiPatch))) TempFilter = -1;
        cboMidiPatch->setCurrentIndex(instruments.EntryFor(TempMidiPatch));
    }

    const bool drums = BeatDetect != 0;
    {
        const QSignalBlocker block(beatDetectGroup_.get());
        beatDetectGroup_->SetValue(drums ? 1 : 0);
    }
    ShowDrumsOrPolyphony(drums);
    TempMasterFile = MasterFile;
    ScanMasterFile(TempMasterFile);
    const bool known = !(Filter < 0 || TempFilter < 0) && EnsembleAllowed();

    // The editing ensemble: the project's own, or for a project that names
    // none the program's example ensemble or basic drum kit.
    EditingEnsemble = CommittedEnsemble;
    if (!Ensemble.isEmpty()) {
        txtPatchMap->setText(Ensemble);
    } else if (!drums) {
        const QString example =
            ExePath + QStringLiteral("Ensembles/") + kExampleEnsemble + QStringLiteral(".ens");
        Global::EnsembleRecord fromFile = CommittedEnsemble;
        if (QFileInfo::exists(example) && Ensembles::ReadEnsembleFile(example, fromFile).read) {
            // The example's parts; the drums stay the project's.
            txtPatchMap->setText(kExampleEnsemble);
            TempActive = fromFile.Active;
            TempChannel = fromFile.Channel;
            TempTrack = fromFile.Track;
            TempPoly = fromFile.Poly;
            TempPatch = fromFile.Patch;
            TempPartKeyMin = fromFile.PartKeyMin;
            TempPartKeyMax = fromFile.PartKeyMax;
        } else if (const qsizetype line = Patch[0]; line >= 0 && line < entries.size()) {
            txtPatchMap->setText(entries[line].section(QStringLiteral(" - "), 1));
        }
    } else {
        txtPatchMap->setText(QStringLiteral("Basic Kit"));
        TempPoly[15] = 4;
        const QString basicKit = ExePath + QStringLiteral("Drum Kits/Basic Kit.ndk");
        Ensembles::DrumKitFile kit;
        if (QFileInfo::exists(basicKit) && Ensembles::ReadDrumKitFile(basicKit, kit).read) {
            TempPoly[15] = kit.Poly;
            TempDrumKit = kit.DrumList;
        }
    }
    TempAutoEnsName = AutoEnsName;
    if (ResultsAction == 5) TempPatch[0] = LastPatch;
    if (TempChannel[15] != 10) {
        for (int n = 9; n <= 14; ++n)
            TempChannel[n] = n + 2;
        TempChannel[15] = 10;
        TempPoly[15] = 3;
    }

    // The choice between the ensemble and one program, on the ensemble just made.
    {
        const QSignalBlocker block(filterGroup_.get());
        filterGroup_->SetValue(known ? 1 : 0);
    }
    TempFilter = known ? 0 : -1;
    EnableInstrumentChoice(known);

    // A project on channel 10 shows the drums, with its own drum when the list has it.
    LastChannel = 0;
    channelHold_ = txtChannel->text();
    const std::optional<Long> channel = WholeNumber(ReadLocaleNumber(txtChannel->text()));
    if (channel && std::clamp<Long>(*channel, 1, 16) == 10) FillPatchList(10, MidiPat);
}

void frmProperties::FillList(QComboBox* list, const QStringList& lines, int chosen) {
    {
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
    const std::optional<Single> start = timeRange.StartPointForApply();
    const std::optional<Single> end = timeRange.EndPointForApply();
    const std::optional<Single> refPitch = ReferencePitchForApply(TempRefPitch, txtReferencePitch->text());
    const std::optional<Long> pitchMode = locale(txtPitchMode);
    const std::optional<Long> octaves = locale(txtOctaves);
    const std::optional<Long> halfSteps = locale(txtHalfSteps);
    const std::optional<Long> channel = locale(txtChannel);
    const int stereo = stereoGroup_->Value();

    NumFiles = lists.Count();
    AudioFiles = QStringList{QString()} + lists.TempAudioFiles;
    MidiFiles = QStringList{QString()} + lists.TempMidiFiles.mid(0, lists.Count());
    if (start) StartPoint = *start;
    if (end) EndPoint = *end;
    EntireAudio = timeRange.EntireAudioForApply();
    if (stereo >= 0) StereoMode = stereo;
    StereoPan = sldStereoPan->value() + 50;
    ReferencePitch = refPitch.value_or(TempRefPitch);
    BeatDetect = optBeatDetect[0]->isChecked() ? 0 : 1;
    if (pitchMode) PitchMode = *pitchMode;
    PitchBend = BoxValue(chkPitchBend);
    KeyMin = pitchRange.TempKeyMin;
    KeyMax = pitchRange.TempKeyMax;
    AutoDetectNote = BoxValue(chkAutoDetectNote);
    if (octaves && halfSteps) Transpose = JoinTranspose(*octaves, *halfSteps);
    KeySignature = KeySignatureFor(cboKey->currentIndex());
    AutoDetectKey = AutoDetectKeyFor(cboKey->currentIndex());
    MajorMinor = optMajorMinor[0]->isChecked() ? 0 : 1;
    Constrain = BoxValue(chkConstrain);
    TempoDetect = BoxValue(chkTempoDetect);
    Taps = TempDataStr;
    Tempo = TempTempo;
    Speed = LeadingWhole(txtSpeed->text());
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
    const Long autoName = TempAutoEnsName;
    CommittedEnsemble = EditingEnsemble;
    AutoEnsName = autoName;
    return true;
}

void frmProperties::cmdApply_Click() {
    cmdStop_Click();
    ProjectChanged = -1;
    SettingsApplied = -1;
    if (auto* main = forms::Forms().Get<forms::frmMain>()) main->EnableSave(true);
    ApplyChanges();
    cmdApply->setEnabled(false);
}

void frmProperties::cmdOK_Click() {
    cmdStop_Click();
    if (cmdApply->isEnabled()) cmdApply_Click();
    CloseResult = QDialog::Accepted;
    Unload(forms::UnloadMode::Code);
}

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
        TapCount = -2;
        cmdStop_Click();
    }
}

void frmProperties::Form_QueryUnload(bool& Cancel, forms::UnloadMode) {
    if (WizardMode) {
        Cancel = true;
        hide();
        return;
    }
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
    tmrMidi_Timer();
    // Leaving the editor drops a running playback and its taps without a word:
    // the user is discarding the window, not ending a tapping.
    ClosePlayback();
}

// ---- Audio files ----------------------------------------------------------------------

void frmProperties::RunDecoder(AudioSource source) {
    const auto show = [this]<class I>() {
        if (!forms::Forms().Bound<I>()) return;
        forms::Forms().Show<I>(this);
        forms::Forms().Release<I>();
    };
    switch (source) {
    case AudioSource::MP3:
        show.operator()<forms::frmMP3>();
        break;
    case AudioSource::WMA:
        show.operator()<forms::frmWMA>();
        break;
    case AudioSource::AAC:
        show.operator()<forms::frmAAC>();
        break;
    case AudioSource::AIFF:
        show.operator()<forms::frmAIFF>();
        break;
    default:
        break;
    }
}

void frmProperties::GetWaveInfo(const QString& WaveFileName1) {
    // Only an accepted file can be played; a named file has a MIDI file to choose.
    cmdPlay->setEnabled(false);
    if (!WaveFileName1.isEmpty()) SetRealTimeMode(false);
    const Inspection result = inspector_.GetWaveInfo(WaveFileName1, PrevWaveFile, timeRange);
    if (result.decodeFailed) return;
    SetRealTimeMode(result.realTimeMode);
    if (result.realTimeMode) txtMidiFile = kRealTimeModeText;
    cmdPlay->setEnabled(result.playEnabled);
    fraStereo->setEnabled(result.stereoEnabled);
    ShowTimeRange();
    VirtualSampleRate = inspector_.info.SampleRate;
    VirtualSRChange(pitchRange, TopNote(VirtualSampleRate, TempRefPitch));
    ShowPitchRange();
}

void frmProperties::SetRealTimeMode(bool on) {
    if (on) {
        const QSignalBlocker block(cboMidiFile);
        cboMidiFile->clear();
        cboMidiFile->addItem(kRealTimeModeText);
        cboMidiFile->setCurrentIndex(0);
    }
    cboMidiFile->setEnabled(!on);
    cmdMidiBrowse->setEnabled(!on);
}

void frmProperties::ChooseAudioLine(int line) {
    if (cboAudioFile->currentIndex() == line)
        cboAudioFile_Click();
    else
        cboAudioFile->setCurrentIndex(line);
}

void frmProperties::ChooseMidiLine(int line) {
    if (line < 0 || line >= cboMidiFile->count()) return;
    const QSignalBlocker block(cboMidiFile);
    cboMidiFile->setCurrentIndex(line);
    txtMidiFile = line < lists.Count() ? lists.TempMidiFiles[line] : QString();
}

void frmProperties::cboAudioFile_Click() {
    // A list emptied from outside (the wizard's Real Time Mode) leaves no
    // audio file: the working lists follow, so Apply stores none.
    if (cboAudioFile->count() == 0 && lists.Count() > 0) {
        lists = FileLists{};
        txtMidiFile.clear();
    }
    const int line = cboAudioFile->currentIndex();
    txtWaveFile = line >= 0 && line < lists.Count() ? lists.TempAudioFiles[line] : QString();
    AudioListIndex = line;
    if (txtWaveFile == PrevWaveFile && !(line < 0 && txtWaveFile.isEmpty())) return;
    FromCD = 0;
    EnableApply();
    AudioReady = 0;
    GetWaveInfo(txtWaveFile);
    chkTempoDetect->setChecked(true);
    TempDataStr.clear();
    SetWaveParms();
    PrevWaveFile = txtWaveFile;
    if (line >= 0 && line < lists.Count()) {
        if (cboMidiFile->count() != lists.Count() || !cboMidiFile->isEnabled()) {
            FillList(cboMidiFile, lists.MidiLines(), -1);
            SetRealTimeMode(false);
        }
        ChooseMidiLine(line);
    }
}

void frmProperties::cboAudioFile_Change() {
    const QString text = cboAudioFile->currentText();
    const AudioListEdit edit = AudioListChange(text, AudioReady != 0);
    if (edit == AudioListEdit::RestoreLine) {
        if (AudioListIndex >= 0 && AudioListIndex < cboAudioFile->count())
            cboAudioFile->setEditText(cboAudioFile->itemText(AudioListIndex));
        return;
    }
    if (edit == AudioListEdit::AskThenRemove && nw::MsgBox(
                                                    [&] {
                                                        nw::Message question;
                                                        question.text = RemovalQuestion(txtWaveFile);
                                                        question.title = kRemovalTitle;
                                                        question.icon = nw::MsgIcon::Question;
                                                        question.buttons = nw::MsgButtons::YesNo;
                                                        question.defaultButton = nw::MsgAnswer::No;
                                                        return question;
                                                    }(),
                                                    this) != nw::MsgAnswer::Yes) {
        cboAudioFile->setEditText(txtWaveFile);
        return;
    }
    const int line = AudioListIndex;
    if (!lists.RemoveAt(line)) return;
    {
        removing_ = true;
        FillList(cboAudioFile, lists.AudioLines(), -1);
        FillList(cboMidiFile, lists.MidiLines(), -1);
        removing_ = false;
    }
    if (lists.Count() > 0) {
        // PrevWaveFile still names the removed file: line 0 is a change of
        // file, but not the project's first file, so the audio defaults stay.
        cboAudioFile->setCurrentIndex(0);
    } else {
        txtWaveFile.clear();
        AudioListIndex = -1;
        AudioReady = 0;
        GetWaveInfo(QString());
        PrevWaveFile.clear();
    }
    EnableApply();
}

void frmProperties::cboMidiFile_Click() {
    const int line = cboMidiFile->currentIndex();
    if (line < 0 || line >= lists.Count()) return;
    txtMidiFile = lists.TempMidiFiles[line];
    if (cboAudioFile->currentIndex() != line) cboAudioFile->setCurrentIndex(line);
}

void frmProperties::KeepRecorderMaster(const forms::frmRecord& recorder) {
    handedTake_ = txtWaveFile;
    handedMaster_ = recorder.TempMasterFile1;
}

QString frmProperties::RecorderMasterFile() {
    if (auto* recorder = forms::Forms().Get<forms::frmRecord>()) KeepRecorderMaster(*recorder);
    // A released recorder leaves its master file to the take it saved, and to no other file.
    return !txtWaveFile.isEmpty() && txtWaveFile == handedTake_ ? handedMaster_ : QString();
}

void frmProperties::AddToFileList() {
    const AddedEntry entry = project_editor::AddToFileList(lists, txtWaveFile, RecorderMasterFile());
    if (entry.line < 0) return;
    txtMidiFile = entry.midiPath;
    if (!entry.added) {
        // The listed file is chosen as the user would choose it.
        ChooseAudioLine(entry.line);
        ChooseMidiLine(entry.line);
        txtMidiFile = entry.midiPath;
        return;
    }
    removing_ = true;
    FillList(cboAudioFile, lists.AudioLines(), -1);
    FillList(cboMidiFile, lists.MidiLines(), -1);
    removing_ = false;
    SetRealTimeMode(false);
    ChooseAudioLine(entry.line);
    ChooseMidiLine(entry.line);
    if (AudioReady == 0) {
        // The file cannot be used: the entry goes again without a question.
        AudioListIndex = entry.line;
        cboAudioFile->setEditText(txtWaveFile);
        cboAudioFile_Change();
    }
    EnableApply();
}

QString frmProperties::MidiFile(int i) const {
    return lists.MidiFile(i);
}

void frmProperties::cmdWaveBrowse_Click() {
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Select Audio File");
    request.filter = QStringLiteral(
        "All supported files (*.wav;*.mp3;*.wma;*.aac;*.aiff;*.aif)|*.wav;*.mp3;*.wma;*.aac;*.aiff;*.aif|"
        "Wave Files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3|Windows Media Audio (*.wma)|*.wma|"
        "Advanced Audio Coding (*.aac)|*.aac|Audio AIFF (*.aiff;*.aif)|*.aiff;*.aif|All Files (*.*)|*.*");
    request.initialDir = txtWaveFile.isEmpty() ? LastAudioDir : PathOf(txtWaveFile);
    request.fileName = txtWaveFile.isEmpty() ? QString() : QFileInfo(txtWaveFile).fileName();
    request.hideReadOnly = true;
    const std::optional<QString> chosen = nw::FileDialogs().Open(request, this);
    if (!chosen) return;
    txtWaveFile = *chosen;
    LastAudioDir = PathOf(txtWaveFile);
    AddToFileList();
}

void frmProperties::cmdMidiBrowse_Click() {
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Select Location for MIDI File");
    request.filter = QStringLiteral("MIDI File (*.mid)|*.mid|All Files (*.*)|*.*");
    request.defaultExt = QStringLiteral("mid");
    request.initialDir = txtMidiFile.isEmpty() ? LastMidiDir : PathOf(txtMidiFile);
    request.fileName = txtMidiFile.isEmpty() ? QString() : QFileInfo(txtMidiFile).fileName();
    request.hideReadOnly = true;
    const std::optional<QString> chosen = nw::FileDialogs().Save(request, this);
    if (!chosen) return;
    txtMidiFile = *chosen;
    LastMidiDir = PathOf(txtMidiFile);
    UpdateMidiFileEntry();
}

void frmProperties::UpdateMidiFileEntry() {
    if (const int line = lists.FindMidi(txtMidiFile); line >= 0) {
        ChooseMidiLine(line);
        if (cboAudioFile->currentIndex() != line) cboAudioFile->setCurrentIndex(line);
        return;
    }
    const int line = cboMidiFile->currentIndex();
    if (!lists.SetMidiFile(line, txtMidiFile)) return;
    cboMidiFile->setItemText(line, FileLists::LineText(line, txtMidiFile));
    if (cboAudioFile->currentIndex() != line) cboAudioFile->setCurrentIndex(line);
    EnableApply();
}

void frmProperties::cmdWaveEdit_Click() {
    EditAudioFile = txtWaveFile;
    RunAudioEditor();
}

void frmProperties::cmdMidiEdit_Click() {
    EditMidiFile = txtMidiFile == kRealTimeModeText ? QString() : txtMidiFile;
    RunMidiEditor();
}

void frmProperties::SetWaveParms() {
    if (txtWaveFile.isEmpty()) {
        chkAutoDetectNote->setChecked(false);
        static_cast<nw::NegatedSlider*>(sldOutputThreshold)->SetSetting(5);
    } else if (PrevWaveFile.isEmpty()) {
        const std::optional<double> poly = ReadLocaleNumber(txtPitchMode->text());
        if (poly && *poly > 1) chkAutoDetectNote->setChecked(true);
        static_cast<nw::NegatedSlider*>(sldOutputThreshold)->SetSetting(5);
    }
}

void frmProperties::cmdRecord_Click() {
    const QString start = txtStart->Text();
    const QString end = txtEnd->Text();
    RecordingSaved = 0;
    if (!forms::Forms().Bound<forms::frmRecord>()) return;
    forms::Forms().Show<forms::frmRecord>(this);
    // The saved take's master file is read before the recorder goes.
    if (RecordingSaved)
        if (auto* recorder = forms::Forms().Instance<forms::frmRecord>()) KeepRecorderMaster(*recorder);
    forms::Forms().Release<forms::frmRecord>();
    raise();
    if (!RecordingSaved) return;
    AssignChannels();
    PrevWaveFile = txtWaveFile;
    AudioReady = -1;
    AddToFileList();
    if (RecordMode != QLatin1String("-")) {
        chkEntireRange->setChecked(true);
        TempDataStr.clear();
        CheckTempoStatus();
        chkTempoDetect->setChecked(RecordMode == QLatin1String("N"));
    } else {
        txtStart->SetText(QStringLiteral("00:00:00"));
        txtStartPoint_LostFocus();
        txtEnd->SetText(end);
        txtEndPoint_LostFocus();
        txtStart->SetText(start);
        txtStartPoint_LostFocus();
    }
}

void frmProperties::cmdCD_Click() {
    if (!forms::Forms().Bound<forms::frmCD>()) return;
    forms::Forms().Show<forms::frmCD>(this);
    forms::Forms().Release<forms::frmCD>();
    if (!FromCD) return;
    LastAudioDir = PathOf(txtWaveFile);
    AudioReady = 0;
    GetWaveInfo(txtWaveFile);
    chkEntireRange->setChecked(true);
    TempDataStr.clear();
    CheckTempoStatus();
    chkTempoDetect->setChecked(true);
    SetWaveParms();
    PrevWaveFile = txtWaveFile;
    AddToFileList();
}

// ---- Time range ----------------------------------------------------------------------

void frmProperties::ShowTimeRange() {
    const QSignalBlocker block(chkEntireRange);
    chkEntireRange->setChecked(timeRange.entireRange);
    txtStart->SetText(timeRange.startText);
    txtEnd->SetText(timeRange.endText);
    sldTimeRange->setRange(0, static_cast<int>(std::max<Long>(0, timeRange.sliderMax)));
    sldTimeRange->SetSelStart(static_cast<int>(timeRange.selStart));
    sldTimeRange->SetSelLength(static_cast<int>(timeRange.selLength));
    for (const char* name : {"sldTimeRange", "txtStartPoint", "txtEndPoint", "spnStartPoint", "spnEndPoint",
                             "lblStartPoint", "lblEndPoint"})
        Control(QString::fromLatin1(name))->setEnabled(timeRange.controlsEnabled);
}

void frmProperties::chkEntireRange_Click() {
    timeRange.SetEntireRange(chkEntireRange->isChecked());
    ShowTimeRange();
    EnableApply();
}

void frmProperties::txtStartPoint_LostFocus() {
    timeRange.startText = txtStart->Text();
    const auto message = timeRange.txtStartPoint_LostFocus();
    ShowTimeRange();
    if (message) {
        Show(*message);
        txtStart->ReturnFocus();
    }
}

void frmProperties::txtEndPoint_LostFocus() {
    timeRange.endText = txtEnd->Text();
    const auto message = timeRange.txtEndPoint_LostFocus();
    ShowTimeRange();
    if (message) {
        Show(*message);
        txtEnd->ReturnFocus();
    }
}

// ---- Stereo and dynamics --------------------------------------------------------------

void frmProperties::optStereo_Click(int Index) {
    const bool balance = Index != 1;
    for (QWidget* control :
         std::initializer_list<QWidget*>{sldStereoPan, cmdStereoPanZero, lblLeft, lblRight})
        control->setEnabled(balance);
    EnableApply();
}

void frmProperties::cmdStereoPanZero_Click() {
    sldStereoPan->setValue(0);
    EnableApply();
}

void frmProperties::cmdGainZero_Click() {
    sldGain->SetSetting(100);
    EnableApply();
}

// ---- Notes and pitch -----------------------------------------------------------------------

Long frmProperties::KeyToVal(const QString& KeyStr) const {
    return project_editor::KeyToVal(KeyStr);
}

QString frmProperties::ValToKey(Long Value) const {
    return project_editor::ValToKey(Value, FlatNamesFor(cboKey->currentIndex()));
}

void frmProperties::ShowPitchRange() {
    const QSignalBlocker blockMin(txtKeyMin);
    const QSignalBlocker blockMax(txtKeyMax);
    txtKeyMin->setText(ValToKey(pitchRange.TempKeyMin));
    txtKeyMax->setText(ValToKey(pitchRange.TempKeyMax));
    auto* slider = layout_->Get<nw::RangeSlider>(QStringLiteral("sldNoteRange"));
    slider->setRange(-127, 0);
    slider->SetSelStart(static_cast<int>(pitchRange.SelStart()));
    slider->SetSelLength(static_cast<int>(pitchRange.SelLength()));
}

void frmProperties::txtKeyMin_LostFocus() {
    if (const auto message = project_editor::txtKeyMin_LostFocus(txtKeyMin->text(), pitchRange)) {
        Show(*message);
        txtKeyMin->setFocus();
        return;
    }
    ShowPitchRange();
}

void frmProperties::txtKeyMax_LostFocus() {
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
    if (!effects.constrainEnabled) chkConstrain->setChecked(false);
    chkConstrain->setEnabled(effects.constrainEnabled);
    optMajorMinor[0]->setEnabled(effects.modeEnabled);
    optMajorMinor[1]->setEnabled(effects.modeEnabled);
    Control(QStringLiteral("cmdsndKey"))->setEnabled(effects.tonicChordEnabled);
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
    const std::optional<PolyphonyEffects> effects =
        PolyphonyRules(txtPitchMode->text(), !txtWaveFile.isEmpty());
    if (!effects) return; // the remembered text goes back when the box is left
    if (effects->resetGain) sldGain->SetSetting(100);
    Control(QStringLiteral("lblCCBright"))->setEnabled(effects->brightnessEnabled);
    cboCCBright->setEnabled(effects->brightnessEnabled);
    if (effects->tickAutoDetectNote) chkAutoDetectNote->setChecked(true);
}

void frmProperties::txtPitchMode_KeyPress(int& KeyAscii) {
    if (!nw::KeyPasses(KeyAscii, QStringLiteral("0123456789"))) KeyAscii = 0;
}

void frmProperties::txtPitchMode_LostFocus() {
    if (HoldVal.isValid()) holdText_ = HoldVal.toString();
    Box(txtPitchMode)->ClampToRange();
}

// ---- Timing ---------------------------------------------------------------------------------

void frmProperties::txtTempo_LostFocus() {
    if (HoldVal.isValid()) holdText_ = HoldVal.toString();
    const std::optional<double> tempo = Box(txtTempo)->ClampToRange();
    if (!tempo) return;
    TempTempo = static_cast<Single>(*tempo);
    SetTempoGauge();
}

void frmProperties::txtTimeNum_Change() {
    EnableApply();
    const std::optional<double> beats = ReadLocaleNumber(txtTimeNum->text());
    const ChordResList chords = LoadChordRes(beats ? static_cast<Long>(*beats) : 0);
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
    const double speed = Val(txtSpeed->text());
    const auto v = static_cast<std::int16_t>(std::clamp(std::nearbyint(speed), -32768.0, 32767.0));
    const auto cx = static_cast<std::int16_t>(dial->CenterX());
    const auto cy = static_cast<std::int16_t>(dial->CenterY());
    dial->SetNeedleEnd(GaugeNeedleX(cx, 400, 25, v), GaugeNeedleY(cy, 400, 25, v));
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
    const QString copy = TempDir + QStringLiteral("~temp.wav");
    const auto warn = [this](const QString& text, const char* title) {
        Global::Messages().ShowMessage(text, MessageIcon::Exclamation, QString::fromLatin1(title), 97);
        ClosePlayback();
    };
    // A decoded file is already there; any other audio file is copied next to it.
    if (SourceAudioFile.isEmpty() || AudioReady != -1) {
        const QString part = copy + QStringLiteral(".part");
        QFile::remove(part);
        if (TempDir.isEmpty() || !QFile::copy(txtWaveFile, part) ||
            (QFile::exists(copy) && !QFile::remove(copy)) || !QFile::rename(part, copy)) {
            QFile::remove(part);
            warn(QStringLiteral("The audio file \"%1\" cannot be prepared for playing.").arg(txtWaveFile),
                 "Open");
            return;
        }
    }
    playback_ = std::make_unique<nw::audio::Playback>();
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
    if (playback_ && !playback_->is_playing()) MMControl_Done(1);
}

// ---- MIDI sound previews ------------------------------------------------------------------

void frmProperties::tmrMidi_Timer() {
    tmrMidi_->SetEnabled(false);
    midiDue_.reset();
    if (MidiOutHandle == 0) return;
    MidiResult = MidiOutReset(MidiOutHandle);
    MidiResult = MidiOutClose(MidiOutHandle);
    MidiOutHandle = 0;
}

void frmProperties::PollMidiPreview() {
    if (!midiDue_) return;
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
    if (now >= *midiDue_) tmrMidi_Timer();
}

void frmProperties::PlaySound(int mode, int Index, Long Program) {
    tmrMidi_Timer();
    std::int32_t handle = 0;
    MidiResult = MidiOutOpen(handle, static_cast<std::int32_t>(MidiDevice));
    MidiOutHandle = MidiResult == 0 ? handle : 0;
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
    if (mode == 6)
        if (auto* wizard = forms::Forms().Get<forms::frmWizard>(); wizard && wizard->cboFilter)
            request.wizardProgram = LeadingWhole(wizard->cboFilter->currentText());
    const std::optional<PreviewPlan> plan = PlanPreview(request);
    if (!plan) {
        QuietMidi = 0;
        return;
    }
    for (const auto& message : PreviewMessages(*plan, PreviewVelocity))
        SendMidiShortMsg(message[0], message[1], message[2]);

    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
    midiDue_ = now + std::max<Long>(0, PreviewDuration);
    tmrMidi_->SetEnabled(true);
    QuietMidi = 0;
}

void frmProperties::cmdsndFilter_Click() {
    PlaySound(4, -1);
}

// ---- Instruments, ensembles and drum kits ----------------------------------------------

void frmProperties::ShowInstrumentTexts(bool drums) {
    const auto pick = [drums](const char* instruments, const char* drumsText) {
        return QString::fromLatin1(drums ? drumsText : instruments);
    };
    fraFilter->setTitle(pick("Instruments in Original Audio", "Drums in Original Audio"));
    optFilter[1]->setText(pick("I know what instruments comprise the original audio",
                               "I know what drums comprise the original audio"));
    optFilter[0]->setText(pick("I DO NOT know what instruments comprise the original audio",
                               "I DO NOT know what drums comprise the original audio"));
    lblPatchMap->setText(pick("Ensemble Name:", "Drum Kit Name:"));
    txtPatchMap->setToolTip(pick("Click a button to select or edit the ensemble.",
                                 "Click a button to select or edit the drum kit."));
    cmdPatchMapBrowse->setToolTip(pick("Select Ensemble", "Select Drum Kit"));
}

void frmProperties::ShowDrumsOrPolyphony(bool drums) {
    txtPitchMode->setEnabled(!drums);
    Control(QStringLiteral("spnPitchMode"))->setEnabled(!drums);
    const std::optional<double> voices = ReadLocaleNumber(txtPitchMode->text());
    const bool brightness = !drums && voices && *voices == 1;
    Control(QStringLiteral("lblCCBright"))->setEnabled(brightness);
    cboCCBright->setEnabled(brightness);
    Control(QStringLiteral("lblCCVolume"))->setEnabled(!drums);
    cboCCVolume->setEnabled(!drums);
    optStereo[1]->setEnabled(!drums && Wave().Channels == 2);
    if (drums && optStereo[1]->isChecked()) stereoGroup_->SetValue(0);
    ShowInstrumentTexts(drums);
    cmdDrumKitEdit->setVisible(drums);
    cmdPatchMapEdit->setVisible(!drums);
    // The wizard drives its hidden model through its own steps.
    if (NW_EDITION_TUTTORA || WizardMode) return;
    // A project of one part holds one drum sound, never a drum kit: the kit
    // cannot be chosen, and the tip says why.
    optFilter[1]->setEnabled(EnsembleAllowed() && optFilter[0]->isEnabled());
    optFilter[1]->setToolTip(EnsembleAllowed() ? QString()
                                               : AppTitle + QStringLiteral(" converts drums to the one "
                                                                           "percussion sound chosen below; "
                                                                           "it cannot convert a drum kit."));
    if (!EnsembleAllowed() && optFilter[1]->isChecked()) {
        {
            const QSignalBlocker block(filterGroup_.get());
            filterGroup_->SetValue(0);
        }
        optFilter_Click(0);
    }
}

bool frmProperties::EnsembleAllowed() const {
    return NW_EDITION_TUTTORA || WizardMode || !optBeatDetect[1]->isChecked();
}

void frmProperties::ShowSinglePart(bool tell) {
    if (NW_EDITION_TUTTORA || TempFilter != 0 || WizardMode || !EnsembleAllowed()) return;
    const SinglePart part = SinglePartOf(TempActive, TempChannel, TempPatch);
    if (part.part >= 0) {
        txtChannel->setText(QString::number(part.channel));
        txtChannel_LostFocus();
        // Code, not the user, chooses the program.
        const forms::Filling filling(*this);
        const int item = [&] {
            for (int i = 0; i < cboMidiPatch->count(); ++i)
                if (LeadingWhole(cboMidiPatch->itemText(i)) == part.program) return i;
            return -1;
        }();
        cboMidiPatch->setCurrentIndex(item);
        TempMidiPatch = part.program;
    }
    if (!tell) return;
    const QString program = cboMidiPatch->currentIndex() >= 0
                                ? cboMidiPatch->currentText()
                                : QStringLiteral("program %1").arg(TempMidiPatch);
    if (const std::optional<QString> notice =
            SinglePartNotice(part, AppTitle, txtPatchMap->text(), program, LeadingWhole(txtChannel->text())))
        Global::Messages().ShowMessage(*notice, MessageIcon::Information, kProjectEditor);
}

void frmProperties::optBeatDetect_Click(int Index) {
    const bool drums = Index == 1;
    ShowDrumsOrPolyphony(drums);
    if (!FormLoading) {
        txtChannel->setText(drums ? QStringLiteral("10") : QStringLiteral("1"));
        static_cast<nw::NegatedSlider*>(sldOutputThreshold)->SetSetting(drums ? 10 : 5);
        LoadEnsembleFile(ExePath +
                         (drums ? QStringLiteral("Drum Kits/Basic Kit.ndk")
                                : QStringLiteral("Ensembles/") + kExampleEnsemble + QStringLiteral(".ens")));
    }
    txtChannel_LostFocus();
    EnableApply();
}

void frmProperties::EnablePatchList(bool on) {
    for (QWidget* control : std::initializer_list<QWidget*>{lblMidiPatch, cboMidiPatch, cmdsndFilter})
        control->setEnabled(on);
}

void frmProperties::EnableInstrumentChoice(bool known) {
    for (QWidget* control : std::initializer_list<QWidget*>{cmdPatchMapBrowse, cmdPatchMapEdit,
                                                            cmdDrumKitEdit, lblPatchMap, txtPatchMap})
        control->setEnabled(known);
    for (QWidget* control : std::initializer_list<QWidget*>{lblChannel, txtChannel, spnChannel})
        control->setEnabled(!known);
    // With the ensemble, the list shows the program of a one-instrument ensemble.
    EnablePatchList(!known || std::count(TempActive.begin(), TempActive.end(), 1) == 1);
}

void frmProperties::optFilter_Click(int Index) {
    EnableApply();
    if (Index == 1) {
        TempFilter = 0;
        EnableInstrumentChoice(true);
        ShowSinglePart(!FormLoading);
        return;
    }
    if (TempFilter == -1) return;
    TempFilter = -1;
    EnableInstrumentChoice(false);
}

void frmProperties::FillPatchList(Long channel, std::optional<Long> preferred) {
    QStringList items;
    int chosen = 0;
    if (channel == 10) {
        lblMidiPatch->setText(QStringLiteral("Assign to Percussion:"));
        items = PercussionLines();
        chosen = kDefaultDrumItem;
    } else {
        lblMidiPatch->setText(QStringLiteral("Assign to Patch:"));
        for (const Ensembles::Instrument& item : Ensembles::ReadInstrumentList(ExePath).items)
            items.append(item.entry);
    }
    if (preferred)
        for (int i = 0; i < items.size(); ++i)
            if (LeadingWhole(items[i]) == *preferred) {
                chosen = i;
                break;
            }
    // Code, not the user, chooses: the wizard's instrument defaults stay out.
    const forms::Filling filling(*this);
    FillList(cboMidiPatch, items, chosen < items.size() ? chosen : static_cast<int>(items.size()) - 1);
    LastChannel = channel;
}

void frmProperties::txtChannel_LostFocus() {
    const std::optional<Long> typed = WholeNumber(ReadLocaleNumber(txtChannel->text()));
    if (!typed) {
        txtChannel->setText(channelHold_);
        return;
    }
    const Long channel = std::clamp<Long>(*typed, 1, 16);
    if (QString::number(channel) != txtChannel->text()) txtChannel->setText(QString::number(channel));
    channelHold_ = txtChannel->text();
    if ((channel == 10) != (LastChannel == 10)) FillPatchList(channel);
}

void frmProperties::spnChannel_Step(int delta) {
    const Long now = WholeNumber(ReadLocaleNumber(txtChannel->text())).value_or(1);
    txtChannel->setText(QString::number(now + delta));
    txtChannel_LostFocus();
    QCoreApplication::processEvents();
}

void frmProperties::SelectPatch(Long number) {
    for (int i = 0; i < cboMidiPatch->count(); ++i)
        if (LeadingWhole(cboMidiPatch->itemText(i)) == number) {
            if (cboMidiPatch->currentIndex() == i)
                cboMidiPatch_Click();
            else
                cboMidiPatch->setCurrentIndex(i);
            return;
        }
}

void frmProperties::cboMidiPatch_Click() {
    EnableApply();
    TempMidiPatch = LeadingWhole(cboMidiPatch->currentText());
    if (!WizardMode || TempFilter != 0 || FormLoading) return;

    // The wizard's instrument becomes a one-instrument ensemble with its typical range.
    if (!txtWaveFile.isEmpty()) chkAutoDetectNote->setChecked(true);
    const Ensembles::InstrumentList instruments = Ensembles::ReadInstrumentList(ExePath);
    if (instruments.missing) return;
    const Ensembles::Instrument* line = instruments.LineFor(static_cast<double>(TempMidiPatch));
    if (!line) return;
    pitchRange.TempKeyMax = std::min<Long>(line->high, 85);
    pitchRange.TempKeyMin = std::min(std::max<Long>(line->low, 28), pitchRange.TempKeyMax);
    VirtualSRChange(pitchRange, TopNote(VirtualSampleRate, TempRefPitch));
    ShowPitchRange();
    txtPitchMode->setText(QString::number(line->polyphony));
    if (auto* wizard = forms::Forms().Get<forms::frmWizard>(); wizard && wizard->cboFilter) {
        const QString text = wizard->cboFilter->currentText();
        if (const qsizetype dash = text.indexOf(QStringLiteral(" - "), 1); !text.isEmpty() && dash >= 0)
            txtPatchMap->setText(text.mid(dash + 3));
    }
    TempActive.fill(0);
    TempActive[0] = 1;
    TempPartKeyMin[0] = line->low;
    TempPartKeyMax[0] = line->high;
    TempTrack[0] = 0;
    TempPoly[0] = std::clamp<Long>(LeadingWhole(txtPitchMode->text()), 1, 128);
}

std::optional<QString> frmProperties::ReadEnsembleInto(const QString& path) {
    const bool drums = optBeatDetect[1]->isChecked();
    QString error;
    if (drums) {
        LastDrumKitDir = PathOf(path);
        Ensembles::DrumKitFile kit;
        const Ensembles::DrumKitFileResult result = Ensembles::ReadDrumKitFile(path, kit);
        if (!result.read) return result.error;
        TempDrumKit = kit.DrumList;
        TempPoly[15] = kit.Poly;
    } else {
        LastEnsembleDir = PathOf(path);
        Global::EnsembleRecord read = EditingEnsemble;
        const Ensembles::EnsembleFileResult result = Ensembles::ReadEnsembleFile(path, read);
        if (!result.read) return result.error;
        EditingEnsemble = read;
        AssignChannels();
    }
    txtPatchMap->setText(Ensembles::NameOfFile(path));
    if (TempChannel[15] != 10) {
        for (int n = 9; n <= 14; ++n)
            TempChannel[n] = n + 2;
        TempChannel[15] = 10;
        TempPoly[15] = 3;
    }
    return std::nullopt;
}

void frmProperties::LoadEnsembleFile(const QString& path) {
    if (const std::optional<QString> error = ReadEnsembleInto(path))
        Global::Messages().ShowMessage(
            QStringLiteral("The file \"%1\" cannot be read: %2").arg(QDir::toNativeSeparators(path), *error),
            MessageIcon::Exclamation, kProjectEditor);
}

void frmProperties::AssignChannels() {
    // Without a master MIDI file every channel is free: the parts are numbered
    // afresh, so an ensemble with doubled or missing channels comes out in order.
    const Ensembles::ChannelFlags noneUsed{};
    Long channel = LeadingWhole(txtChannel->text());
    const Ensembles::ChannelAssignment result = Ensembles::AssignChannels(
        channel, TempActive, TempChannel, TempMasterFile.isEmpty() ? noneUsed : MasterChannelUsed);
    txtChannel->setText(QString::number(channel));
    channelHold_ = txtChannel->text();
    if (result.singleChannelMissing)
        Global::Messages().ShowMessage(Ensembles::kNoChannelLeft, MessageIcon::Critical, kScoreBuilder);
    if (result.partsMuted)
        Global::Messages().ShowMessage(Ensembles::kEnsembleTooLarge, MessageIcon::Critical, kScoreBuilder);
}

void frmProperties::cmdPatchMapBrowse_Click() {
    const bool drums = optBeatDetect[1]->isChecked();
    const QString name = txtPatchMap->text();
    const bool unnamed = name.isEmpty() || name == QLatin1String("[unnamed]");
    nw::FileDialogRequest request;
    if (drums) {
        request.title = QStringLiteral("Select Drum Kit");
        request.filter = QStringLiteral("Drum Kits (*.ndk)|*.ndk|All Files (*.*)|*.*");
        request.defaultExt = QStringLiteral("ndk");
        request.initialDir = LastDrumKitDir;
        request.fileName = unnamed ? QString() : name + QStringLiteral(".ndk");
    } else {
        request.title = QStringLiteral("Select Ensemble");
        request.filter = QStringLiteral("Ensembles (*.ens;*.npm)|*.ens;*.npm|All Files (*.*)|*.*");
        request.defaultExt = QStringLiteral("ens");
        request.initialDir = LastEnsembleDir;
        request.fileName = unnamed ? QString() : name + QStringLiteral(".ens");
    }
    request.fileMustExist = true;
    request.hideReadOnly = true;
    const std::optional<QString> chosen = nw::FileDialogs().Open(request, this);
    if (!chosen) return;

    if (FileTitleOf(*chosen) == QLatin1String("Full Orchestra")) {
        nw::Message question;
        question.text = QStringLiteral(
            "The Full Orchestra ensemble contains many instruments.  For best results, the ensemble should "
            "include only those instruments that are in your original audio.  Are you sure you want to "
            "select Full Orchestra?");
        question.title = kProjectEditor;
        question.icon = nw::MsgIcon::Exclamation;
        question.buttons = nw::MsgButtons::YesNo;
        question.defaultButton = nw::MsgAnswer::No;
        if (nw::MsgBox(question, this) != nw::MsgAnswer::Yes) return;
    }
    // A file that cannot be read keeps the ensemble as it was, and no editor opens on it.
    if (const std::optional<QString> error = ReadEnsembleInto(*chosen)) {
        Global::Messages().ShowMessage(QStringLiteral("The file \"%1\" cannot be read: %2")
                                           .arg(QDir::toNativeSeparators(*chosen), *error),
                                       MessageIcon::Exclamation, kProjectEditor);
        return;
    }
    EnableApply();
    EditEnsemble();
    ShowSinglePart(true);
}

void frmProperties::cmdPatchMapEdit_Click() {
    if (EditEnsemble()) ShowSinglePart(true);
}

bool frmProperties::EditEnsemble() {
    const auto show = [this]<class I>() {
        if (!forms::Forms().Bound<I>()) return false;
        forms::Forms().Show<I>(this);
        forms::Forms().Release<I>();
        raise();
        return true;
    };
    if (optBeatDetect[1]->isChecked()) {
        show.operator()<forms::frmDrum>();
        return false;
    }
    if (!show.operator()<forms::frmEns>() || !EnsembleAccepted) return false;
    const auto active = std::find(TempActive.begin(), TempActive.end(), 1);
    const bool single = active != TempActive.end() && std::count(active, TempActive.end(), 1) == 1;
    EnablePatchList(single);
    if (single) SelectPatch(TempPatch[static_cast<std::size_t>(active - TempActive.begin())]);
    return true;
}

void frmProperties::cmdDrumKitEdit_Click() {
    const auto show = [this]<class I>() {
        if (!forms::Forms().Bound<I>()) return;
        forms::Forms().Show<I>(this);
        forms::Forms().Release<I>();
        raise();
    };
    if (optBeatDetect[1]->isChecked())
        show.operator()<forms::frmDrum>();
    else
        show.operator()<forms::frmEns>();
}

} // namespace project_editor
