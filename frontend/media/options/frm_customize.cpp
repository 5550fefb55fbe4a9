/*
 * Lets the user choose the linked programs, the soundfont, the devices and the display and preview
 * settings, with a trial of the audio input and of the MIDI output. The controls are built once
 * from a table, filled from model_ in Form_Load, and read back as a whole by Changed at an edit.
 * The model decides what may be applied and how the tests stand; ShowDevices turns that state into
 * the lamp, the wait text, the test button and the run of tmrLevel. tmrMidi ends the test note.
 * Edits stay in the model until Apply, or OK with something to apply, hands them on.
 */
#include "media/options/frm_customize.h"

#include "core/global_state.h"
#include "outside/outside_tools.h"
#include "toolkit/focus.h"
#include "toolkit/key_rule.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

namespace media {

using options::LampColour;
using options::Tool;

namespace {

constexpr int kHelpOptions = 25;
// The fixed window size in twips. At 15 twips to a pixel it is 484 by 432 pixels, and the widest
// frames, 7020 across, leave 120 at each side. A row placed beyond these limits would be cut off.
constexpr int kWidth = 7260;
constexpr int kHeight = 6480;
constexpr int kLampSize = 210;

using K = nw::ControlKind;

// Places in twips. Each row: kind, name, caption, left, top, width, height, container.
const nw::ControlRow kRows[] = {
    {K::Frame, "fraApps", "Linked Applications", 120, 120, 7020, 1800},
    {K::Label, "lblWave", "Audio:", 120, 330, 720, 255, "fraApps"},
    {K::TextBox, "txtWave", "", 840, 300, 5640, 315, "fraApps"},
    {K::PictureButton, "cmdWave", "", 6540, 300, 360, 315, "fraApps"},
    {K::Label, "lblMidi", "MIDI:", 120, 690, 720, 255, "fraApps"},
    {K::TextBox, "txtMidi", "", 840, 660, 5640, 315, "fraApps"},
    {K::PictureButton, "cmdMidi", "", 6540, 660, 360, 315, "fraApps"},
    {K::Label, "lblCDPlayer", "CD:", 120, 1050, 720, 255, "fraApps"},
    {K::TextBox, "txtCDPlayer", "", 840, 1020, 5640, 315, "fraApps"},
    {K::PictureButton, "cmdCDPlayer", "", 6540, 1020, 360, 315, "fraApps"},
    {K::Label, "lblMixer", "Mixer:", 120, 1410, 720, 255, "fraApps"},
    {K::TextBox, "txtMixer", "", 840, 1380, 5640, 315, "fraApps"},
    {K::PictureButton, "cmdMixer", "", 6540, 1380, 360, 315, "fraApps"},

    {K::Frame, "fraUserLevel", "User Level", 120, 2040, 2220, 1020},
    {K::Option, "optUserLevel(0)", "&Basic", 180, 330, 1900, 255, "fraUserLevel"},
    {K::Option, "optUserLevel(1)", "A&dvanced", 180, 660, 1900, 255, "fraUserLevel"},
    {K::Frame, "fraUsage", "MIDI File Usage", 2520, 2040, 2220, 1020},
    {K::CheckBox, "chkPlayEdit", "&Playback", 180, 330, 1900, 255, "fraUsage"},
    {K::CheckBox, "chkTranscribe", "No&tate", 180, 660, 1900, 255, "fraUsage"},
    {K::Frame, "fraBritish", "Note Values", 4920, 2040, 2220, 1020},
    {K::Option, "optBritish(0)", "A&merican", 180, 330, 1900, 255, "fraBritish"},
    {K::Option, "optBritish(1)", "B&ritish", 180, 660, 1900, 255, "fraBritish"},

    {K::Frame, "fraSpeaker", "Speaker Button Settings", 120, 3180, 3540, 1860},
    {K::Label, "lblShort", "Short", 120, 300, 900, 255, "fraSpeaker"},
    {K::Label, "lblDur", "Duration", 1020, 300, 1500, 255, "fraSpeaker"},
    {K::Label, "lblLong", "Long", 2520, 300, 900, 255, "fraSpeaker"},
    {K::Slider, "sldDur", "", 120, 540, 3300, 420, "fraSpeaker"},
    {K::Label, "lblSoft", "Soft", 120, 1080, 900, 255, "fraSpeaker"},
    {K::Label, "lblVel", "Volume", 1020, 1080, 1500, 255, "fraSpeaker"},
    {K::Label, "lblLoud", "Loud", 2520, 1080, 900, 255, "fraSpeaker"},
    {K::Slider, "sldVel", "", 120, 1320, 3300, 420, "fraSpeaker"},

    {K::Label, "lblWaveDevice", "Live Audio Device:", 3840, 3240, 3240, 255},
    {K::ComboBox, "cboWaveDevice", "", 3840, 3480, 2880, 315},
    {K::PictureButton, "cmdDevice", "", 6780, 3480, 360, 315},
    {K::Label, "lblWait", "Please wait...", 4200, 3870, 2400, 255},
    {K::Label, "lblMidiDevice", "MIDI Device:", 3840, 4260, 3240, 255},
    {K::ComboBox, "cboMidiDevice", "", 3840, 4500, 2880, 315},
    {K::PictureButton, "cmdsndTest", "", 6780, 4500, 360, 315},

    {K::Frame, "fraSynth", "Built-in Synthesizer", 120, 5160, 7020, 720},
    {K::Label, "lblSoundfont", "Soundfont:", 120, 330, 1080, 255, "fraSynth"},
    {K::TextBox, "txtSoundfont", "", 1260, 300, 5220, 315, "fraSynth"},
    {K::PictureButton, "cmdSoundfont", "", 6540, 300, 360, 315, "fraSynth"},

    {K::Button, "cmdHelp", "&Help", 120, 6000, 1095, 375},
    {K::Button, "cmdOK", "&OK", 3600, 6000, 1095, 375},
    {K::Button, "cmdCancel", "&Cancel", 4800, 6000, 1095, 375},
    {K::Button, "cmdApply", "&Apply", 6045, 6000, 1095, 375},
};

// The switch has no default, so a compiler can warn when a colour is added without a case. Idle
// leaves the switch and takes the pale blue at the end, which is also the colour a new lamp starts
// with.
QColor LampFill(LampColour colour) {
    switch (colour) {
    case LampColour::Red:
        return {255, 0, 0};
    case LampColour::Yellow:
        return {255, 255, 0};
    case LampColour::Green:
        return {0, 255, 0};
    case LampColour::Idle:
        break;
    }
    return {128, 255, 255};
}

// A device list whose names may be longer than the list is wide: a long name
// is shortened in its middle (the start and the end tell devices apart) and
// shows whole in its tool tip. Entry k stays device k.
void FillDeviceList(QComboBox* list, const QStringList& names) {
    // Clearing the list and adding the first entry both change the current index and would emit
    // its signal. Form_Load therefore blocks the list's signals around this call.
    list->clear();
    const QFontMetrics metrics(list->font());
    // Room for the text in pixels: the width less both frame edges, the arrow, taken to be as wide
    // as a scroll bar, and 8 to spare. A list of 192 pixels with a frame of 2 and an arrow of 16
    // keeps 192 - 4 - 16 - 8 = 164. The list must have its final width before it is filled.
    const int room = list->width() -
                     2 * list->style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth, nullptr, list) -
                     list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) - 8;
    for (const QString& name : names) {
        // The floor of 40 pixels keeps some of the name even where a style's frame and arrow would
        // leave next to nothing, or a negative width.
        list->addItem(metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 40)));
        // The whole name travels with its entry; the selection handler in Build and Form_Load read
        // it back for the tool tip of the closed list.
        list->setItemData(list->count() - 1, name, Qt::ToolTipRole);
    }
}

// A tool box takes no typed double quote: a path is stored without quotes.
void RefuseQuotes(QLineEdit* box) {
    // Setting the key code to 0 swallows the key. The filter is about typed keys; text set by the
    // program does not come from the keyboard.
    nw::FilterKeys(box, [](int& KeyAscii) {
        if (KeyAscii == '"') KeyAscii = 0;
    });
}

} // namespace

// ---- Lamp -------------------------------------------------------------------------------------

LevelLamp::LevelLamp(QWidget* parent) : QWidget(parent), fill_(LampFill(LampColour::Idle)) {}

// ShowDevices calls this at every level tick and at every edit, so an unchanged colour returns
// early and costs no repaint.
void LevelLamp::SetFillColor(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void LevelLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill_);
    // A pen one pixel wide is centred on the outline. Moving the ellipse in by half a pixel keeps
    // the whole line inside the widget; without it the outer half would be cut off at the edges.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- Dialog -----------------------------------------------------------------------------------

struct frmCustomize::Owned {
    // The real devices of a dialog opened in the ordinary way. When the devices are handed in from
    // outside, owned_ stays empty.
    media::SystemDeviceCatalog catalog;
    std::unique_ptr<media::LevelSource> level = media::MakeCaptureLevelSource();
    media::SharedMidiSink midi;
};

// The devices have to exist before the members are built from them, so they are made here and
// passed on to the constructor below.
frmCustomize::frmCustomize(QWidget* parent) : frmCustomize(std::make_unique<Owned>(), parent) {}

// The model is built through owned_, since the parameter is empty once it has been moved from.
// Members are initialised in the order of their declaration, so owned_ must stay declared before
// model_.
frmCustomize::frmCustomize(std::unique_ptr<Owned> owned, QWidget* parent)
    : forms::Dialog(parent), tmrLevel(nw::system_clock()), tmrMidi(nw::system_clock()),
      owned_(std::move(owned)), model_(owned_->catalog, *owned_->level, owned_->midi) {
    Build();
}

// The devices and the clock come in by reference and remain the caller's. Both timers run on the
// given clock, so whoever supplies it decides when they fall due.
frmCustomize::frmCustomize(const media::DeviceCatalog& devices, media::LevelSource& level,
                           media::MidiSink& midi, nw::Clock& clock, QWidget* parent)
    : forms::Dialog(parent), tmrLevel(clock), tmrMidi(clock), model_(devices, level, midi) {
    Build();
}

// A dialog can be destroyed without having been unloaded, so the steps of Form_Unload are repeated
// here. After an ordinary close they run a second time and must bear that.
frmCustomize::~frmCustomize() {
    tmrLevel.Stop();
    tmrMidi.Stop();
    model_.Unload();
}

// Both constructors end here. It makes and connects the controls but reads no setting; the values
// arrive in Form_Load.
void frmCustomize::Build() {
    setObjectName(QStringLiteral("frmCustomize"));
    setWindowTitle(QStringLiteral("Options"));
    setFixedSize(nw::Twips(kWidth), nw::Twips(kHeight));
    // The rows become controls here, so the lookups that follow depend on this line. Their names
    // and widget types have to agree with kRows.
    layout_ = std::make_unique<nw::FormLayout>(this, kRows);
    const nw::FormLayout& l = *layout_;

    txtWave = l.Get<QLineEdit>(QStringLiteral("txtWave"));
    txtMidi = l.Get<QLineEdit>(QStringLiteral("txtMidi"));
    txtCDPlayer = l.Get<QLineEdit>(QStringLiteral("txtCDPlayer"));
    txtMixer = l.Get<QLineEdit>(QStringLiteral("txtMixer"));
    cmdWave = l.Get<QToolButton>(QStringLiteral("cmdWave"));
    cmdMidi = l.Get<QToolButton>(QStringLiteral("cmdMidi"));
    cmdCDPlayer = l.Get<QToolButton>(QStringLiteral("cmdCDPlayer"));
    cmdMixer = l.Get<QToolButton>(QStringLiteral("cmdMixer"));
    txtSoundfont = l.Get<QLineEdit>(QStringLiteral("txtSoundfont"));
    cmdSoundfont = l.Get<QToolButton>(QStringLiteral("cmdSoundfont"));
    for (int i = 0; i < 2; ++i) {
        // The index form finds the rows whose names end in a number, such as "optUserLevel(1)".
        optUserLevel[static_cast<size_t>(i)] = l.Get<QRadioButton>(QStringLiteral("optUserLevel"), i);
        optBritish[static_cast<size_t>(i)] = l.Get<QRadioButton>(QStringLiteral("optBritish"), i);
    }
    chkPlayEdit = l.Get<QCheckBox>(QStringLiteral("chkPlayEdit"));
    chkTranscribe = l.Get<QCheckBox>(QStringLiteral("chkTranscribe"));
    sldDur = l.Get<QSlider>(QStringLiteral("sldDur"));
    sldVel = l.Get<QSlider>(QStringLiteral("sldVel"));
    cboWaveDevice = l.Get<QComboBox>(QStringLiteral("cboWaveDevice"));
    cboMidiDevice = l.Get<QComboBox>(QStringLiteral("cboMidiDevice"));
    cmdDevice = l.Get<QToolButton>(QStringLiteral("cmdDevice"));
    cmdsndTest = l.Get<QToolButton>(QStringLiteral("cmdsndTest"));
    lblWait = l.Get<QLabel>(QStringLiteral("lblWait"));
    cmdHelp = l.Get<QPushButton>(QStringLiteral("cmdHelp"));
    cmdOK = l.Get<QPushButton>(QStringLiteral("cmdOK"));
    cmdCancel = l.Get<QPushButton>(QStringLiteral("cmdCancel"));
    cmdApply = l.Get<QPushButton>(QStringLiteral("cmdApply"));

    // The lamp is no standard control and has no row in the table. The dialog is its parent and
    // deletes it.
    shpAudio = new LevelLamp(this);
    shpAudio->setObjectName(QStringLiteral("shpAudio"));
    // In line with the wait text: the lamp ends at 3900 + 210 = 4110, which leaves 90 twips before
    // lblWait at 4200.
    nw::PlaceTwips(shpAudio, 3900, 3885, kLampSize, kLampSize);
    shpAudio->hide();
    lblWait->hide();

    for (QLabel* centred : {l.Get<QLabel>(QStringLiteral("lblDur")), l.Get<QLabel>(QStringLiteral("lblVel"))})
        centred->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    for (QLabel* right : {l.Get<QLabel>(QStringLiteral("lblLong")), l.Get<QLabel>(QStringLiteral("lblLoud"))})
        right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The ranges are set before the sliders are connected, because a new minimum can move the
    // value and emit valueChanged, which would look like an edit.
    sldDur->setRange(options::kMinPreviewDuration, options::kMaxPreviewDuration);
    sldDur->setSingleStep(1);
    sldDur->setPageStep(4);
    sldDur->setTickInterval(64);
    sldDur->setTickPosition(QSlider::TicksBelow);
    sldVel->setRange(options::kMinPreviewVelocity, options::kMaxPreviewVelocity);
    sldVel->setSingleStep(1);
    sldVel->setPageStep(4);
    sldVel->setTickInterval(8);
    sldVel->setTickPosition(QSlider::TicksBelow);

    QStyle* look = style();
    const QIcon folder = look->standardIcon(QStyle::SP_DirOpenIcon);
    const std::pair<QToolButton*, const char*> browse[] = {{cmdWave, "Locate Audio Application"},
                                                           {cmdMidi, "Locate MIDI Application"},
                                                           {cmdCDPlayer, "Locate CD Application"},
                                                           {cmdMixer, "Locate Mixer Application"},
                                                           {cmdSoundfont, "Locate Soundfont"}};
    for (const auto& [button, tip] : browse) {
        button->setIcon(folder);
        button->setToolTip(QString::fromLatin1(tip));
    }
    cmdDevice->setIcon(look->standardIcon(QStyle::SP_ComputerIcon));
    cmdDevice->setToolTip(QStringLiteral("Set Default Audio Recording Device"));
    cmdsndTest->setIcon(look->standardIcon(QStyle::SP_MediaVolume));
    cmdsndTest->setToolTip(QStringLiteral("Test MIDI Device"));
    cmdsndTest->setEnabled(false);

    // As the default button OK also answers the Enter key, for instance while a text box has the
    // focus.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdApply->setEnabled(false);

    connect(cmdWave, &QToolButton::clicked, this, [this] { cmdWave_Click(); });
    connect(cmdMidi, &QToolButton::clicked, this, [this] { cmdMidi_Click(); });
    connect(cmdCDPlayer, &QToolButton::clicked, this, [this] { cmdCDPlayer_Click(); });
    connect(cmdMixer, &QToolButton::clicked, this, [this] { cmdMixer_Click(); });
    connect(cmdSoundfont, &QToolButton::clicked, this, [this] { cmdSoundfont_Click(); });
    connect(cmdDevice, &QToolButton::clicked, this, [this] { cmdDevice_Click(); });
    connect(cmdsndTest, &QToolButton::clicked, this, [this] { cmdsndTest_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });

    // From here on the controls report to Changed. Nothing has been loaded yet, so a value set in
    // Build after its control is connected would be taken for an edit.
    BindToolBox(Tool::AudioEditor, txtWave);
    BindToolBox(Tool::MidiEditor, txtMidi);
    BindToolBox(Tool::CDPlayer, txtCDPlayer);
    BindToolBox(Tool::Mixer, txtMixer);
    BindSoundfontBox();
    for (QRadioButton* option : {optUserLevel[0], optUserLevel[1], optBritish[0], optBritish[1]})
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            // Moving from one option to the other toggles both buttons, one off and one on. Acting
            // on the one that goes on makes it a single change.
            if (on) Changed();
        });
    for (QCheckBox* check : {chkPlayEdit, chkTranscribe})
        connect(check, &QCheckBox::toggled, this, [this] { Changed(); });
    for (QSlider* slider : {sldDur, sldVel})
        connect(slider, &QSlider::valueChanged, this, [this] { Changed(); });
    for (QComboBox* list : {cboWaveDevice, cboMidiDevice})
        connect(list, &QComboBox::currentIndexChanged, this, [this, list](int index) {
            // The closed list shows a shortened name, so its tool tip follows the selection. An
            // index of -1 has no data and gives an empty tip.
            list->setToolTip(list->itemData(index, Qt::ToolTipRole).toString());
            // An index of -1 means that nothing is selected, as when a list is emptied; that is no
            // choice of the user's.
            if (index >= 0) Changed();
        });

    // Due events reach these handlers only while a timer runs, and three places stop both or one
    // of them: ShowDevices, the unload and the destructor.
    connect(&tmrLevel, &nw::ClockPoller::Due, this, [this] { tmrLevel_Timer(); });
    connect(&tmrMidi, &nw::ClockPoller::Due, this, [this](int count) {
        // The time line's first event is its start; the note ends at the next.
        if (count >= 1) tmrMidi_Timer();
    });
}

// Each edit of the text reaches the model at once, but the warning waits until the box is left, so
// that a half-typed path brings up no message.
void frmCustomize::BindToolBox(Tool tool, QLineEdit* box) {
    box->setMaxLength(256);
    RefuseQuotes(box);
    connect(box, &QLineEdit::textChanged, this, [this] { Changed(); });
    nw::WatchFocus(
        box, [box] { nw::SelectAllDeferred(box); },
        [this, tool, box] {
            const QString left = options::LeaveToolBox(box->text());
            // Setting the text counts as another edit and runs Changed, so an unchanged text is
            // not set again.
            if (left != box->text()) box->setText(left);
            // The check takes the text as it stands after leaving the box, so the message is about
            // what the box now shows. An empty warning means that there is nothing to say.
            const options::ToolWarning warning = options::ToolBoxWarning(tool, left);
            if (!warning.text.isEmpty())
                nw::MsgBox(warning.text, nw::MsgIcon::Exclamation, nw::MsgButtons::OK,
                           QStringLiteral("Customize"), warning.helpContext, this);
        });
}

void frmCustomize::BindSoundfontBox() {
    // The placeholder shows while the box is empty, which makes an empty box a choice of its own:
    // the default soundfont.
    txtSoundfont->setPlaceholderText(QStringLiteral("Default General MIDI soundfont"));
    RefuseQuotes(txtSoundfont);
    connect(txtSoundfont, &QLineEdit::textChanged, this, [this] { Changed(); });
    nw::WatchFocus(
        txtSoundfont, [this] { nw::SelectAllDeferred(txtSoundfont); },
        [this] {
            const QString left = options::LeaveToolBox(txtSoundfont->text());
            if (left != txtSoundfont->text()) txtSoundfont->setText(left);
            // The soundfont has a check of its own that returns a bare text. With no help topic to
            // go with it, the message passes 0.
            const QString warning = options::SoundfontWarning(left);
            if (!warning.isEmpty())
                nw::MsgBox(warning, nw::MsgIcon::Exclamation, nw::MsgButtons::OK, QStringLiteral("Customize"),
                           0, this);
        });
}

// There are two ways in. If the form is not loaded yet, showing_ is set for the Form_Load still to
// come, which passes it to the model. If it was loaded hidden, the model was told false then and
// hears of the showing now. With showing_ already set, neither is repeated.
void frmCustomize::ShowModal() {
    // Only a dialog the user sees tests its input device. The registry loads
    // a form before it shows it, so the test may start here after a hidden load.
    if (!Loaded()) {
        showing_ = true;
    } else if (!showing_) {
        showing_ = true;
        model_.Shown();
        // The call at the end of Form_Load came before the dialog was shown, so this one is needed
        // to start tmrLevel if the model has now begun its test.
        ShowDevices();
    }
    forms::Dialog::ShowModal();
}

void frmCustomize::Form_Load() {
    {
        // Setting the controls fires their signals, and Changed ignores them while this object
        // marks the form as loading. Without it the first setText would make Changed read the
        // other boxes while they are still empty and store those in the model. The inner braces
        // end the marking before the last two steps.
        const forms::Filling filling(*this);
        model_.Load(showing_);
        const options::OptionsModel::Choices& c = model_.Current();
        txtWave->setText(c.audioEditor);
        txtMidi->setText(c.midiEditor);
        txtCDPlayer->setText(c.cdPlayer);
        txtMixer->setText(c.mixer);
        txtSoundfont->setText(c.soundfont);
        // Zero selects the first option and any other value the second, so one of the two is
        // checked whatever was stored.
        optUserLevel[c.userLevel == 0 ? 0 : 1]->setChecked(true);
        optBritish[c.britishNames == 0 ? 0 : 1]->setChecked(true);
        chkPlayEdit->setChecked(c.playEdit);
        chkTranscribe->setChecked(c.notate);
        sldDur->setValue(c.previewDuration);
        sldVel->setValue(c.previewVelocity);
        // The name lists are passed as pointers to the model's own lists, so no copy is made. The
        // number beside each is the entry to select.
        const std::pair<QComboBox*, std::pair<const QStringList*, int>> lists[] = {
            {cboWaveDevice, {&model_.AudioInputs(), c.audioEntry}},
            {cboMidiDevice, {&model_.MidiOutputs(), c.midiEntry}}};
        for (const auto& [list, entries] : lists) {
            // Filling and selecting would run the index handler several times. Blocking it also
            // stops the handler from setting the tool tip, which is why that is done by hand
            // below.
            const QSignalBlocker blocker(list);
            FillDeviceList(list, *entries.first);
            list->setCurrentIndex(entries.second);
            list->setToolTip(list->itemData(list->currentIndex(), Qt::ToolTipRole).toString());
        }
    }
    // Filling the controls is no change.
    cmdApply->setEnabled(false);
    // Brings the lamp and the test button in line with the loaded state and starts tmrLevel if the
    // load has begun a level test.
    ShowDevices();
}

// The flag that could refuse the close is left alone, so unloading goes ahead. The timers stop
// first, so that no tick reaches the model after its own unload.
void frmCustomize::Form_Unload(bool&) {
    tmrLevel.Stop();
    tmrMidi.Stop();
    model_.Unload();
}

void frmCustomize::Changed() {
    if (FormLoading) return;
    // Starting from a copy of the current choices keeps any value that has no control here; the
    // lines below replace the rest.
    options::OptionsModel::Choices c = model_.Current();
    c.audioEditor = txtWave->text();
    c.midiEditor = txtMidi->text();
    c.cdPlayer = txtCDPlayer->text();
    c.mixer = txtMixer->text();
    c.soundfont = txtSoundfont->text();
    // Reading back gives 0 or 1. A stored level other than these shows as Advanced and becomes 1
    // at the first edit.
    c.userLevel = optUserLevel[0]->isChecked() ? 0 : 1;
    c.britishNames = optBritish[1]->isChecked() ? 1 : 0;
    c.playEdit = chkPlayEdit->isChecked();
    c.notate = chkTranscribe->isChecked();
    c.previewDuration = sldDur->value();
    c.previewVelocity = sldVel->value();
    // The index can stand for the device because FillDeviceList adds one entry for each name, in
    // order.
    c.audioEntry = cboWaveDevice->currentIndex();
    c.midiEntry = cboMidiDevice->currentIndex();
    model_.Change(c);
    // Asked after Change, because the answer depends on the choices just handed over.
    cmdApply->setEnabled(model_.ApplyEnabled());
    ShowDevices();
}

// Draws from the model's state and decides nothing itself, so it may be called after any step that
// could have altered the tests.
void frmCustomize::ShowDevices() {
    shpAudio->setVisible(model_.LampShown());
    shpAudio->SetFillColor(LampFill(model_.Lamp()));
    // The wait text belongs to the lamp and stays hidden without it, whatever WaitShown says.
    lblWait->setVisible(model_.LampShown() && model_.WaitShown());
    cmdsndTest->setEnabled(model_.MidiTestEnabled());
    // The timer is touched only when its state differs from the model's. This runs at every tick
    // and every edit, and a fresh start each time would keep pushing the next tick away.
    if (model_.LevelTestRunning() && !tmrLevel.Running())
        tmrLevel.Start(1.0, 1);
    else if (!model_.LevelTestRunning() && tmrLevel.Running())
        tmrLevel.Stop();
}

// The tick may end the test in the model; ShowDevices then finds it over and stops this timer.
void frmCustomize::tmrLevel_Timer() {
    model_.LevelTick();
    ShowDevices();
}

// ---- Buttons ----------------------------------------------------------------------------------

void frmCustomize::cmdApply_Click() {
    // The choices are applied first, because FindDefaultTools works on the shared settings and has
    // to see the new ones.
    model_.Apply();
    // The boxes keep what the user typed; the shared settings get a program that exists.
    Global::FindDefaultTools();
    // Everything shown is applied now; the next edit lets Changed enable the button again.
    cmdApply->setEnabled(false);
}

void frmCustomize::cmdOK_Click() {
    // Without a pending change nothing is written and the search for default programs is skipped.
    if (model_.ApplyEnabled()) cmdApply_Click();
    Unload();
}

// Leaves without applying, so edits since the last Apply are dropped. What Apply has already
// handed on stays.
void frmCustomize::cmdCancel_Click() {
    Unload();
}

void frmCustomize::cmdHelp_Click() {
    Global::ShowHelpTopic(kHelpOptions);
}

void frmCustomize::cmdDevice_Click() {
    Global::OpenSoundControlPanel();
}

// Reads the shared setting and not the box, so browsing starts from the program last applied even
// when the box holds newer text.
QString frmCustomize::StoredTool(Tool tool) const {
    switch (tool) {
    case Tool::AudioEditor:
        return Global::AudioEditor;
    case Tool::MidiEditor:
        return Global::MidiEditor;
    case Tool::CDPlayer:
        return Global::CDPlayer;
    case Tool::Mixer:
        return Global::Mixer;
    }
    // Reached only by a value outside the listed tools, which gives an empty path.
    return {};
}

void frmCustomize::Browse(Tool tool, QLineEdit* box) {
    BrowseWith(options::ToolBrowseSetup(tool, StoredTool(tool), Global::ExePath), box);
}

// Shared by the four tools and the soundfont, which differ just in the setup they pass. A
// cancelled dialog returns no value and leaves the box as it was; a chosen file goes through the
// box's textChanged and so counts as an edit.
void frmCustomize::BrowseWith(const options::ToolBrowse& setup, QLineEdit* box) {
    nw::FileDialogRequest request;
    request.title = setup.title;
    request.filter = setup.filter;
    request.initialDir = setup.folder;
    request.fileName = setup.fileName;
    request.fileMustExist = true;
    request.hideReadOnly = true;
    const std::optional<QString> chosen = nw::FileDialogs().Open(request, this);
    if (!chosen) return;
    box->setText(*chosen);
}

void frmCustomize::cmdWave_Click() {
    Browse(Tool::AudioEditor, txtWave);
}

void frmCustomize::cmdMidi_Click() {
    Browse(Tool::MidiEditor, txtMidi);
}

void frmCustomize::cmdCDPlayer_Click() {
    Browse(Tool::CDPlayer, txtCDPlayer);
}

void frmCustomize::cmdMixer_Click() {
    Browse(Tool::Mixer, txtMixer);
}

void frmCustomize::cmdSoundfont_Click() {
    BrowseWith(options::SoundfontBrowseSetup(Global::Soundfont), txtSoundfont);
}

// ---- MIDI test note ---------------------------------------------------------------------------

void frmCustomize::cmdsndTest_Click() {
    // A second click can come while the first note sounds. Stopping the timer first keeps the old
    // note's end from cutting the new one short.
    tmrMidi.Stop();
    model_.TestMidi();
    // The timer starts only if a note really sounds, so a failed test leaves nothing to end. The
    // length comes from the current choices, which lets the user hear a slider setting before
    // applying it.
    if (model_.NoteSounding()) tmrMidi.Start(model_.Current().previewDuration, 1);
}

void frmCustomize::tmrMidi_Timer() {
    // The timer would go on falling due, so it is stopped here: one start ends one note.
    tmrMidi.Stop();
    model_.NoteEnded();
}

} // namespace media
