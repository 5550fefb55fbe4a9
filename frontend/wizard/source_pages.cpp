/*
 * Builds four of the wizard's steps (2, 3, 13 and 17) and runs them as a second face of the
 * recorder, CD and project editor windows. Clicks and edits on a step go to the window that does
 * the work. Its state then comes back through the Mirror methods, which copy a snapshot of the
 * recorder, or through the small setters. The flag mirroring_ marks text and rows written by the
 * program, so that they are not sent back as input. The host calls Build before Enter for a step.
 * SyncRecordPanel or LoadCdWindow must load a window before its controls have any effect.
 */
#include "wizard/source_pages.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "toolkit/dial.h"
#include "toolkit/fit_text.h"
#include "toolkit/focus.h"
#include "toolkit/key_rule.h"
#include "toolkit/layout_table.h"
#include "toolkit/transport_bar.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <functional>

namespace wizard {

using nw::ControlKind;
using nw::ControlRow;
using nw::TransportButton;

// The recorder's input level meter as the wizard shows it: a scale, a bar
// in the colour of the level's band, the quarter-level mark and the
// threshold mark. Levels are parts of full scale; the scale takes 95 % of
// the height and the bottom 5 % is always covered by the bar.
class LevelBar final : public QWidget {
  public:
    explicit LevelBar(QWidget* parent) : QWidget(parent) {}

    // Takes new values and repaints; it does not make the bar visible, which MirrorRecorder does
    // through fraLevel. Equal values return early, so frequent level reports cost no repaint while
    // nothing changes.
    void Show(const QColor& colour, double level, double threshold, bool quarterMark) {
        if (colour == colour_ && level == level_ && threshold == threshold_ && quarterMark == quarterMark_)
            return;
        colour_ = colour;
        level_ = level;
        threshold_ = threshold;
        quarterMark_ = quarterMark;
        update();
    }
    QColor BarColour() const { return colour_; }
    double Level() const { return level_; }
    double Threshold() const { return threshold_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scale takes the middle 40 % of the width and leaves two pixels free above and below,
        // which keeps the left margin clear for the quarter mark.
        const QRectF scale = QRectF(rect()).adjusted(width() * 0.3, 2, -width() * 0.3, -2);
        const double span = scale.height() * 0.95;
        // Maps a part of full scale to a height, with 1 at the top. On a scale 100 pixels high
        // span is 95, so 0.25 lies 71.25 below the top and 0 lies 95 below it. Clamping keeps a
        // level above 1 or below 0 inside the scale.
        const auto y = [&](double part) { return scale.top() + span - span * std::clamp(part, 0.0, 1.0); };
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(64, 64, 64));
        painter.drawRoundedRect(scale, 3, 3);
        painter.setBrush(colour_);
        // The bar reaches from the level down to the very bottom of the scale, not to the zero
        // line, so at level 0 a strip of 5 % still shows the band's colour.
        painter.drawRoundedRect(QRectF(scale.left(), y(level_), scale.width(), scale.bottom() - y(level_)), 3,
                                3);
        painter.setPen(QPen(Qt::white, 1));
        // The mark ends at 25 % of the width, short of the scale, which starts at 30 %.
        if (quarterMark_) painter.drawLine(QPointF(0, y(0.25)), QPointF(width() * 0.25, y(0.25)));
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        // Drawn last and over the full width, so the threshold stays visible on top of the bar at
        // any level.
        painter.drawLine(QPointF(0, y(threshold_)), QPointF(width(), y(threshold_)));
    }

  private:
    // The same colour and zero levels that SyncRecordPanel sets at the start of a recording
    // branch.
    QColor colour_{128, 255, 255};
    double level_ = 0;
    double threshold_ = 0;
    bool quarterMark_ = true;
};

namespace {

// Width in twips of every block and status bar here. The outermost controls end exactly on it: the
// level bar at 4245 + 495 and the CD page's volume button at 4260 + 480 both give 4740.
constexpr int kContentWidth = 4740;

// Positions are in twips. Build2 fetches the controls by these name strings, so a name changed
// here must change there too. The free space at the left, up to 1740, is for the dial, and the
// space right of the text boxes is for the spinners; Build2 creates both by code.
constexpr ControlRow kMetronomeRows[] = {
    {ControlKind::Frame, "fraMetronome", "Metronome Settings", 0, 0, 4740, 2340},
    {ControlKind::Label, "lblTempo", "Tempo:", 1740, 390, 1800, 255, "fraMetronome"},
    {ControlKind::TextBox, "txtTempo", "120", 3600, 360, 720, 315, "fraMetronome"},
    {ControlKind::Label, "lblTimeNum", "Beats Per Measure:", 1740, 870, 1800, 255, "fraMetronome"},
    {ControlKind::TextBox, "txtTimeNum", "Auto", 3600, 840, 720, 315, "fraMetronome"},
    {ControlKind::Button, "cmdTest", "&Test", 1740, 1620, 1080, 375, "fraMetronome"},
    {ControlKind::Picture, "picMetronome", "", 3600, 1440, 480, 600, "fraMetronome"},
};

// The gap below the counter, at 660, is filled by the transport strip and the right edge by the
// level bar, both created in Build3. The status bar follows at 1530 and ends at 1860, the height
// Build3 gives its block.
constexpr ControlRow kRecordRows[] = {
    {ControlKind::Label, "lblCounter", "", 0, 0, 1800, 600},
    {ControlKind::PictureButton, "cmdDevice", "", 1920, 660, 480, 420},
    {ControlKind::PictureButton, "cmdMixer", "", 2460, 660, 480, 420},
    {ControlKind::PictureButton, "cmdCDPlayer", "", 3000, 660, 480, 420},
    {ControlKind::Button, "cmdSave", "&Save", 1920, 0, 1320, 375},
    {ControlKind::Picture, "picMetronome1", "", 3420, 0, 480, 600},
    {ControlKind::Label, "lblFileCaption", "Current Audio File:", 0, 1215, 1800, 255},
    {ControlKind::TextBox, "lblFileName", "<NONE>", 1860, 1185, 2220, 315},
};

// Names that would clash with step 3 end in CD, because the controls of all the steps are members
// of the same object. The status bar added in Build13 runs from 2130 to 2460, the block's height.
constexpr ControlRow kCdRows[] = {
    {ControlKind::Label, "lblPosition", "", 0, 0, 1800, 600},
    {ControlKind::TransportBar, "mmCD", "", 0, 660, 1800, 420},
    {ControlKind::ProgressBar, "pbPlay", "", 0, 1110, 1800, 120},
    {ControlKind::Button, "cmdRip", "&Transfer Track", 0, 1290, 1800, 375},
    {ControlKind::Label, "lblDrives", "CD Drive:", 1980, 0, 1020, 255},
    {ControlKind::ComboBox, "cboDrives", "", 1980, 240, 2220, 315},
    {ControlKind::PictureButton, "cmdMixerCD", "", 4260, 210, 480, 375},
    {ControlKind::ListBox, "lstTracks", "Please wait...", 1980, 630, 2760, 1035},
    {ControlKind::Label, "lblCurrWaveFile", "Current Audio File:", 0, 1785, 1800, 255},
    {ControlKind::TextBox, "lblFileNameCD", "<NONE>", 1860, 1755, 2880, 315},
};

// The key's value and the channel list start empty here; MirrorMaster fills them from the
// recorder.
constexpr ControlRow kMasterRows[] = {
    {ControlKind::Frame, "fraMasterFile", "Master MIDI File", 0, 0, 4740, 2340},
    {ControlKind::Label, "lblMasterFile", "Master MIDI File Name:", 120, 270, 3000, 255, "fraMasterFile"},
    {ControlKind::TextBox, "txtMasterFile", "<NONE>", 120, 525, 3540, 315, "fraMasterFile"},
    {ControlKind::PictureButton, "cmdMasterBrowse", "", 3720, 495, 375, 375, "fraMasterFile"},
    {ControlKind::PictureButton, "cmdMasterEdit", "", 4200, 495, 375, 375, "fraMasterFile"},
    {ControlKind::Label, "lblKey", "Key:", 120, 930, 540, 255, "fraMasterFile"},
    {ControlKind::Label, "lblKey1", "", 660, 930, 2880, 255, "fraMasterFile"},
    {ControlKind::Label, "lblChannels", "Channel List:", 120, 1200, 1500, 255, "fraMasterFile"},
    {ControlKind::ListBox, "lstChannels", "", 120, 1440, 4500, 780, "fraMasterFile"},
};

// A page's controls sit on a block of the given height at the top of the
// step's panel, right under the step's text, as on the wizard's other steps.
QWidget* ContentBlock(QWidget* panel, int heightTwips) {
    // Qt gives a widget only one layout, so a panel may pass through here once; building a step
    // twice on the same panel would leave the second block without a place.
    auto* block = new QWidget(panel);
    // The size is fixed because the controls inside stand at fixed positions; the stretch added
    // below takes whatever height the panel has left.
    block->setFixedSize(nw::TwipsRect(0, 0, kContentWidth, heightTwips).size());
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(block, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    return block;
}

// Shortens a list to whole rows, so that no row shows cut in half.
void ShowWholeRows(QListWidget* list) {
    // A row's height can only be asked of an existing row, so one is added for measuring and
    // removed again. This empties the list, so it must be called before the list gets its
    // contents.
    list->addItem(QStringLiteral("X"));
    const int row = std::max(1, list->sizeHintForRow(0));
    list->clear();
    const int frame = 2 * list->frameWidth();
    // For example, a list 100 pixels high with a frame of 2 and rows of 17 holds 98 / 17 = 5 rows
    // and shrinks to 5 * 17 + 2 = 87. At least one row is kept, however low the list is.
    const int rows = std::max(1, (list->height() - frame) / row);
    list->resize(list->width(), rows * row + frame);
}

// Keeps the typed characters found in `allowed` (Backspace always passes);
// editing and moving keys keep their meaning.
void Filter(QLineEdit* box, const QString& allowed) {
    // The allowed characters are captured by value, since the filter goes on running after this
    // call has returned. A key set to 0 is dropped.
    nw::FilterKeys(box, [allowed](int& KeyAscii) {
        if (!nw::KeyPasses(KeyAscii, allowed)) KeyAscii = 0;
    });
}

// The status bar of a page, with its text in a label that stretches.
QStatusBar* MakeStatusBar(QWidget* parent, QLabel*& text, const QString& name, int top) {
    // The label is handed back through the text parameter; its owner is the bar. Its stretch of 1
    // gives it all the width that permanent widgets, such as the CD page's progress bar, leave
    // over.
    auto* bar = new QStatusBar(parent);
    bar->setObjectName(name);
    bar->setToolTip(QStringLiteral("Recording Status"));
    bar->setSizeGripEnabled(false);
    text = new QLabel(bar);
    bar->addWidget(text, 1);
    nw::PlaceTwips(bar, 0, top, kContentWidth, 330);
    return bar;
}

// Shared by the recorder's counter and the CD position. The green set here must match the one in
// SetRecordCounter for a counter that is not red; Build13 replaces it with a brighter one.
void SetCounterLook(QLabel* counter) {
    counter->setAlignment(Qt::AlignCenter);
    counter->setFrameShape(QFrame::Box);
    // A label does not paint its own background by default; without this the black window colour
    // would not show.
    counter->setAutoFillBackground(true);
    counter->setToolTip(QStringLiteral("Counter Display"));
    QFont big = counter->font();
    big.setPointSize(18);
    counter->setFont(big);
    QPalette palette = counter->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(0, 192, 0));
    counter->setPalette(palette);
}

// Skipping an equal text matters while the user types: setText would move the cursor to the end
// and drop the selection, and the beats box is mirrored after each keystroke. A null box belongs
// to a step that is not built.
void SetText(QLineEdit* box, const QString& text) {
    if (box && box->text() != text) box->setText(text);
}

} // namespace

// Only references are kept, so the host and the registry must outlive this object; the destructor
// still asks the registry for both windows.
SourcePages::SourcePages(SourcePagesHost& host, forms::Registry& registry)
    : host_(host), registry_(registry) {}

// Clears a window's pointer only when it is this object, so that a mirror set by another instance
// meanwhile stays in place. The windows themselves are not released here; Unload does that.
SourcePages::~SourcePages() {
    // The windows outlive no mirror they write into.
    if (auto* recorder = registry_.Get<forms::frmRecord>(); recorder && recorder->WizardMirror == this)
        recorder->WizardMirror = nullptr;
    if (auto* cd = registry_.Get<forms::frmCD>(); cd && cd->WizardMirror == this) cd->WizardMirror = nullptr;
}

// Looked up at each use instead of being stored, because FinishRecordStep and Unload release the
// window while the pages still exist. The callers test the result for null and then do nothing.
forms::frmRecord* SourcePages::Recorder() const {
    return registry_.Get<forms::frmRecord>();
}

// Works as Recorder does, for the window that FinishCdStep and Unload release.
forms::frmCD* SourcePages::Cd() const {
    return registry_.Get<forms::frmCD>();
}

// ---- Building -------------------------------------------------------------------------

void SourcePages::Build(int step, QWidget* panel) {
    // Other step numbers are ignored, so the caller may pass any step. As the steps are built one
    // by one, the mirroring code tests controls for null before writing to them.
    switch (step) {
    case 2:
        Build2(panel);
        break;
    case 3:
        Build3(panel);
        break;
    case 13:
        Build13(panel);
        break;
    case 17:
        Build17(panel);
        break;
    default:
        break;
    }
}

void SourcePages::Build2(QWidget* panel) {
    QWidget* block = ContentBlock(panel, 2340);
    const nw::FormLayout layout(block, kMetronomeRows);
    fraMetronome = layout.Get<QGroupBox>(QStringLiteral("fraMetronome"));
    txtTempo = layout.Get<QLineEdit>(QStringLiteral("txtTempo"));
    txtTimeNum = layout.Get<QLineEdit>(QStringLiteral("txtTimeNum"));
    cmdTest = layout.Get<QPushButton>(QStringLiteral("cmdTest"));
    picMetronome = layout.Get<QLabel>(QStringLiteral("picMetronome"));

    // The dial and the two spinners have no row in the table. Their parent is the frame, which
    // owns them and to which their positions refer.
    gauTempo = new nw::GaugeDial(fraMetronome);
    gauTempo->setObjectName(QStringLiteral("gauTempo"));
    gauTempo->SetTwipsGeometry(120, 420, 1440, 1440);
    gauTempo->SetScaleLabels(QStringLiteral("Slower"), QString(), QStringLiteral("Faster"));
    spnTempo = new nw::UpDown(Qt::Vertical, fraMetronome);
    spnTempo->setObjectName(QStringLiteral("spnTempo"));
    // 4320 is 3600 + 720, the right edge of the tempo box, so the spinner sits flush against it.
    nw::PlaceTwips(spnTempo, 4320, 360, 255, 315);
    // The spinner's value is not read in this code: its clicks go to the recorder, which steps the
    // tempo, and the result returns through MirrorTempo.
    spnTempo->SetRange(5, 1080);
    spnTempo->SetIncrement(5);
    spnTimeNum = new nw::UpDown(Qt::Vertical, fraMetronome);
    spnTimeNum->setObjectName(QStringLiteral("spnTimeNum"));
    nw::PlaceTwips(spnTimeNum, 4320, 840, 255, 315);
    // The value 0 stands for "Auto"; see spnTimeNum_Click.
    spnTimeNum->SetRange(0, 99);

    txtTempo->setAlignment(Qt::AlignRight);
    txtTimeNum->setAlignment(Qt::AlignRight);
    // Four characters are needed for "Auto": the limit also cuts text set by the program, so a
    // limit of 3 would show "Aut".
    txtTimeNum->setMaxLength(4);
    // The tempo takes digits and a decimal separator; the beats digits only.
    Filter(txtTempo, QStringLiteral("0123456789.,"));
    // "Auto" can still appear, since the filter looks at typed keys and not at text set by the
    // spinner or the mirror.
    Filter(txtTimeNum, QStringLiteral("0123456789"));

    // Without the mirroring_ test, a tempo written by MirrorTempo would go back to the recorder as
    // if the user had typed it. The box is also the connection's context, so the connection ends
    // with it.
    QObject::connect(txtTempo, &QLineEdit::textChanged, txtTempo, [this] {
        if (!mirroring_) txtTempo_Change();
    });
    // The selection is deferred because the mouse press that gives the focus would otherwise place
    // the cursor afterwards and undo it. The recorder is told of the focus as if its own box had
    // received it.
    nw::WatchFocus(
        txtTempo,
        [this] {
            nw::SelectAllDeferred(txtTempo);
            if (auto* recorder = Recorder()) recorder->txtTempo_GotFocus();
        },
        [this] { txtTempo_LostFocus(); });
    QObject::connect(txtTempo, &QLineEdit::returnPressed, txtTempo, [this] { txtTempo_LostFocus(); });
    // Unlike the tempo, each change here is also answered by a mirror, which may write the box
    // again; mirroring_ stops that from starting another round.
    QObject::connect(txtTimeNum, &QLineEdit::textChanged, txtTimeNum, [this] {
        if (!mirroring_) txtTimeNum_Change();
    });
    nw::WatchFocus(
        txtTimeNum,
        [this] {
            nw::SelectAllDeferred(txtTimeNum);
            if (auto* recorder = Recorder()) recorder->txtTimeNum_GotFocus();
        },
        [this] { txtTimeNum_LostFocus(); });
    QObject::connect(spnTempo, &nw::UpDown::UpClick, spnTempo, [this] { spnTempo_UpClick(); });
    QObject::connect(spnTempo, &nw::UpDown::DownClick, spnTempo, [this] { spnTempo_DownClick(); });
    // Both arrows share one handler, which needs the spinner's value and not the direction.
    QObject::connect(spnTimeNum, &nw::UpDown::UpClick, spnTimeNum,
                     [this] { spnTimeNum_Click(spnTimeNum->Value()); });
    QObject::connect(spnTimeNum, &nw::UpDown::DownClick, spnTimeNum,
                     [this] { spnTimeNum_Click(spnTimeNum->Value()); });
    QObject::connect(cmdTest, &QPushButton::clicked, cmdTest, [this] { cmdTest_Click(); });
}

void SourcePages::Build3(QWidget* panel) {
    QWidget* block = ContentBlock(panel, 1860);
    const nw::FormLayout layout(block, kRecordRows);
    lblCounter = layout.Get<QLabel>(QStringLiteral("lblCounter"));
    cmdDevice = layout.Get<QToolButton>(QStringLiteral("cmdDevice"));
    cmdCDPlayer = layout.Get<QToolButton>(QStringLiteral("cmdCDPlayer"));
    cmdMixer = layout.Get<QToolButton>(QStringLiteral("cmdMixer"));
    cmdSave = layout.Get<QPushButton>(QStringLiteral("cmdSave"));
    picMetronome1 = layout.Get<QLabel>(QStringLiteral("picMetronome1"));
    lblFileName = layout.Get<QLineEdit>(QStringLiteral("lblFileName"));

    SetCounterLook(lblCounter);
    // Created by code, in the gap the table leaves under the counter.
    MMControl = new nw::TransportBar(block);
    MMControl->setObjectName(QStringLiteral("MMControl"));
    MMControl->ShowOnly({TransportButton::Play, TransportButton::Stop, TransportButton::Record});
    MMControl->setToolTip(QStringLiteral("Play - Stop - Record"));
    nw::PlaceTwips(MMControl, 0, 660, 1800, 420);
    // The strip runs no command of its own: each button runs the recorder's.
    MMControl->SetAction(TransportButton::Play, [this] { MMControl_PlayClick(); });
    MMControl->SetAction(TransportButton::Stop, [this] { MMControl_StopClick(); });
    MMControl->SetAction(TransportButton::Record, [this] { MMControl_RecordClick(); });
    // Until MirrorRecorder brings the recorder's state, Play and Stop stay off.
    MMControl->SetButtonEnabled(TransportButton::Play, false);
    MMControl->SetButtonEnabled(TransportButton::Stop, false);

    cmdDevice->setToolTip(QStringLiteral("Set Default Audio Recording Device"));
    cmdDevice->setIcon(block->style()->standardIcon(QStyle::SP_ComputerIcon));
    cmdCDPlayer->setToolTip(QStringLiteral("Open CD Player"));
    cmdCDPlayer->setIcon(block->style()->standardIcon(QStyle::SP_DriveCDIcon));
    cmdMixer->setToolTip(QStringLiteral("Adjust Recording Level"));
    cmdMixer->setIcon(block->style()->standardIcon(QStyle::SP_MediaVolume));
    cmdSave->setEnabled(false);
    lblFileName->setReadOnly(true);

    // Two pointers to one widget: levelBar_ gives access to Show with its levels, while fraLevel
    // is used for place, name and visibility.
    levelBar_ = new LevelBar(block);
    fraLevel = levelBar_;
    fraLevel->setObjectName(QStringLiteral("fraLevel"));
    fraLevel->setToolTip(QStringLiteral("Recording Level"));
    nw::PlaceTwips(fraLevel, 4245, 0, 495, 1500);
    // Hidden until the recorder reports its level meter as enabled.
    fraLevel->hide();

    StatusBar = MakeStatusBar(block, statusText, QStringLiteral("StatusBar"), 1530);
    statusText->setText(QStringLiteral("Ready to Record"));

    QObject::connect(cmdSave, &QPushButton::clicked, cmdSave, [this] { cmdSave_Click(); });
    QObject::connect(cmdDevice, &QToolButton::clicked, cmdDevice, [this] { cmdDevice_Click(); });
    QObject::connect(cmdMixer, &QToolButton::clicked, cmdMixer, [this] { cmdMixer_Click(); });
    QObject::connect(cmdCDPlayer, &QToolButton::clicked, cmdCDPlayer, [this] { cmdCDPlayer_Click(); });
}

void SourcePages::Build13(QWidget* panel) {
    QWidget* block = ContentBlock(panel, 2460);
    const nw::FormLayout layout(block, kCdRows);
    lblPosition = layout.Get<QLabel>(QStringLiteral("lblPosition"));
    mmCD = layout.Get<nw::TransportBar>(QStringLiteral("mmCD"));
    pbPlay = layout.Get<QProgressBar>(QStringLiteral("pbPlay"));
    cmdRip = layout.Get<QPushButton>(QStringLiteral("cmdRip"));
    cboDrives = layout.Get<QComboBox>(QStringLiteral("cboDrives"));
    cmdMixerCD = layout.Get<QToolButton>(QStringLiteral("cmdMixerCD"));
    lstTracks = layout.Get<QListWidget>(QStringLiteral("lstTracks"));
    lblFileNameCD = layout.Get<QLineEdit>(QStringLiteral("lblFileNameCD"));

    SetCounterLook(lblPosition);
    // Only the text colour differs from the recorder's counter; the rest of the look is kept by
    // changing a copy of the palette.
    lblPosition->setPalette([&] {
        QPalette palette = lblPosition->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
        return palette;
    }());
    mmCD->ShowOnly({TransportButton::Prev, TransportButton::Next, TransportButton::Play,
                    TransportButton::Stop, TransportButton::Eject});
    mmCD->setToolTip(QStringLiteral("Prev - Next - Play - Stop - Eject"));
    // Each button is cancelled and runs the CD window's command: the wizard's
    // own strip never opens a device.
    QObject::connect(
        mmCD, &nw::TransportBar::WillClick, mmCD,
        [this](TransportButton button, bool* cancel) {
            *cancel = true;
            // The click is cancelled before the window is looked up, so the strip does nothing of
            // its own even when no CD window is loaded. The connection is direct because the
            // emitter reads the cancel flag as soon as its signal returns; a queued call would
            // come too late.
            forms::frmCD* cd = Cd();
            if (!cd) return;
            // A separate variable for the window's handlers. What they leave in it is not read,
            // since the strip's own click is cancelled in any case.
            bool Cancel = true;
            switch (button) {
            case TransportButton::Prev:
                cd->mmCD_PrevClick(Cancel);
                break;
            case TransportButton::Next:
                cd->mmCD_NextClick(Cancel);
                break;
            case TransportButton::Play:
                cd->mmCD_PlayClick(Cancel);
                break;
            case TransportButton::Stop:
                cd->mmCD_StopClick(Cancel);
                break;
            case TransportButton::Eject:
                cd->mmCD_EjectClick(Cancel);
                break;
            default:
                break;
            }
        },
        Qt::DirectConnection);
    pbPlay->setRange(0, 100);
    pbPlay->setTextVisible(false);
    cmdMixerCD->setToolTip(QStringLiteral("Adjust Volume"));
    cmdMixerCD->setIcon(block->style()->standardIcon(QStyle::SP_MediaVolume));
    lstTracks->setToolTip(QStringLiteral("Track List"));
    lstTracks->setWordWrap(true);
    // Also removes the table's "Please wait..." row; ResetCdPanel, further down, puts it back.
    ShowWholeRows(lstTracks);
    lblFileNameCD->setReadOnly(true);

    StatusBarCD = MakeStatusBar(block, statusTextCD, QStringLiteral("StatusBarCD"), 2130);
    // Shows the progress of a transfer at the right end of the status bar, apart from pbPlay,
    // which shows the playing position. Both run from 0 to 100.
    ProgressBar = new QProgressBar(StatusBarCD);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setFixedWidth(nw::TwipsRect(0, 0, 1800, 0).width());
    StatusBarCD->addPermanentWidget(ProgressBar);
    // The widest text the CD window's transfer writes here.
    nw::KeepStatusTextWhole(StatusBarCD, statusTextCD, ProgressBar,
                            QStringLiteral("Transferring track 99... 100% complete."),
                            nw::TwipsRect(0, 0, 600, 0).width());
    // Needs all the page's controls, including the status label and the progress bar, so it comes
    // after they are created.
    ResetCdPanel();

    // Qt sends activated only for a choice by the user, including the entry that is already
    // current. Changes made by the program need no mirroring_ test here.
    QObject::connect(cboDrives, &QComboBox::activated, cboDrives,
                     [this](int index) { cboDrives_Click(index); });
    // Clearing the list reports row -1, which is no choice of a track.
    QObject::connect(lstTracks, &QListWidget::currentRowChanged, lstTracks, [this](int row) {
        if (!mirroring_ && row >= 0) lstTracks_Click(row);
    });
    QObject::connect(cmdRip, &QPushButton::clicked, cmdRip, [this] { cmdRip_Click(); });
    QObject::connect(cmdMixerCD, &QToolButton::clicked, cmdMixerCD, [this] { cmdMixerCD_Click(); });
}

void SourcePages::Build17(QWidget* panel) {
    QWidget* block = ContentBlock(panel, 2340);
    const nw::FormLayout layout(block, kMasterRows);
    fraMasterFile = layout.Get<QGroupBox>(QStringLiteral("fraMasterFile"));
    txtMasterFile = layout.Get<QLineEdit>(QStringLiteral("txtMasterFile"));
    cmdMasterBrowse = layout.Get<QToolButton>(QStringLiteral("cmdMasterBrowse"));
    cmdMasterEdit = layout.Get<QToolButton>(QStringLiteral("cmdMasterEdit"));
    lblKey = layout.Get<QLabel>(QStringLiteral("lblKey"));
    lblKey1 = layout.Get<QLabel>(QStringLiteral("lblKey1"));
    lstChannels = layout.Get<QListWidget>(QStringLiteral("lstChannels"));

    txtMasterFile->setToolTip(QStringLiteral("Click a button to select or edit the master MIDI file."));
    cmdMasterBrowse->setToolTip(QStringLiteral("Select Master MIDI File"));
    cmdMasterBrowse->setIcon(block->style()->standardIcon(QStyle::SP_DirOpenIcon));
    cmdMasterEdit->setToolTip(QStringLiteral("Edit Master MIDI File"));
    cmdMasterEdit->setIcon(block->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // The key stays hidden until the recorder has one to show.
    lblKey->hide();
    lblKey1->hide();
    ShowWholeRows(lstChannels);
    // Only "." and Backspace edit the box (and are undone or empty it at once).
    Filter(txtMasterFile, QStringLiteral("."));
    // Entering selects the whole name, so a single Backspace empties the box, which is how the
    // master file is taken out. Leaving needs no handler.
    nw::WatchFocus(txtMasterFile, [this] { nw::SelectAllDeferred(txtMasterFile); }, {});
    QObject::connect(txtMasterFile, &QLineEdit::textChanged, txtMasterFile, [this] {
        if (!mirroring_) txtMasterFile_Change();
    });
    QObject::connect(cmdMasterBrowse, &QToolButton::clicked, cmdMasterBrowse,
                     [this] { cmdMasterBrowse_Click(); });
    QObject::connect(cmdMasterEdit, &QToolButton::clicked, cmdMasterEdit, [this] { cmdMasterEdit_Click(); });
}

// ---- Entry and exit -------------------------------------------------------------------

void SourcePages::Enter(int step) {
    switch (step) {
    case 2:
        // The recorder must already be loaded by SyncRecordPanel; without it the step keeps what
        // it showed before.
        if (auto* recorder = Recorder()) MetronomeTempo = recorder->Display().tempTempo;
        MirrorRecorder();
        break;
    case 3: {
        // When playing or singing along, the step shows the metronome lamp in place of the CD
        // player button. MMControl_RecordClick uses the same test for the count-in.
        const bool direct = host_.CurrentSource() == Source::RecordDirect;
        if (cmdCDPlayer) cmdCDPlayer->setHidden(direct);
        if (picMetronome1) picMetronome1->setHidden(!direct);
        MirrorRecorder();
        break;
    }
    case 13:
        // The CD window is loaded only on entering its step, and Leave releases it again.
        LoadCdWindow();
        break;
    case 17:
        MirrorRecorder();
        break;
    default:
        break;
    }
}

// Steps 3 and 17 need nothing here, as the recorder stays loaded across its steps until
// FinishRecordStep.
void SourcePages::Leave(int step) {
    if (step == 2) {
        // Keep checks a tempo still being typed; the settings go to the project editor.
        if (auto* recorder = Recorder()) recorder->cmdKeep_Click();
        MirrorRecorder();
    } else if (step == 13) {
        // Runs before FinishCdStep, which starts by releasing the CD window.
        if (forms::frmProperties* editor = host_.Editor()) editor->SetWaveParms();
        FinishCdStep();
    }
}

// ---- The recorder branch --------------------------------------------------------------

void SourcePages::SyncRecordPanel() {
    // The time range is saved before the recorder is loaded, so that FinishRecordStep can bring
    // back the range as it was on entering the branch, should no take be saved.
    forms::frmProperties* editor = host_.Editor();
    if (editor && editor->txtStartPoint) SavedStartPoint = editor->txtStartPoint->text();
    if (editor && editor->txtEndPoint) SavedEndPoint = editor->txtEndPoint->text();
    forms::frmRecord* recorder = registry_.Load<forms::frmRecord>(host_.DialogParent());
    if (!recorder || !recorder->Loaded()) return;
    // From here on the recorder can reach these pages through its mirror pointer, so the pointer
    // must be cleared before this object goes, as the destructor does.
    recorder->WizardMirror = this;
    if (levelBar_) levelBar_->Show(QColor(128, 255, 255), 0, 0, true);
    MirrorRecorder();
}

// Takes one snapshot and writes it to the controls of steps 2, 3 and 17, not just to the visible
// step, so a step is up to date when it is shown. Without a recorder the controls keep their last
// state.
void SourcePages::MirrorRecorder() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    const forms::RecordDisplay shown = recorder->Display();
    if (MMControl) {
        MMControl->SetButtonEnabled(TransportButton::Record, shown.recordEnabled);
        MMControl->SetButtonEnabled(TransportButton::Play, shown.playEnabled);
        MMControl->SetButtonEnabled(TransportButton::Stop, shown.stopEnabled);
    }
    if (cmdSave) cmdSave->setEnabled(shown.saveEnabled);
    if (fraLevel) fraLevel->setVisible(shown.levelMeterEnabled);
    if (statusText) statusText->setText(shown.status);
    SetText(lblFileName, shown.fileName);
    if (lblCounter) SetRecordCounter(shown.counter, shown.counterRed);
    if (cmdTest) cmdTest->setText(shown.testCaption);
    MirrorTempo(shown);
    MirrorMaster(shown);
}

void SourcePages::MirrorTempo(const forms::RecordDisplay& shown) {
    MetronomeTempo = shown.tempTempo;
    // A plain flag, not a counter: the false below also ends a mirroring begun by a caller. Do not
    // call this from inside another section that relies on the flag.
    mirroring_ = true;
    SetText(txtTempo, shown.tempoText);
    SetText(txtTimeNum, shown.timeNumText);
    if (spnTimeNum) {
        // The spinner's signals are blocked instead, as its click handler does not look at
        // mirroring_.
        const QSignalBlocker block(spnTimeNum);
        spnTimeNum->SetValue(shown.beats);
    }
    mirroring_ = false;
    if (gauTempo) {
        const auto cx = static_cast<std::int16_t>(gauTempo->CenterX());
        const auto cy = static_cast<std::int16_t>(gauTempo->CenterY());
        // The needle stops at 235: a dial value of 300 is drawn like 235, and one of 120 is drawn
        // unchanged.
        const auto v = static_cast<std::int16_t>(std::min(shown.dialValue, 235));
        gauTempo->SetNeedleEnd(Global::GaugeNeedleX(cx, 235, 5, v), Global::GaugeNeedleY(cy, 235, 5, v));
    }
}

void SourcePages::MirrorMaster(const forms::RecordDisplay& shown) {
    // Build17 sets all the controls of its step together, so this one test covers the others used
    // below.
    if (!txtMasterFile) return;
    mirroring_ = true;
    SetText(txtMasterFile, shown.masterText);
    mirroring_ = false;
    lblKey->setVisible(shown.keyShown);
    lblKey1->setVisible(shown.keyShown);
    lblKey1->setText(shown.keyName);
    QStringList listed;
    for (int i = 0; i < lstChannels->count(); ++i)
        listed << lstChannels->item(i)->text();
    // The list is refilled only when its entries differ; a refill at each mirror would lose the
    // selection and the scroll position.
    if (listed != shown.channels) {
        lstChannels->clear();
        lstChannels->addItems(shown.channels);
    }
}

// Ends the recorder's branch and hands its result to the project editor. SyncRecordPanel must have
// run before, because it saves the time range that may be restored here.
void SourcePages::FinishRecordStep() {
    registry_.Release<forms::frmRecord>();
    if (fraLevel) fraLevel->hide();
    forms::frmProperties* editor = host_.Editor();
    if (!editor) return;
    editor->AssignChannels();
    // Without any audio file (nothing recorded into an empty project) there
    // is nothing to inspect or list: an empty entry would only be offered for removal.
    if (!editor->txtWaveFile.isEmpty()) {
        editor->PrevWaveFile = editor->txtWaveFile;
        // Reset before GetWaveInfo looks at the file, in the same order as in FinishCdStep.
        Global::AudioReady = 0;
        editor->GetWaveInfo(editor->txtWaveFile);
        editor->AddToFileList();
    }
    // Any mode other than "-" means that a take is in use: the whole file becomes the range and
    // the earlier range is not restored.
    if (Global::RecordMode != QLatin1String("-")) {
        editor->chkEntireRange->setChecked(true);
        // Emptied before the tempo status is checked, so the check does not meet data belonging to
        // the earlier audio.
        editor->TempDataStr.clear();
        editor->CheckTempoStatus();
        return;
    }
    // No take was saved: the time range of the branch's entry comes back. The
    // end is kept at or after the start, so the start goes to zero first.
    editor->txtStartPoint->setText(QStringLiteral("00:00:00"));
    // Setting a text does not move the focus, so the editor's check on leaving the box is called
    // by hand after each of the three texts.
    editor->txtStartPoint_LostFocus();
    // Suppose the start now reads 00:00:50 and the saved range is 00:00:10 to 00:00:30. Written
    // first, the end would lie before the start and be moved; with the start at zero it is
    // accepted, and the saved start can follow.
    editor->txtEndPoint->setText(SavedEndPoint);
    editor->txtEndPoint_LostFocus();
    editor->txtStartPoint->setText(SavedStartPoint);
    editor->txtStartPoint_LostFocus();
}

// Before step 17 is built there is no box to read, and the text for "no master file" is returned
// instead.
QString SourcePages::MasterFileText() const {
    return txtMasterFile ? txtMasterFile->text() : QString(kNoMasterFile);
}

// Closes the take but keeps the recorder loaded, so the following steps can still use it; the
// mirror then shows the buttons as the closed take leaves them.
void SourcePages::CloseRecorderForNext() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->CloseTake();
    MirrorRecorder();
}

// ---- Step 2: the metronome ------------------------------------------------------------

// A tempo is checked when the box is left or Enter is pressed, as the
// recorder's own box does: checked at each keystroke, "1" of "120" would
// become the lowest tempo before the "2" could be typed.
void SourcePages::txtTempo_Change() {
    // No mirror follows, unlike for the beats: writing back here could replace a tempo that is
    // only half typed.
    if (forms::frmRecord* recorder = Recorder()) recorder->txtTempo_Change(txtTempo->text());
}

// The text itself is not passed on, as txtTempo_Change has already sent it at each keystroke. The
// recorder checks it, and the mirror then shows the tempo it settled on in the box and on the
// dial.
void SourcePages::txtTempo_LostFocus() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->txtTempo_LostFocus();
    MirrorTempo(recorder->Display());
}

// The recorder decides the size of the step and its limits; box, dial and MetronomeTempo all
// follow from its answer.
void SourcePages::spnTempo_DownClick() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->spnTempo_DownClick();
    MirrorTempo(recorder->Display());
}

void SourcePages::spnTempo_UpClick() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->spnTempo_UpClick();
    MirrorTempo(recorder->Display());
}

void SourcePages::txtTimeNum_Change() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->txtTimeNum_Change(txtTimeNum->text());
    // Brings the spinner to the number just typed, so its next click goes on from there. The box
    // is left alone as long as the recorder's text equals it.
    MirrorTempo(recorder->Display());
}

// The text is sent once more before the check, so that the recorder judges exactly what the box
// shows at this moment.
void SourcePages::txtTimeNum_LostFocus() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->txtTimeNum_Change(txtTimeNum->text());
    recorder->txtTimeNum_LostFocus();
    MirrorTempo(recorder->Display());
}

void SourcePages::spnTimeNum_Click(int value) {
    // The spinner writes its value into the box; 0 reads "Auto".
    txtTimeNum->setText(value == 0 ? QStringLiteral("Auto") : QString::number(value));
}

void SourcePages::cmdTest_Click() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->cmdTest_Click();
    // The caption is the only thing taken back here; a full mirror is not made.
    cmdTest->setText(recorder->Display().testCaption);
}

// ---- Step 3: recording ----------------------------------------------------------------

void SourcePages::MMControl_PlayClick() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->MMControl_PlayClick();
    // Starting to play changes which buttons may be pressed, so the whole state is fetched again.
    // Record, Stop and Save do the same.
    MirrorRecorder();
}

void SourcePages::MMControl_RecordClick() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    // Playing or singing along starts with a measure of the metronome; a
    // recording from other media starts at once.
    recorder->SetCountIn(host_.CurrentSource() == Source::RecordDirect);
    // The count-in has to be set before this call, since this is what starts the recording.
    recorder->MMControl_RecordClick();
    MirrorRecorder();
}

void SourcePages::MMControl_StopClick() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->MMControl_StopClick();
    MirrorRecorder();
}

void SourcePages::cmdSave_Click() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    recorder->cmdSave_Click();
    MirrorRecorder();
}

// Opens something of the recorder's own and changes nothing shown on the step, so no mirror
// follows; the mixer and CD player buttons work alike.
void SourcePages::cmdDevice_Click() {
    if (forms::frmRecord* recorder = Recorder()) recorder->cmdDevice_Click();
}

void SourcePages::cmdMixer_Click() {
    if (forms::frmRecord* recorder = Recorder()) recorder->cmdMixer_Click();
}

void SourcePages::cmdCDPlayer_Click() {
    if (forms::frmRecord* recorder = Recorder()) recorder->cmdCDPlayer_Click();
}

// Text and colour are compared first, as the counter may be written many times a second and each
// palette change costs a repaint. Red is used when the caller asks for it, otherwise the green
// from SetCounterLook.
void SourcePages::SetRecordCounter(const QString& text, bool red) {
    if (!lblCounter) return;
    if (lblCounter->text() != text) lblCounter->setText(text);
    const QColor colour = red ? QColor(255, 0, 0) : QColor(0, 192, 0);
    if (lblCounter->palette().color(QPalette::WindowText) != colour) {
        QPalette palette = lblCounter->palette();
        palette.setColor(QPalette::WindowText, colour);
        lblCounter->setPalette(palette);
    }
}

void SourcePages::SetRecordStatus(const QString& text) {
    if (statusText && statusText->text() != text) statusText->setText(text);
}

void SourcePages::SetRecordSaveEnabled(bool enabled) {
    if (cmdSave) cmdSave->setEnabled(enabled);
}

// Steps 2 and 3 each have a lamp, and both get the picture, whichever step is visible. It is
// scaled to fit without being distorted.
void SourcePages::SetMetronomeLamp(const QPixmap& picture) {
    for (QLabel* lamp : {picMetronome, picMetronome1})
        if (lamp) lamp->setPixmap(picture.scaled(lamp->size(), Qt::KeepAspectRatio));
}

void SourcePages::SetRecordLevel(const QColor& colour, double level, double threshold, bool quarterMark) {
    if (levelBar_) levelBar_->Show(colour, level, threshold, quarterMark);
}

// ---- Step 17: the master file ---------------------------------------------------------

void SourcePages::cmdMasterBrowse_Click() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    // The recorder lets the user choose the file; name, key and channels then come back together
    // through the mirror.
    recorder->cmdMasterBrowse_Click();
    MirrorRecorder();
}

void SourcePages::cmdMasterEdit_Click() {
    if (forms::frmRecord* recorder = Recorder()) recorder->cmdMasterEdit_Click();
}

void SourcePages::txtMasterFile_Change() {
    forms::frmRecord* recorder = Recorder();
    if (!recorder) return;
    // An empty box is the one edit that is accepted: it removes the master file. With "song.mid"
    // in the box, typing "." or deleting one letter leaves some text, so the recorder is not told
    // and the mirror below writes "song.mid" again.
    if (txtMasterFile->text().isEmpty()) {
        lstChannels->clear();
        recorder->txtMasterFile_Change(QString());
    }
    // Any other edit is undone at once.
    MirrorMaster(recorder->Display());
}

// ---- Step 13: the CD ------------------------------------------------------------------

void SourcePages::ResetCdPanel() {
    // One control stands for the whole page, as Build13 creates them together.
    if (!lstTracks) return;
    // Clearing and refilling the list can change its current row, which must not be taken for a
    // choice of a track.
    mirroring_ = true;
    lblPosition->clear();
    pbPlay->hide();
    cboDrives->clear();
    lstTracks->clear();
    lstTracks->addItem(QStringLiteral("Please wait..."));
    // The waiting text is an ordinary row, so the list stays disabled until SetTrackList brings
    // real entries and enables it.
    lstTracks->setEnabled(false);
    cmdRip->setEnabled(false);
    cmdRip->setText(QStringLiteral("&Transfer Track"));
    lblFileNameCD->setText(QStringLiteral("<NONE>"));
    statusTextCD->clear();
    ProgressBar->hide();
    mirroring_ = false;
}

// The page is reset before the window is loaded, so nothing from an earlier visit remains if
// loading fails.
void SourcePages::LoadCdWindow() {
    ResetCdPanel();
    forms::frmCD* cd = registry_.Load<forms::frmCD>(host_.DialogParent());
    if (!cd || !cd->Loaded()) return;
    cd->WizardMirror = this;
    // File name and status may have been set while the window had no mirror yet, so they are
    // fetched once here; later changes come through the setters.
    SetFileName(cd->FileNameText());
    SetStatus(cd->StatusText());
}

// Releases the CD window in every case, but touches the editor only when FromCD says that the
// audio came from a CD. A visit without a transfer leaves the project as it was.
void SourcePages::FinishCdStep() {
    registry_.Release<forms::frmCD>();
    if (!Global::FromCD) return;
    forms::frmProperties* editor = host_.Editor();
    if (!editor) return;
    Global::LastAudioDir = Global::PathOf(editor->txtWaveFile);
    Global::AudioReady = 0;
    editor->GetWaveInfo(editor->txtWaveFile);
    editor->chkEntireRange->setChecked(true);
    editor->TempDataStr.clear();
    editor->CheckTempoStatus();
    // Tempo detection is switched on only after the status check, and only for audio from a CD;
    // the recorder's branch leaves it alone.
    editor->chkTempoDetect->setChecked(true);
    editor->AddToFileList();
}

QString SourcePages::CdStatusText() const {
    return statusTextCD ? statusTextCD->text() : QString();
}

// Reads the state of the step's own button, which SetRipButton keeps. In Qt, isEnabled is also
// false while a parent widget is disabled, so a disabled panel counts as not ready.
bool SourcePages::CdTransferEnabled() const {
    const forms::frmCD* cd = Cd();
    return cd && cmdRip && cmdRip->isEnabled();
}

bool SourcePages::CdTransferring() const {
    const forms::frmCD* cd = Cd();
    return cd && cd->Transferring();
}

void SourcePages::StartCdTransfer() {
    // The window's button both starts and stops a transfer. The test makes sure this call can only
    // start one, just as the opposite test in AbortCdTransfer lets that one only stop it.
    if (forms::frmCD* cd = Cd(); cd && !cd->Transferring()) cd->cmdRip_Click();
}

void SourcePages::AbortCdTransfer() {
    // Transfer Track during a transfer stops it: the worker ends and its partial file goes.
    if (forms::frmCD* cd = Cd(); cd && cd->Transferring()) cd->cmdRip_Click();
}

void SourcePages::cmdRip_Click() {
    // Passed on without a test, since for the user the button is meant to do both.
    if (forms::frmCD* cd = Cd()) cd->cmdRip_Click();
}

void SourcePages::cmdMixerCD_Click() {
    if (forms::frmCD* cd = Cd()) cd->cmdMixer_Click();
}

void SourcePages::cboDrives_Click(int index) {
    forms::frmCD* cd = Cd();
    // The step's list and the window's list are matched by position, so the index is checked
    // against the window's list before it is used there.
    if (!cd || !cd->cboDrives || index < 0 || index >= cd->cboDrives->count()) return;
    // Selecting the entry runs the window's own Click; an unchanged one is run here.
    if (cd->cboDrives->currentIndex() != index)
        cd->cboDrives->setCurrentIndex(index);
    else
        cd->cboDrives_Click();
    // The window may keep its drive (a transfer runs): the step shows the drive in use.
    cboDrives->setCurrentIndex(cd->cboDrives->currentIndex());
}

// Follows the same pattern as cboDrives_Click: a new row is selected in the window, while the
// current one has its click run directly. The row shown here is not set back; SelectTrack does
// that.
void SourcePages::lstTracks_Click(int row) {
    forms::frmCD* cd = Cd();
    if (!cd || !cd->lstTracks || row < 0 || row >= cd->lstTracks->count()) return;
    if (cd->lstTracks->currentRow() != row)
        cd->lstTracks->setCurrentRow(row);
    else
        cd->lstTracks_Click();
}

void SourcePages::SetFileName(const QString& text) {
    SetText(lblFileNameCD, text);
}

void SourcePages::SetDrives(const QStringList& drives) {
    if (!cboDrives) return;
    // The step's list is rebuilt without signals, then shows the first drive, or no entry when
    // there are no drives.
    const QSignalBlocker block(cboDrives);
    cboDrives->clear();
    cboDrives->addItems(drives);
    cboDrives->setCurrentIndex(drives.isEmpty() ? -1 : 0);
}

void SourcePages::SetTrackList(const QStringList& entries, bool enabled) {
    if (!lstTracks) return;
    QStringList listed;
    for (int i = 0; i < lstTracks->count(); ++i)
        listed << lstTracks->item(i)->text();
    // An unchanged list is left as it is, so the user's place in it survives repeated calls.
    if (listed != entries) {
        mirroring_ = true;
        const int row = lstTracks->currentRow();
        lstTracks->clear();
        lstTracks->addItems(entries);
        // The earlier row is selected again if it still exists: row 5 is restored in a list of 8
        // entries but not in one of 4. The row was read before clear, which resets it.
        if (row < entries.size()) lstTracks->setCurrentRow(row);
        mirroring_ = false;
    }
    // Set even when the entries are the same, as the list may be locked or released without
    // changing.
    lstTracks->setEnabled(enabled);
}

// Shows a choice made in the window; the flag keeps it from being sent back there as a click. An
// index of -1 leaves no row selected.
void SourcePages::SelectTrack(int index) {
    if (!lstTracks) return;
    mirroring_ = true;
    lstTracks->setCurrentRow(index);
    mirroring_ = false;
}

void SourcePages::SetPosition(const QString& text) {
    if (lblPosition && lblPosition->text() != text) lblPosition->setText(text);
}

// The value is set even while the bar is hidden, so it is right when shown again. Qt ignores a
// value outside 0 to 100 and keeps the former one.
void SourcePages::SetPlayBar(bool shown, int percent) {
    if (!pbPlay) return;
    pbPlay->setVisible(shown);
    pbPlay->setValue(percent);
}

void SourcePages::SetRipButton(bool enabled, const QString& caption) {
    if (!cmdRip) return;
    // The caption changes along with the state because the same button starts and stops a
    // transfer.
    cmdRip->setEnabled(enabled);
    if (cmdRip->text() != caption) cmdRip->setText(caption);
}

void SourcePages::SetStatus(const QString& text) {
    if (statusTextCD && statusTextCD->text() != text) statusTextCD->setText(text);
}

void SourcePages::SetProgress(bool shown, int percent) {
    if (!ProgressBar) return;
    ProgressBar->setVisible(shown);
    ProgressBar->setValue(percent);
}

// Switches the strip as a whole, including Eject, which SetTransportButtons does not touch; the
// states of the single buttons are set there.
void SourcePages::SetTransportEnabled(bool enabled) {
    if (mmCD) mmCD->setEnabled(enabled);
}

void SourcePages::SetTransportButtons(bool play, bool stop, bool prev, bool next) {
    if (!mmCD) return;
    mmCD->SetButtonEnabled(TransportButton::Play, play);
    mmCD->SetButtonEnabled(TransportButton::Stop, stop);
    mmCD->SetButtonEnabled(TransportButton::Prev, prev);
    mmCD->SetButtonEnabled(TransportButton::Next, next);
}

// ---- The form's end -------------------------------------------------------------------

void SourcePages::Unload() {
    // Lets go of both windows without handing anything to the project editor, unlike FinishCdStep
    // and FinishRecordStep. Results that are wanted must have been taken over by those two before.
    registry_.Release<forms::frmCD>();
    registry_.Release<forms::frmRecord>();
}

} // namespace wizard
