// The New Project Wizard's setting pages: the controls on each step's panel
// (the source steps' panels are built by SourcePages).
#include "wizard/frm_wizard.h"

#include "forms/registry.h"
#include "toolkit/dial.h"
#include "toolkit/focus.h"
#include "toolkit/key_rule.h"
#include "toolkit/option_group.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"
#include "wizard/frm_wizard_parts.h"
#include "wizard/step_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <algorithm>

namespace wizard {

using namespace detail;

namespace {

// ---- Controls ----------------------------------------------------------------

// An option button whose caption wraps over several lines beside its picture,
// as the wizard's long explanations need; the whole area takes the click.
class WrappedOption final : public QRadioButton {
  public:
    // The picture is fixed at 32 pixels square, and the measuring and painting below read it back
    // through iconSize(), so changing it here moves the caption and the minimum height along with
    // it.
    WrappedOption(const QString& caption, const QIcon& picture, QWidget* parent)
        : QRadioButton(caption, parent) {
        setIcon(picture);
        setIconSize(QSize(32, 32));
        QSizePolicy policy = sizePolicy();
        // The policy flag and the hasHeightForWidth override both announce that the height depends
        // on the width. StackOptions asks for neither and calls heightForWidth directly.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // Measures the wrapped caption in the width left over to the right of TextIndent, then adds 4
    // pixels. The picture sets a floor of 32 + 4 = 36: a caption 16 pixels high still yields 36,
    // while one 48 pixels high yields 52. The wrap and mnemonic flags must match those in
    // paintEvent, or the painted text could need more lines than were measured.
    int heightForWidth(int width) const override {
        // The lower bound of 1 keeps the rectangle valid when the width is smaller than the
        // indent; the height of 10000 just leaves room for the text to wrap.
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - TextIndent()), 10000),
                                                      Qt::TextWordWrap | Qt::TextShowMnemonic, this->text());
        return std::max(iconSize().height() + 4, text.height() + 4);
    }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {100, iconSize().height() + 4}; }

  protected:
    // Paints the indicator, picture, caption and focus frame without calling the base class, since
    // the style's own radio button label does not wrap words. Positions are laid out from the left
    // edge, so a right-to-left layout is not mirrored here.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this);
        const int indicatorHeight = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this);
        // Centres the indicator on the picture rather than on the whole caption. An indicator 16
        // pixels high gets (32 - 16) / 2 + 2 = 10 as its top, so both centres lie at 18. The bound
        // of 0 keeps an indicator taller than the picture from starting above the widget.
        option.rect = QRect(0, std::max(0, (iconSize().height() - indicatorHeight) / 2 + 2), indicator,
                            indicatorHeight);
        style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, &p, this);
        // The gap of 6 is also counted in TextIndent; change both together, or the picture runs
        // into the caption or drifts away from it.
        const int iconLeft = indicator + 6;
        icon().paint(&p, QRect(iconLeft, 2, iconSize().width(), iconSize().height()), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // Starting 2 pixels down uses half of the 4 that heightForWidth adds, which leaves the
        // other 2 free under the text.
        const QRect textArea(TextIndent(), 2, width() - TextIndent(), height() - 2);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // The area the text really covers, so that the focus frame hugs the caption instead of
        // surrounding the empty rest of textArea.
        const QRect used = p.boundingRect(textArea, Qt::TextWordWrap | Qt::TextShowMnemonic, text());
        p.drawText(textArea, Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop, text());
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = used.adjusted(-2, -1, 2, 1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
    // The base class accepts clicks only where the style would place its own indicator and label,
    // which does not fit this layout of several lines.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    // Left edge of the caption: indicator, gap of 6, picture, gap of 8. With a 16 pixel indicator
    // that is 16 + 6 + 32 + 8 = 62. Both heightForWidth and paintEvent use it, so the measured and
    // the painted text share one width.
    int TextIndent() const {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this) + 6 +
               iconSize().width() + 8;
    }
};

// Positions and sizes are in twips, relative to the parent, which also owns the label and deletes
// it.
QLabel* MakeLabel(const QString& caption, QWidget* parent, int left, int top, int width, int height) {
    auto* label = new QLabel(caption, parent);
    nw::PlaceTwips(label, left, top, width, height);
    return label;
}

QToolButton* MakePictureButton(const QIcon& icon, const QString& tip, QWidget* parent, int left, int top) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    // The size is the same for each picture button, so callers need only a position: buttons
    // placed 600 twips apart have a gap of 60, and those placed 540 apart touch.
    nw::PlaceTwips(button, left, top, 540, 480);
    return button;
}

QComboBox* MakeList(bool editable, QWidget* parent, int left, int top, int width) {
    // The list starts empty and no signal is connected here; the calling step does the connecting.
    auto* list = new QComboBox(parent);
    list->setEditable(editable);
    nw::PlaceTwips(list, left, top, width, 375);
    return list;
}

// A counter display: green digits on black.
void MakeCounter(QLabel* label, const QString& tip) {
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Box);
    label->setStyleSheet(QStringLiteral("QLabel { background-color: black; color: rgb(0, 255, 0); }"));
    // Works on a copy of the label's font, so that the family and the weight stay and only the
    // size changes.
    QFont big = label->font();
    big.setPointSize(18);
    label->setFont(big);
    label->setToolTip(tip);
}

} // namespace

// ---- Building the steps' pages -------------------------------------------------

void FrmWizard::BuildStep1() {
    // The panel in fra[1] and the group in waveGroup_ are used unchecked, so both must exist
    // before this runs. The other Build methods rely on their panels and groups in the same way.
    QWidget* panel = fra[1];
    // The number is the option's lasting identity: it picks the caption, the slot in optWave, the
    // group value and the argument of optWave_Click. The order on screen is set separately by
    // StackOptions.
    const std::pair<int, Motif> pictures[] = {
        {0, Motif::Microphone}, {1, Motif::Tape}, {2, Motif::Wave}, {3, Motif::Notes}, {4, Motif::Disc}};
    const QString captions[] = {
        RecordDirectCaption(),
        QStringLiteral("My music is recorded on a cassette tape, vinyl, or other media"),
        QStringLiteral("My music is recorded as a wave, MP3, WMA, AAC, or AIFF file"),
        QStringLiteral("Real Time Mode - Control a MIDI instrument or sound card by using a microphone"),
        QStringLiteral("My music is recorded on an audio CD")};
    for (const auto& [index, motif] : pictures) {
        optWave[index] = new WrappedOption(captions[index], OptionIcon(motif), panel);
        optWave[index]->setObjectName(QStringLiteral("optWave"));
        // The five options share one object name, so this property is what tells them apart from
        // outside.
        optWave[index]->setProperty("index", index);
        waveGroup_->Set(index, optWave[index]);
    }
    // Shown in the order 2, 4, 1, 0, 3, so the audio file option, which is also preselected,
    // stands at the top. Reordering this list changes the look but not the meaning of an index.
    StackOptions(panel, {optWave[2], optWave[4], optWave[1], optWave[0], optWave[3]});
    // Set before the connection below, so that choosing the initial value does not run
    // optWave_Click through it, while the rest of the wizard may still be under construction. The
    // other option steps keep the same order.
    waveGroup_->SetValue(2);
    connect(waveGroup_.get(), &nw::OptionGroup::Click, this, [this](int index) { optWave_Click(index); });
}

void FrmWizard::BuildStep4() {
    QWidget* panel = fra[4];
    cmdWaveBrowse = MakePictureButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                      QStringLiteral("Select Audio File"), panel, 0, 0);
    cmdWaveEdit =
        MakePictureButton(ButtonIcon(Motif::Wave), QStringLiteral("Edit Audio File"), panel, 600, 0);
    MakeLabel(QStringLiteral("File Name:"), panel, 0, 660, 2000, 285);
    cboAudioFile = MakeList(true, panel, 0, 960, kTextWidth);
    cboAudioFile->setObjectName(QStringLiteral("cboAudioFile"));
    // Without this, pressing Enter in an editable combo box would add the typed text as a new
    // entry.
    cboAudioFile->setInsertPolicy(QComboBox::NoInsert);
    cboAudioFile->setToolTip(QStringLiteral(
        "Click the folder button to add an audio file to the list, or click the Del key to remove a file "
        "from the list."));
    // Typing keeps "." and Backspace, which edit the list as Delete does.
    nw::FilterKeys(cboAudioFile->lineEdit(), [](int& KeyAscii) {
        if (!nw::KeyPasses(KeyAscii, QStringLiteral("."))) KeyAscii = 0;
    });
    // The panel's size is set by hand, and a child is clipped to its parent. The list ends at 960
    // + 375 = 1335, within 1400; a control added lower down needs a taller panel.
    panel->resize(nw::Twips(kTextWidth), nw::Twips(1400));
    connect(cmdWaveBrowse, &QToolButton::clicked, this, [this] { cmdWaveBrowse_Click(); });
    connect(cmdWaveEdit, &QToolButton::clicked, this, [this] { cmdWaveEdit_Click(); });
    connect(cboAudioFile, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the list is cleared or nothing is selected, which is no choice by
        // the user. While mirroringAudio_ is set, selection changes are ignored as well, so code
        // can change the list without starting the click handler.
        if (index >= 0 && !mirroringAudio_) cboAudioFile_Click();
    });
    // textEdited fires for the user's edits but not for text set by code, so filling the box or
    // picking an entry does not reach cboAudioFile_Change.
    connect(cboAudioFile->lineEdit(), &QLineEdit::textEdited, this, [this] { cboAudioFile_Change(); });
}

void FrmWizard::BuildStep5() {
    QWidget* panel = fra[5];
    optFilter1[0] = new WrappedOption(
        QStringLiteral("&Multiple - The audio contains several different types of instruments"),
        OptionIcon(Motif::Chord), panel);
    optFilter1[1] =
        new WrappedOption(QStringLiteral("&Single - The audio contains only one type of instrument"),
                          OptionIcon(Motif::Notes), panel);
    // The index i ties the button, the group value and the handler's argument together: 0 is
    // Multiple and 1 is Single.
    for (int i = 0; i < 2; ++i) {
        optFilter1[i]->setObjectName(QStringLiteral("optFilter1"));
        optFilter1[i]->setProperty("index", i);
        filter1Group_->Set(i, optFilter1[i]);
    }
    StackOptions(panel, {optFilter1[0], optFilter1[1]});
    filter1Group_->SetValue(0);
    connect(filter1Group_.get(), &nw::OptionGroup::Click, this,
            [this](int index) { optFilter1_Click(index); });
}

void FrmWizard::BuildStep6() {
    QWidget* panel = fra[6];
    lblFilter = MakeLabel(QStringLiteral("Instrument in Original Audio:"), panel, 0, 0, 4800, 285);
    cboFilter = MakeList(false, panel, 0, 300, kTextWidth - 660);
    cboFilter->setObjectName(QStringLiteral("cboFilter"));
    // The list is kTextWidth - 660 wide and the button starts at kTextWidth - 540, which leaves a
    // gap of 120 and lets the button end at the right edge. Its top is 50 above the list's because
    // it is taller, 480 against 375, so their middles nearly line up.
    cmdsndFilter =
        MakePictureButton(style()->standardIcon(QStyle::SP_MediaVolume),
                          QStringLiteral("Play Audio Instrument Sound"), panel, kTextWidth - 540, 250);
    lblPatch1 = MakeLabel(QStringLiteral("Assign to Patch:"), panel, 0, 900, 4800, 285);
    cboMidiPatch1 = MakeList(false, panel, 0, 1200, kTextWidth - 660);
    cboMidiPatch1->setObjectName(QStringLiteral("cboMidiPatch1"));
    cmdsndPatch1 = MakePictureButton(style()->standardIcon(QStyle::SP_MediaVolume),
                                     QStringLiteral("Play Midi Patch"), panel, kTextWidth - 540, 1150);
    panel->resize(nw::Twips(kTextWidth), nw::Twips(1700));
    connect(cboFilter, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt selects the first item added to an empty combo box, so filling this list can itself
        // run cboFilter_Click with index 0, before the remaining items are in. Clearing it gives
        // -1, which is skipped.
        if (index >= 0) cboFilter_Click();
    });
    connect(cboMidiPatch1, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) cboMidiPatch1_Click();
    });
    connect(cmdsndFilter, &QToolButton::clicked, this, [this] { cmdsndFilter_Click(); });
    connect(cmdsndPatch1, &QToolButton::clicked, this, [this] { cmdsndPatch1_Click(); });
}

void FrmWizard::BuildStep7() {
    QWidget* panel = fra[7];
    fraPatchMap = new QGroupBox(QStringLiteral("Select Ensemble"), panel);
    // The controls below are children of the group box, so their positions count from its corner,
    // and hiding or disabling the box affects them too.
    nw::PlaceTwips(fraPatchMap, 0, 0, kTextWidth, 1620);
    lblPatchMap = MakeLabel(QStringLiteral("Ensemble Name:"), fraPatchMap, 180, 330, 3000, 285);
    txtPatchMap = new QLineEdit(fraPatchMap);
    txtPatchMap->setObjectName(QStringLiteral("txtPatchMap"));
    // The name cannot be typed; it changes through code, with the buttons below as the user's way
    // in.
    txtPatchMap->setReadOnly(true);
    txtPatchMap->setToolTip(QStringLiteral("Click a button to select or edit the ensemble."));
    nw::PlaceTwips(txtPatchMap, 180, 630, kTextWidth - 360, 345);
    cmdPatchMapBrowse = MakePictureButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                          QStringLiteral("Select Ensemble"), fraPatchMap, 180, 1050);
    cmdPatchMapEdit =
        MakePictureButton(ButtonIcon(Motif::Globe), QStringLiteral("Edit Ensemble"), fraPatchMap, 780, 1050);
    // Takes exactly the same place as cmdPatchMapEdit, so the two must not be visible together. It
    // starts hidden, leaving the ensemble button in view; code that shows one has to hide the
    // other.
    cmdDrumKitEdit =
        MakePictureButton(ButtonIcon(Motif::Globe), QStringLiteral("Edit Drum Kit"), fraPatchMap, 780, 1050);
    cmdDrumKitEdit->hide();
    panel->resize(nw::Twips(kTextWidth), nw::Twips(1700));
    connect(cmdPatchMapBrowse, &QToolButton::clicked, this, [this] { cmdPatchMapBrowse_Click(); });
    connect(cmdPatchMapEdit, &QToolButton::clicked, this, [this] { cmdPatchMapEdit_Click(); });
    connect(cmdDrumKitEdit, &QToolButton::clicked, this, [this] { cmdDrumKitEdit_Click(); });
}

void FrmWizard::BuildStep8() {
    QWidget* panel = fra[8];
    lblPitchMode = MakeLabel(QStringLiteral("Polyphony:"), panel, 0, 60, 1500, 285);
    lblPitchMode->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtPitchMode = new QLineEdit(QStringLiteral("10"), panel);
    txtPitchMode->setObjectName(QStringLiteral("txtPitchMode"));
    txtPitchMode->setAlignment(Qt::AlignRight);
    // Three characters are enough for 128, the top of the range given to the spinner below.
    txtPitchMode->setMaxLength(3);
    nw::PlaceTwips(txtPitchMode, 1620, 0, 720, 375);
    spnPitchMode = new nw::UpDown(Qt::Vertical, panel);
    // Starts at 1620 + 720 = 2340, flush with the right edge of the text box and equally high, so
    // the two look like one control.
    nw::PlaceTwips(spnPitchMode, 2340, 0, 270, 375);
    spnPitchMode->SetRange(1, 128);
    spnPitchMode->SetBuddy(txtPitchMode);
    lblPitchMode->setBuddy(txtPitchMode);
    nw::FilterKeys(txtPitchMode, [this](int& KeyAscii) {
        // The key rule is borrowed from the project editor's own polyphony box, so both boxes
        // accept the same keys. The editor is looked up at each key press rather than stored,
        // because there may be none; in that case the key is left as it is.
        if (forms::frmProperties* editor = Editor()) editor->txtPitchMode_KeyPress(KeyAscii);
    });
    panel->resize(nw::Twips(kTextWidth), nw::Twips(500));
    nw::WatchFocus(
        txtPitchMode, [this] { txtPitchMode_GotFocus(); }, [this] { txtPitchMode_LostFocus(); });
    // Unlike textEdited, textChanged also reports text set by code, so txtPitchMode_Change runs
    // for such changes too. The initial 10 was set in the constructor call, before this
    // connection, and is not reported.
    connect(txtPitchMode, &QLineEdit::textChanged, this, [this] { txtPitchMode_Change(); });
}

void FrmWizard::BuildStep9() {
    QWidget* panel = fra[9];
    lblBeatCountVal = MakeLabel(QString(), panel, 0, 0, 1620, 600);
    lblBeatCountVal->setObjectName(QStringLiteral("lblBeatCountVal"));
    MakeCounter(lblBeatCountVal, QStringLiteral("Counter Display"));
    cmdPlay = MakePictureButton(style()->standardIcon(QStyle::SP_MediaPlay),
                                QStringLiteral("Start playing the audio file"), panel, 0, 720);
    cmdTempoTapper =
        MakePictureButton(ButtonIcon(Motif::Tap),
                          QStringLiteral("Tap in the Tempo here or with the space bar"), panel, 540, 720);
    cmdStop = MakePictureButton(style()->standardIcon(QStyle::SP_MediaStop),
                                QStringLiteral("Stop playing the audio file"), panel, 1080, 720);
    // Playback and tapping start out disabled; nothing in this method enables them, so that is
    // left to the code that runs the step.
    for (QToolButton* button : {cmdPlay, cmdTempoTapper, cmdStop})
        button->setEnabled(false);
    gauTempo1 = new nw::GaugeDial(panel);
    // One inch square, at 1440 twips to the inch, which leaves 60 twips of the panel's 1500 below
    // it.
    gauTempo1->SetTwipsGeometry(2040, 0, 1440, 1440);
    gauTempo1->SetScaleLabels(QStringLiteral("Slower"), QString(), QStringLiteral("Faster"));
    lblTempo1 = MakeLabel(QStringLiteral("Tempo:"), panel, 3660, 240, 840, 285);
    lblTempo1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtTempo1 = new QLineEdit(panel);
    txtTempo1->setObjectName(QStringLiteral("txtTempo1"));
    txtTempo1->setAlignment(Qt::AlignRight);
    nw::PlaceTwips(txtTempo1, 4560, 195, 840, 375);
    lblTempo1->setBuddy(txtTempo1);
    chkTempoDetect = new QCheckBox(QStringLiteral("Auto Detect"), panel);
    chkTempoDetect->setObjectName(QStringLiteral("chkTempoDetect"));
    // Ticked but hidden: code that reads the box gets true although the user sees no such control.
    // Ticking it before the connection at the end keeps chkTempoDetect_Click from running here.
    chkTempoDetect->setChecked(true);
    chkTempoDetect->hide();
    panel->resize(nw::Twips(kTextWidth), nw::Twips(1500));
    connect(cmdPlay, &QToolButton::clicked, this, [this] { cmdPlay_Click(); });
    connect(cmdTempoTapper, &QToolButton::clicked, this, [this] { cmdTempoTapper_Click(); });
    connect(cmdStop, &QToolButton::clicked, this, [this] { cmdStop_Click(); });
    nw::WatchFocus(
        txtTempo1, [this] { txtTempo1_GotFocus(); }, [this] { txtTempo1_LostFocus(); });
    // The tempo is checked when the box is left or Enter is pressed: checked at
    // each keystroke, the first digit of 120 would already become 5.
    connect(txtTempo1, &QLineEdit::returnPressed, this, [this] { txtTempo1_LostFocus(); });
    connect(chkTempoDetect, &QCheckBox::toggled, this, [this] { chkTempoDetect_Click(); });
}

void FrmWizard::BuildStep10() {
    QWidget* panel = fra[10];
    lblRes = MakeLabel(QStringLiteral("Timing Resolution:"), panel, 0, 60, 2400, 285);
    cboRes = MakeList(false, panel, 2460, 0, 2400);
    cboRes->setObjectName(QStringLiteral("cboRes"));
    lblRes->setBuddy(cboRes);
    panel->resize(nw::Twips(kTextWidth), nw::Twips(500));
    connect(cboRes, &QComboBox::currentIndexChanged, this, [this](int index) {
        // As in the other lists, -1 means that nothing is selected and is not passed on.
        if (index >= 0) cboRes_Click();
    });
}

void FrmWizard::BuildStep11() {
    QWidget* panel = fra[11];
    cmdMidiBrowse = MakePictureButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                      QStringLiteral("Select MIDI File"), panel, 0, 0);
    MakeLabel(QStringLiteral("File Name:"), panel, 0, 660, 2000, 285);
    cboMidiFile = MakeList(true, panel, 0, 960, kTextWidth);
    cboMidiFile->setObjectName(QStringLiteral("cboMidiFile"));
    cboMidiFile->setInsertPolicy(QComboBox::NoInsert);
    // Typing into the list changes nothing: the folder button names the file.
    cboMidiFile->lineEdit()->setReadOnly(true);
    // Sends the line edit's events through the wizard's eventFilter before the line edit itself
    // handles them.
    cboMidiFile->lineEdit()->installEventFilter(this);
    nw::FilterKeys(cboMidiFile->lineEdit(), [](int& KeyAscii) { KeyAscii = 0; });
    cboMidiFile->setToolTip(
        QStringLiteral("Click the folder button to change the name or location for the MIDI file."));
    panel->resize(nw::Twips(kTextWidth), nw::Twips(1400));
    connect(cmdMidiBrowse, &QToolButton::clicked, this, [this] { cmdMidiBrowse_Click(); });
    connect(cboMidiFile, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The same flag that silences the audio list silences this one, so while it is set neither
        // list starts its click handler.
        if (index >= 0 && !mirroringAudio_) cboMidiFile_Click();
    });
}

void FrmWizard::BuildStep12() {
    QWidget* panel = fra[12];
    cmdProp = new QPushButton(QStringLiteral("Open Project Editor"), panel);
    cmdProp->setObjectName(QStringLiteral("cmdProp"));
    // Push buttons in a QDialog are auto-default, which lets Enter press them; switching that off
    // keeps Enter from opening the editor by accident.
    cmdProp->setAutoDefault(false);
    cmdProp->setToolTip(QStringLiteral("Open Project Editor"));
    nw::PlaceTwips(cmdProp, 0, 0, 2700, 420);
    panel->resize(nw::Twips(kTextWidth), nw::Twips(500));
    connect(cmdProp, &QPushButton::clicked, this, [this] { cmdProp_Click(); });
}

void FrmWizard::BuildStep14() {
    QWidget* panel = fra[14];
    optSync[0] = new WrappedOption(
        QStringLiteral(
            "&Easy - Let Notewrighter determine the best timing settings automatically so that it "
            "sounds best when played back. Do not select this option if you intend to use the MIDI "
            "file for notation."),
        OptionIcon(Motif::Check), panel);
    optSync[1] = new WrappedOption(
        QStringLiteral(
            "&Notation - This will generate MIDI note and chord name data that aligns to beats so "
            "that it is suitable for notation. In the next step you will be requested to tap along "
            "with the music to tell Notewrighter where the beats are."),
        OptionIcon(Motif::Score), panel);
    // Index 0 is Easy and 1 is Notation, in the group, in the property and in the argument of
    // optSync_Click. Easy is preselected below.
    for (int i = 0; i < 2; ++i) {
        optSync[i]->setObjectName(QStringLiteral("optSync"));
        optSync[i]->setProperty("index", i);
        syncGroup_->Set(i, optSync[i]);
    }
    StackOptions(panel, {optSync[0], optSync[1]});
    syncGroup_->SetValue(0);
    connect(syncGroup_.get(), &nw::OptionGroup::Click, this, [this](int index) { optSync_Click(index); });
}

void FrmWizard::BuildStep15() {
    QWidget* panel = fra[15];
    // Runs parallel to captions: entry i of both belongs to optFilter[i], so an insertion in one
    // needs the same insertion in the other.
    const Motif motifs[4] = {Motif::Question, Motif::Notes, Motif::Metronome, Motif::Drum};
    const QString captions[4] = {
        QStringLiteral("I DO &NOT know what instruments comprise the original audio."),
        QStringLiteral("I &know what instruments comprise the original audio."),
        QStringLiteral(
            "&Beat Detection - My audio is a drum track and I just want to know where the beats are"),
        QStringLiteral("&Drum Recognition - My audio is a drum track and I want to know what the drums are "
                       "playing")};
    for (int i = 0; i < 4; ++i) {
        optFilter[i] = new WrappedOption(captions[i], OptionIcon(motifs[i]), panel);
        optFilter[i]->setObjectName(QStringLiteral("optFilter"));
        optFilter[i]->setProperty("index", i);
        filterGroup_->Set(i, optFilter[i]);
    }
    // The second option is preselected, not the first: the user is taken to know the instruments.
    filterGroup_->SetValue(1);
    connect(filterGroup_.get(), &nw::OptionGroup::Click, this, [this](int index) { optFilter_Click(index); });
}

void FrmWizard::BuildStep16() {
    QWidget* panel = fra[16];
    lblPatch = MakeLabel(QStringLiteral("Assign to Patch:"), panel, 0, 0, 4800, 285);
    // Uses the same widths and offsets as the lists of step 6, with the button 50 twips higher
    // than the list so that their middles nearly meet.
    cboMidiPatch = MakeList(false, panel, 0, 300, kTextWidth - 660);
    cboMidiPatch->setObjectName(QStringLiteral("cboMidiPatch"));
    cmdsndPatch = MakePictureButton(style()->standardIcon(QStyle::SP_MediaVolume),
                                    QStringLiteral("Play Midi Patch"), panel, kTextWidth - 540, 250);
    panel->resize(nw::Twips(kTextWidth), nw::Twips(800));
    connect(cboMidiPatch, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) cboMidiPatch_Click();
    });
    connect(cmdsndPatch, &QToolButton::clicked, this, [this] { cmdsndPatch_Click(); });
}

void FrmWizard::BuildStep18() {
    QWidget* panel = fra[18];
    const QString captions[4] = {
        QStringLiteral("&Mix - Convert all notes equally regardless of their position in the stereo image. "
                       "Normal setting."),
        QStringLiteral("S&plit"),
        QStringLiteral(
            "&Isolate - Emphasizes notes that are mixed toward the center of the stereo image, which "
            "are typically vocals and lead instruments. Can be used to help create a lead sheet "
            "containing the melody and chord names."),
        QStringLiteral(
            "&Remove - De-emphasizes notes that are mixed toward the center of the stereo image. Can "
            "be used to help create karaoke tracks.")};
    const Motif motifs[4] = {Motif::Speakers, Motif::Speakers, Motif::Microphone, Motif::Wave};
    for (int i = 0; i < 4; ++i) {
        optStereo[i] = new WrappedOption(captions[i], OptionIcon(motifs[i]), panel);
        optStereo[i]->setObjectName(QStringLiteral("optStereo"));
        optStereo[i]->setProperty("index", i);
        stereoGroup_->Set(i, optStereo[i]);
    }
    // Split is built and stays in the group but is hidden and left out of the stack below, so the
    // options under it close up. Keeping its slot lets Isolate and Remove retain the values 2 and
    // 3; dropping it would shift the numbers that optStereo_Click receives.
    optStereo[1]->hide();
    StackOptions(panel, {optStereo[0], optStereo[2], optStereo[3]});
    stereoGroup_->SetValue(0);
    connect(stereoGroup_.get(), &nw::OptionGroup::Click, this, [this](int index) { optStereo_Click(index); });
}

} // namespace wizard
