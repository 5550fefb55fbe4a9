/*
 * Lays out the project properties window from a table of control rows and joins the controls to
 * the window's handlers. BuildWindow turns the table into widgets, looks them up by name, and sets
 * their ranges, lists and numeric rules. ConnectHandlers then ties their signals to the click,
 * change and focus handlers, and to the small stepping rules written in place. It uses the
 * pointers, option groups and timers that BuildWindow stores, so it has to run second. That order
 * also keeps the filling of the lists from being taken for the user's choices. Most edits end in
 * EnableApply, while timeRange, pitchRange and holdText_ carry state between the controls.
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
using nw::ControlKind;
using nw::ControlRow;

namespace project_editor {

namespace {

// Both sizes are in twips, 1440 to the inch, so at 96 pixels to the inch the window is 482 by 428
// pixels. The width is the tab strip's 6990 plus a margin of 120 on either side.
constexpr int kWidth = 7230;
// The bottom buttons end at 5820 + 375 = 6195, which leaves 225 twips below them. Rows moved
// further down need a larger height here, as the window cannot be resized.
constexpr int kHeight = 6420;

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

} // namespace

// Creates the widgets and gives them the settings that do not depend on a project. The steps build
// on each other: the layout comes first, then the lookups, then the settings made through the
// looked-up pointers. No handler of ConnectHandlers may be connected yet, because filling lists
// and setting ranges makes Qt emit change signals.
void frmProperties::BuildWindow() {
    setFixedSize(nw::Twips(kWidth), nw::Twips(kHeight));
    // A row's last column names its parent, and a row without one lies on the window itself. A
    // number in brackets picks a tab page: tabProperties(3) is the Dynamics page. In the table
    // each parent stands before its children; keep that order when adding rows. The layout is kept
    // in a member because ConnectHandlers looks up more controls through it.
    layout_ = std::make_unique<nw::FormLayout>(this, kRows);
    const nw::FormLayout& l = *layout_;

    // The lookups go by the text of the name, which the compiler cannot check against the table.
    // Renaming a row therefore means changing its name here, in the Control calls and in
    // ConnectHandlers too. The type asked for has to suit the kind given in the row.
    tabProperties = l.Get<nw::TabControl>(QStringLiteral("tabProperties"));
    cmdHelp = l.Get<QPushButton>(QStringLiteral("cmdHelp"));
    cmdOK = l.Get<QPushButton>(QStringLiteral("cmdOK"));
    cmdCancel = l.Get<QPushButton>(QStringLiteral("cmdCancel"));
    cmdApply = l.Get<QPushButton>(QStringLiteral("cmdApply"));

    cboAudioFile = l.Get<QComboBox>(QStringLiteral("cboAudioFile"));
    // An editable combo box in Qt adds the typed text to its list when Return is pressed. This
    // turns that off, so a typed path enters the list only when code puts it there.
    cboAudioFile->setInsertPolicy(QComboBox::NoInsert);
    cmdRecord = l.Get<QPushButton>(QStringLiteral("cmdRecord"));
    cmdCD = l.Get<QPushButton>(QStringLiteral("cmdCD"));
    cmdWaveBrowse = l.Get<QPushButton>(QStringLiteral("cmdWaveBrowse"));
    cmdWaveEdit = l.Get<QPushButton>(QStringLiteral("cmdWaveEdit"));
    fraTimeRange = l.Get<QGroupBox>(QStringLiteral("fraTimeRange"));
    chkEntireRange = l.Get<QCheckBox>(QStringLiteral("chkEntireRange"));
    txtStart = l.Get<nw::TimeBox>(QStringLiteral("txtStartPoint"));
    txtEnd = l.Get<nw::TimeBox>(QStringLiteral("txtEndPoint"));
    // Two more pointers to the same two boxes, not further controls. txtStart and txtEnd have the
    // TimeBox type, which the LostFocus connections and the stepping in ConnectHandlers need.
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
    // Zero is the centre, with 50 steps to either side. Ticks every 10 put one exactly on the
    // centre, which cmdStereoPanZero is there to restore.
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

    // The member is a plain QSlider pointer, so SetSettingRange has to be called through this
    // local NegatedSlider pointer before the slider is stored. The output slider below is handled
    // the same way, while sldGain has the full type and needs no local.
    auto* input = l.Get<nw::NegatedSlider>(QStringLiteral("sldInputThreshold"));
    input->SetSettingRange(1, 32767);
    input->setSingleStep(1);
    // The range is 32766 steps wide, so 128 presses of Page Up or Page Down cross it, while the
    // arrow keys still move by one for fine setting.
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
    // The range of 375 takes 75 page steps of 5, and a tick every 25 divides it into 15 equal
    // parts.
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
    // Two characters and the digit pattern restrict what can be typed, not the value: 99 passes,
    // and so does an empty box. The pattern has to accept empty text, because QLineEdit holds back
    // editingFinished while its validator finds the text unacceptable, and txtChannel_LostFocus
    // hangs on that signal. The validator belongs to the box and is deleted with it.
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
    // The name can be selected and copied but not typed; it changes only when code sets it.
    txtPatchMap->setReadOnly(true);
    cmdPatchMapBrowse = l.Get<QPushButton>(QStringLiteral("cmdPatchMapBrowse"));
    cmdPatchMapEdit = l.Get<QPushButton>(QStringLiteral("cmdPatchMapEdit"));
    cmdDrumKitEdit = l.Get<QPushButton>(QStringLiteral("cmdDrumKitEdit"));
    cmdPatchMapEdit->setToolTip(QStringLiteral("Edit Ensemble"));
    cmdDrumKitEdit->setToolTip(QStringLiteral("Edit Drum Kit"));
    // Both edit buttons have the same place and size in the table, so only one of them may be
    // visible at a time. The drum kit button starts hidden; code that shows it has to hide the
    // ensemble button as well.
    cmdDrumKitEdit->setVisible(false);

    // Fills one array of radio buttons and joins them into a group. The same i is used for the
    // array and for the group, so the index that OptionGroup::Click hands to a handler also finds
    // the button in the array. The array's size decides how many buttons are looked up, so an
    // option added to the table also needs a larger array. The group lives in a member, since
    // ConnectHandlers connects to it later.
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

    // The first item added to an empty combo box becomes the current one, and Qt signals that.
    // cboKey_Click is not connected yet, so filling the list does not count as choosing a key.
    for (const QString& text : KeyListTexts)
        cboKey->addItem(text);
    // Both lists get the same texts in the same order, so an index means the same controller in
    // either of them.
    for (QComboBox* list : {cboCCVolume, cboCCBright})
        for (const QString& text : ControllerListTexts)
            list->addItem(text);

    // The text names the rule to look up, so it has to match the rule's name exactly. Where the
    // member is a plain QLineEdit the box is cast first; a cast that yields null is passed over by
    // ConfigureNumericBox, which leaves that box without its rule.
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
    // Play starts disabled too, so code elsewhere has to enable it before a click can start the
    // audio and bring Tap and Stop into use.
    cmdPlay->setEnabled(false);
    cmdPlay->setToolTip(QStringLiteral("Start playing the audio file"));
    cmdTempoTapper->setToolTip(QStringLiteral("Tap in the Tempo here or with the space bar"));
    cmdStop->setToolTip(QStringLiteral("Stop playing the audio file"));
    lblBeatCount->setToolTip(QStringLiteral("Counter Display"));
    lblBeatCount->setAlignment(Qt::AlignCenter);
    lblBeatCount->setAutoFillBackground(true);
    // The colours are fixed rather than taken from the palette, so the counter stays green on
    // black under any desktop theme.
    lblBeatCount->setStyleSheet(QStringLiteral("QLabel { background-color: black; color: #00ff00; }"));

    // The up-down buttons of the numeric boxes write their box.
    const auto buddy = [&](const char* spin, QLineEdit* box, int low, int high, int step) {
        // The limits set here bind the arrows alone. Typed text is held to the range that
        // ConfigureNumericBox takes from the entry rules, so a change to one range usually calls
        // for the same change in the other. The speed arrows are missing from this list because
        // they move in steps of 5 and write their text through SpeedText in ConnectHandlers.
        auto* upDown = l.Get<nw::UpDown>(QString::fromLatin1(spin));
        upDown->SetRange(low, high);
        upDown->SetIncrement(step);
        upDown->SetBuddy(box);
    };
    buddy("spnPitchMode", txtPitchMode, 1, 128, 1);
    buddy("spnReferencePitch", txtReferencePitch, -50, 50, 1);
    buddy("spnOctaves", txtOctaves, -10, 10, 1);
    // Eleven is enough, since twelve half steps make an octave and belong in the box above. The
    // two together reach 10 × 12 + 11 = 131 half steps either way.
    buddy("spnHalfSteps", txtHalfSteps, -11, 11, 1);
    // Zero is in the range on purpose: ConnectHandlers shows it as the word Auto.
    buddy("spnTimeNum", txtTimeNum, 0, 99, 1);

    auto* noteRange = l.Get<nw::RangeSlider>(QStringLiteral("sldNoteRange"));
    // The slider holds note numbers negated, so note 60 is the value -60 and the range covers
    // notes 0 to 127. Code that reads or sets the slider has to change the sign, as the mouse
    // handler in ConnectHandlers does.
    noteRange->setRange(-127, 0);
    noteRange->setSingleStep(1);
    // Twelve half steps, so a page step and the distance between ticks are both one octave.
    noteRange->setPageStep(12);
    noteRange->setTickInterval(12);
    // The slider lies across the frame: the higher notes to the right, as on a keyboard.
    noteRange->setInvertedAppearance(true);
    // The negated values would otherwise make the keys run backwards. With inverted controls Page
    // Up lowers the value, for example from -60 to -72, which is the note one octave higher.
    noteRange->setInvertedControls(true);
    for (const auto& [name, tip] :
         {std::pair{"cmdsndKeyMax", "Play High Note"}, std::pair{"cmdsndKeyMin", "Play Low Note"},
          std::pair{"cmdsndKey", "Play Tonic Chord"}}) {
        // These buttons have no member of their own and are looked up by name, here and again in
        // ConnectHandlers. A PictureButton row is expected to give a QToolButton; the result of
        // the cast is used without a test, so the kind in the table must stay as it is.
        auto* button = qobject_cast<QToolButton*>(Control(QString::fromLatin1(name)));
        button->setToolTip(QString::fromLatin1(tip));
        // The note sign is the button's face.
        button->setText(QStringLiteral("\u266A"));
        // A tool button shows only its icon by default. The text style has the note sign drawn
        // whatever icon the button may carry.
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    Control(QStringLiteral("cmdSpeedZero"))->setToolTip(QStringLiteral("Zero Out Speed Change"));
    // The middle label is the mean of the two ends, (5 + 235) / 2 = 120, so the labels suit a dial
    // with an even scale.
    l.Get<nw::GaugeDial>(QStringLiteral("dialTempo"))
        ->SetScaleLabels(QStringLiteral("5"), QStringLiteral("120"), QStringLiteral("235"));

    // The watch on the playback and the preview timer tick on the window's
    // event loop; the times they compare come from the clock.
    tmrPlayback_ = new nw::FormTimer(this);
    // The preview timer below has a tenth of this interval, as short notes need closer timing than
    // the watch on the audio. ConnectHandlers joins the two to PollPlayback and PollMidiPreview.
    tmrPlayback_->SetInterval(50);
    tmrMidi_ = new nw::FormTimer(this);
    tmrMidi_->SetInterval(5);
    // In a Qt dialog push buttons are auto-default, so Return pressed in a text box could click
    // one of them. Return in txtTempo is meant to take over the tempo instead. The search covers
    // the tab pages too but finds only buttons that already exist, so it comes last.
    for (auto* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

// Gives a box its allowed keys, length, range and way of reading text, all from the entry rule of
// that name. Call it once for a box, since another call would connect GotFocus again. A null box
// or an unknown name leaves everything as it was, without a message.
void frmProperties::ConfigureNumericBox(nw::NumericBox* box, const char* name) {
    const NumericEntryRule* rule = NumericEntryRuleFor(name);
    if (!box || !rule) return;
    box->SetAllowedKeys(rule->allowedKeys);
    // A length of zero or less in the rule means no limit of its own, and the box keeps the one it
    // has.
    if (rule->maxLength > 0) box->setMaxLength(rule->maxLength);
    // This is the range that ClampToRange applies when the user leaves the box; ConnectHandlers
    // makes those calls.
    box->SetRange(rule->low, rule->high);
    // The lambda keeps the pointer, not a copy of the rule, so the rule has to exist for as long
    // as the box may read text.
    box->SetReader([rule](const QString& text) { return ReadEntry(*rule, text); });
    // The configured boxes share this one string by address, so the remembered text is that of the
    // window and not of a single box. The connection below copies it to HoldVal when a box is
    // entered.
    box->ShareHoldVal(&holdText_);
    // Other windows read and write the remembered text as the public HoldVal.
    connect(box, &nw::NumericBox::GotFocus, this, [this] { HoldVal = holdText_; });
}

// Connects the controls to their handlers; call it once, after BuildWindow, because a second call
// would make each handler run twice. The choice of signal matters. The textChanged, toggled,
// currentIndexChanged and valueChanged signals also fire when code changes a control, so loading
// values into the window runs these handlers and can enable Apply. The textEdited signal fires
// only for the user's typing. Several slots on one signal run in the order they are connected,
// which some pairs below depend on.
void frmProperties::ConnectHandlers() {
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(tabProperties, &nw::TabControl::Click, this, [this](int) { tabProperties_Click(); });

    // Audio files
    connect(cboAudioFile, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports index -1 when the list becomes empty or loses its selection, which is not a
        // choice of a file. Taking out the current item makes Qt select another one and signal it;
        // removing_ keeps that from being treated as a click. The MIDI list has the same guard.
        if (index >= 0 && !removing_) cboAudioFile_Click();
    });
    // Picking a list entry also changes the text but does not emit textEdited, so a pick runs
    // cboAudioFile_Click without running cboAudioFile_Change.
    connect(cboAudioFile->lineEdit(), &QLineEdit::textEdited, this, [this] { cboAudioFile_Change(); });
    // The key code is passed by reference, which lets the handler change it. The filter sits on
    // the line edit because that is where typing in an editable combo box arrives; cboMidiFile has
    // a plain ComboBox row, so its filter goes on the combo box itself.
    nw::FilterKeys(cboAudioFile->lineEdit(), [this](int& KeyAscii) { cboAudioFile_KeyPress(KeyAscii); });
    nw::FilterKeys(cboMidiFile, [this](int& KeyAscii) { cboMidiFile_KeyPress(KeyAscii); });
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
    // A typed time is taken when its box is left. While the user is still typing, the connections
    // below only enable Apply, so a half-typed time is not judged.
    connect(txtStart, &nw::TimeBox::LostFocus, this, [this] { txtStartPoint_LostFocus(); });
    connect(txtEnd, &nw::TimeBox::LostFocus, this, [this] { txtEndPoint_LostFocus(); });
    connect(txtStart, &QLineEdit::textEdited, this, [this] { EnableApply(); });
    connect(txtEnd, &QLineEdit::textEdited, this, [this] { EnableApply(); });
    // Runs one stepping rule of TimeRange for an arrow button. The rule is passed as a pointer to
    // a member function, so the four arrow directions share the code around it. The rule may
    // return a message, for instance when it has something to tell about the step.
    const auto step = [this](std::optional<EditorMessage> (TimeRange::*rule)(), nw::TimeBox* box) {
        // Clicking an arrow can follow typing, so the texts of both boxes are copied in first.
        // Without this the rule would step from the times of an earlier state.
        timeRange.startText = txtStart->Text();
        timeRange.endText = txtEnd->Text();
        const auto message = (timeRange.*rule)();
        // The range is shown before any message, so the boxes already agree with timeRange while
        // the user reads it. The focus goes back to the stepped box after the message, which would
        // otherwise take it away.
        ShowTimeRange();
        EnableApply();
        if (message) {
            Show(*message);
            box->ReturnFocus();
        }
    };
    // The slot keeps its own copy of step, as the local one is gone once this method returns.
    // Capturing it by reference would leave the slot with a dangling reference.
    connect(spnStartPoint, &nw::UpDown::UpClick, this, [=, this] { step(&TimeRange::StartUp, txtStart); });
    connect(spnStartPoint, &nw::UpDown::DownClick, this,
            [=, this] { step(&TimeRange::StartDown, txtStart); });
    connect(spnEndPoint, &nw::UpDown::UpClick, this, [=, this] { step(&TimeRange::EndUp, txtEnd); });
    connect(spnEndPoint, &nw::UpDown::DownClick, this, [=, this] { step(&TimeRange::EndDown, txtEnd); });
    // A press moves the slider to the value that SliderMouseDown chooses from the Shift key, so
    // the drag starts from there. The release hands over the final value with the Shift state of
    // that moment, and only then are the boxes brought up to date.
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
    // Setting the text inside this handler emits textChanged again and runs it a second time. The
    // comparison ends that: once TuningTextOnChange returns the text it was given, nothing more is
    // set. A change to that function has to keep its own results unchanged, or this would not
    // stop.
    connect(txtReferencePitch, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString shown = TuningTextOnChange(text);
        if (shown != text) txtReferencePitch->setText(shown);
        EnableApply();
    });

    // Pitch
    connect(beatDetectGroup_.get(), &nw::OptionGroup::Click, this,
            [this](int index) { optBeatDetect_Click(index); });
    connect(majorMinorGroup_.get(), &nw::OptionGroup::Click, this, [this] { EnableApply(); });
    // The casts give the list a single element type, because the octave and half step members are
    // NumericBox pointers and the others are QLineEdit pointers. txtPitchMode gets a further
    // textChanged slot below, which runs after this one.
    for (QLineEdit* box : {txtPitchMode, static_cast<QLineEdit*>(txtOctaves),
                           static_cast<QLineEdit*>(txtHalfSteps), txtKeyMin, txtKeyMax})
        connect(box, &QLineEdit::textChanged, this, [this] { EnableApply(); });
    // These boxes only need Apply here. chkAutoDetectNote and chkAutoTiming are connected once
    // more below for their further effects, which run after Apply has been enabled.
    for (QCheckBox* box : {chkAutoDetectNote, chkPitchBend, chkConstrain, chkTrackTempo, chkAutoTiming,
                           chkVelocityOn, chkVelocityOff, chkAGC})
        connect(box, &QCheckBox::toggled, this, [this] { EnableApply(); });
    connect(qobject_cast<nw::NumericBox*>(txtPitchMode), &nw::NumericBox::LostFocus, this,
            [this] { txtPitchMode_LostFocus(); });
    // The range is applied on leaving the box rather than at each key, so passing states such as a
    // lone minus sign can be typed. The lambda copies the pointer, since the loop variable does
    // not outlive the loop.
    for (nw::NumericBox* box : {txtOctaves, txtHalfSteps, txtReferencePitch})
        connect(box, &nw::NumericBox::LostFocus, this, [box] { box->ClampToRange(); });
    connect(cboKey, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) cboKey_Click();
    });
    for (QComboBox* list : {cboCCBright, cboCCVolume, cboChordRes, cboTimeDenom})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { EnableApply(); });

    // Timing
    connect(chkTempoDetect, &QCheckBox::toggled, this, [this] { chkTempoDetect_Click(); });
    connect(txtTempo, &QLineEdit::textChanged, this, [this] { txtTempo_Change(); });
    // Leaving the box and pressing Return both take over the tempo. Return does not move the
    // focus, so one entry can run the handler twice, and txtTempo_LostFocus has to give the same
    // result the second time.
    connect(Box(txtTempo), &nw::NumericBox::LostFocus, this, [this] { txtTempo_LostFocus(); });
    connect(txtTempo, &QLineEdit::returnPressed, this, [this] { txtTempo_LostFocus(); });
    connect(txtSpeed, &QLineEdit::textChanged, this, [this] { EnableApply(); });
    // A number within reach is written back in the form SpeedText gives it. If ClampToRange
    // returns nothing, no text is written here, but the dial is set in either case. Typing alone
    // does not move the dial, as textChanged is tied only to EnableApply.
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
    // A press puts the slider on the end to be dragged: the highest note with Shift, the lowest
    // without. The minus sign turns the note into the slider's value, so a TempKeyMax of 84
    // becomes -84.
    connect(noteRange, &nw::RangeSlider::MouseDown, this, [this, noteRange](Qt::KeyboardModifiers m) {
        noteRange->setValue(static_cast<int>(m.testFlag(Qt::ShiftModifier) ? -pitchRange.TempKeyMax
                                                                           : -pitchRange.TempKeyMin));
    });
    // The Shift key is read anew at release, so it is the state at that moment that
    // sldNoteRange_MouseUp receives.
    connect(noteRange, &nw::RangeSlider::MouseUp, this,
            [this](Qt::KeyboardModifiers m) { sldNoteRange_MouseUp(m.testFlag(Qt::ShiftModifier)); });
    // Unlike the time slider, this one follows valueChanged, so the jump made by the mouse press
    // counts as a change too.
    connect(noteRange, &QSlider::valueChanged, this, [this] { EnableApply(); });
    // Shared by the four arrows of the two note boxes. The rule changes pitchRange and returns
    // false if no step was made, in which case the box and Apply stay untouched. The top note is
    // worked out at every step, so a new sample rate or tuning counts at once; only KeyMaxUp makes
    // use of it.
    const auto rangeStep = [this](bool (*rule)(PitchRange&, Long), QLineEdit* box, bool high) {
        if (!rule(pitchRange, TopNote(VirtualSampleRate, TempRefPitch))) return;
        box->setText(ValToKey(high ? pitchRange.TempKeyMax : pitchRange.TempKeyMin));
        // After the new name is in the box, the handler for leaving it is called directly, so a
        // step goes through the same path as a typed note. The text has to be set first, or the
        // handler would find the old name.
        high ? txtKeyMax_LostFocus() : txtKeyMin_LostFocus();
        EnableApply();
    };
    auto* spnKeyMax = layout_->Get<nw::UpDown>(QStringLiteral("spnKeyMax"));
    auto* spnKeyMin = layout_->Get<nw::UpDown>(QStringLiteral("spnKeyMin"));
    connect(spnKeyMax, &nw::UpDown::UpClick, this, [=, this] {
        rangeStep([](PitchRange& r, Long top) { return KeyMaxUp(r, top); }, txtKeyMax, true);
    });
    // The rule is a plain function pointer, so these lambdas may capture nothing. The unused top
    // note stays in their parameter list to fit the common type.
    connect(spnKeyMax, &nw::UpDown::DownClick, this,
            [=, this] { rangeStep([](PitchRange& r, Long) { return KeyMaxDown(r); }, txtKeyMax, true); });
    connect(spnKeyMin, &nw::UpDown::UpClick, this,
            [=, this] { rangeStep([](PitchRange& r, Long) { return KeyMinUp(r); }, txtKeyMin, false); });
    connect(spnKeyMin, &nw::UpDown::DownClick, this,
            [=, this] { rangeStep([](PitchRange& r, Long) { return KeyMinDown(r); }, txtKeyMin, false); });
    // Middle C is C5 here, so note 121 is a C sharp in octave 10. A letter, a sharp sign and two
    // digits need four characters.
    for (QLineEdit* box : {txtKeyMin, txtKeyMax})
        box->setMaxLength(4);
    // A note box takes its typed name when it is left, and selects it for typing over when entered.
    nw::WatchFocus(
        txtKeyMax, [this] { nw::SelectAllDeferred(txtKeyMax); }, [this] { txtKeyMax_LostFocus(); });
    nw::WatchFocus(
        txtKeyMin, [this] { nw::SelectAllDeferred(txtKeyMin); }, [this] { txtKeyMin_LostFocus(); });
    connect(txtPitchMode, &QLineEdit::textChanged, this, [this] { txtPitchMode_Change(); });
    // Connected after the clamping of this box above, so txtPitchMode_Change runs when the octaves
    // are already within range.
    connect(txtOctaves, &nw::NumericBox::LostFocus, this, [this] { txtPitchMode_Change(); });
    connect(chkAutoDetectNote, &QCheckBox::toggled, this, [this] { chkAutoDetectNote_Click(); });
    // The note buttons are tool buttons, so they are cast to QAbstractButton, the class that
    // declares clicked for both tool and push buttons.
    connect(qobject_cast<QAbstractButton*>(Control(QStringLiteral("cmdsndKeyMax"))),
            &QAbstractButton::clicked, this, [this] { cmdsndKeyMax_Click(); });
    connect(qobject_cast<QAbstractButton*>(Control(QStringLiteral("cmdsndKeyMin"))),
            &QAbstractButton::clicked, this, [this] { cmdsndKeyMin_Click(); });
    connect(qobject_cast<QAbstractButton*>(Control(QStringLiteral("cmdsndKey"))), &QAbstractButton::clicked,
            this, [this] { cmdsndKey_Click(); });

    // Speed and meter
    auto* spnSpeed = layout_->Get<nw::UpDown>(QStringLiteral("spnSpeed"));
    // Steps the speed from the number in the box, or from 100 if WholeNumber gives none. A
    // fraction is rounded first, halves to even: 97.5 counts as 98 and steps up to 103. A step
    // down is refused below 30 and a step up above 395, so 30 can still go to 25 and 395 to 400,
    // but 29 and 396 stay where they are.
    const auto stepSpeed = [this](int delta) {
        const Long now = WholeNumber(Val(txtSpeed->text())).value_or(100);
        if ((delta < 0 && now < 30) || (delta > 0 && now > 395)) return;
        txtSpeed->setText(SpeedText(now + delta));
        // The dial does not follow the text by itself, so code that sets the speed has to set the
        // dial too. Apply needs no call here, because the changed text enables it through
        // textChanged.
        SetSpeedGauge();
    };
    connect(spnSpeed, &nw::UpDown::UpClick, this, [=] { stepSpeed(5); });
    connect(spnSpeed, &nw::UpDown::DownClick, this, [=] { stepSpeed(-5); });
    connect(qobject_cast<QPushButton*>(Control(QStringLiteral("cmdSpeedZero"))), &QPushButton::clicked, this,
            [this] {
                // Zeroing the change means a speed of 100, not 0.
                txtSpeed->setText(SpeedText(100));
                SetSpeedGauge();
            });
    auto* spnTimeNum = layout_->Get<nw::UpDown>(QStringLiteral("spnTimeNum"));
    // The arrows count from 0 to 99, and at zero the box gets the word instead of the number.
    // Setting it runs txtTimeNum_Change like any other new text, so that handler has to cope with
    // text that is not a number.
    connect(spnTimeNum, &nw::UpDown::Change, this, [this, spnTimeNum] {
        if (spnTimeNum->Value() == 0) txtTimeNum->setText(QStringLiteral("Auto"));
    });
    // Switching easy timing on also selects the entire range. If that box was not yet checked, its
    // toggled signal runs chkEntireRange_Click as if the user had clicked it. Switching easy
    // timing off leaves the range alone.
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
    // The index is -1 while the list is empty or has no selection, so emptying it to fill it anew
    // does not count as choosing a patch.
    connect(cboMidiPatch, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) cboMidiPatch_Click();
    });
    connect(txtChannel, &QLineEdit::textChanged, this, [this] { EnableApply(); });
    // This comes on Return as well as on leaving the box, and also for an empty box, as the
    // validator accepts empty text. The connection above reacts to the text itself, so it also
    // covers a channel set by code.
    connect(txtChannel, &QLineEdit::editingFinished, this, [this] { txtChannel_LostFocus(); });
    // These arrows have no buddy box, unlike those set up in BuildWindow. They pass only a
    // direction, and spnChannel_Step works out the new channel.
    connect(spnChannel, &nw::UpDown::UpClick, this, [this] { spnChannel_Step(1); });
    connect(spnChannel, &nw::UpDown::DownClick, this, [this] { spnChannel_Step(-1); });
    connect(cmdsndFilter, &QPushButton::clicked, this, [this] { cmdsndFilter_Click(); });
    connect(cmdPatchMapBrowse, &QPushButton::clicked, this, [this] { cmdPatchMapBrowse_Click(); });
    connect(cmdPatchMapEdit, &QPushButton::clicked, this, [this] { cmdPatchMapEdit_Click(); });
    connect(cmdDrumKitEdit, &QPushButton::clicked, this, [this] { cmdDrumKitEdit_Click(); });
}

} // namespace project_editor
