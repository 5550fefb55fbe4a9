#include "wizard/frm_wizard.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "forms/main_window.h"
#include "forms/registry.h"
#include "outside/outside_tools.h"
#include "toolkit/dial.h"
#include "toolkit/focus.h"
#include "toolkit/key_rule.h"
#include "toolkit/option_group.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"
#include "wizard/step_texts.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace wizard {

using namespace Global;

namespace {

// Geometry in twips. The steps' frames fill the window above the navigation strip.
constexpr int kFrameWidth = 8400;
constexpr int kFrameHeight = 5400;
constexpr int kNavHeight = 570;
constexpr int kParked = -10000;
constexpr int kPictureLeft = 210;
constexpr int kPictureTop = 210;
constexpr int kPictureWidth = 2085;
constexpr int kPictureHeight = 2010;
constexpr int kTextLeft = 2460;
constexpr int kTextTop = 180;
constexpr int kTextWidth = 5760;
constexpr int kPanelGap = 150;
constexpr int kOptionGap = 90;

// ---- Pictures --------------------------------------------------------------

enum class Motif {
    Wave,
    Disc,
    Tape,
    Microphone,
    Notes,
    Chord,
    Metronome,
    Document,
    Check,
    Clock,
    Score,
    Speakers,
    Drum,
    Globe,
    Tap,
    Question
};

void DrawMotif(QPainter& p, Motif motif, const QRectF& r) {
    const double w = r.width(), h = r.height();
    const QPointF c = r.center();
    const double u = std::min(w, h);
    QPen pen(QColor(255, 255, 255), std::max(1.5, u / 22));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto noteHead = [&](QPointF at, double size) {
        p.save();
        p.setBrush(Qt::white);
        p.translate(at);
        p.rotate(-20);
        p.drawEllipse(QRectF(-size * 0.6, -size * 0.42, size * 1.2, size * 0.84));
        p.restore();
    };
    switch (motif) {
    case Motif::Wave: {
        QPainterPath path(QPointF(r.left() + w * 0.1, c.y()));
        for (int i = 0; i <= 80; ++i) {
            const double x = r.left() + w * (0.1 + 0.8 * i / 80.0);
            const double envelope = std::sin(3.14159265 * i / 80.0);
            path.lineTo(x, c.y() - std::sin(i * 0.55) * h * 0.32 * envelope);
        }
        p.drawPath(path);
        break;
    }
    case Motif::Disc:
        p.drawEllipse(c, u * 0.38, u * 0.38);
        p.drawEllipse(c, u * 0.1, u * 0.1);
        p.drawArc(QRectF(c.x() - u * 0.27, c.y() - u * 0.27, u * 0.54, u * 0.54), 30 * 16, 60 * 16);
        break;
    case Motif::Tape:
        p.drawRoundedRect(QRectF(c.x() - u * 0.42, c.y() - u * 0.27, u * 0.84, u * 0.54), u * 0.05, u * 0.05);
        p.drawEllipse(QPointF(c.x() - u * 0.18, c.y() - u * 0.04), u * 0.09, u * 0.09);
        p.drawEllipse(QPointF(c.x() + u * 0.18, c.y() - u * 0.04), u * 0.09, u * 0.09);
        p.drawLine(QPointF(c.x() - u * 0.25, c.y() + u * 0.2), QPointF(c.x() + u * 0.25, c.y() + u * 0.2));
        break;
    case Motif::Microphone:
        p.drawRoundedRect(QRectF(c.x() - u * 0.12, c.y() - u * 0.4, u * 0.24, u * 0.46), u * 0.12, u * 0.12);
        p.drawArc(QRectF(c.x() - u * 0.22, c.y() - u * 0.22, u * 0.44, u * 0.4), 200 * 16, 140 * 16);
        p.drawLine(QPointF(c.x(), c.y() + u * 0.18), QPointF(c.x(), c.y() + u * 0.36));
        p.drawLine(QPointF(c.x() - u * 0.14, c.y() + u * 0.36), QPointF(c.x() + u * 0.14, c.y() + u * 0.36));
        break;
    case Motif::Notes:
        noteHead(QPointF(c.x() - u * 0.15, c.y() + u * 0.22), u * 0.2);
        p.drawLine(QPointF(c.x() - u * 0.04, c.y() + u * 0.2), QPointF(c.x() - u * 0.04, c.y() - u * 0.35));
        p.drawLine(QPointF(c.x() - u * 0.04, c.y() - u * 0.35), QPointF(c.x() + u * 0.2, c.y() - u * 0.2));
        break;
    case Motif::Chord:
        // Two beamed notes.
        for (const double side : {-1.0, 1.0}) {
            const QPointF head(c.x() + side * u * 0.2 - u * 0.06,
                               c.y() + u * 0.26 - (side > 0 ? u * 0.08 : 0));
            noteHead(head, u * 0.18);
            p.drawLine(QPointF(head.x() + u * 0.1, head.y() - u * 0.02),
                       QPointF(head.x() + u * 0.1, c.y() - u * 0.32 - (side > 0 ? u * 0.08 : 0)));
        }
        {
            QPen beam = pen;
            beam.setWidthF(pen.widthF() * 2.2);
            p.setPen(beam);
            p.drawLine(QPointF(c.x() - u * 0.16, c.y() - u * 0.32),
                       QPointF(c.x() + u * 0.24, c.y() - u * 0.4));
            p.setPen(pen);
        }
        break;
    case Motif::Metronome: {
        QPainterPath body;
        body.moveTo(c.x() - u * 0.3, c.y() + u * 0.38);
        body.lineTo(c.x() - u * 0.12, c.y() - u * 0.38);
        body.lineTo(c.x() + u * 0.12, c.y() - u * 0.38);
        body.lineTo(c.x() + u * 0.3, c.y() + u * 0.38);
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(c.x(), c.y() + u * 0.25), QPointF(c.x() + u * 0.2, c.y() - u * 0.3));
        break;
    }
    case Motif::Document:
        p.drawRect(QRectF(c.x() - u * 0.28, c.y() - u * 0.38, u * 0.56, u * 0.76));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(c.x() - u * 0.18, c.y() - u * 0.2 + i * u * 0.13),
                       QPointF(c.x() + u * 0.18, c.y() - u * 0.2 + i * u * 0.13));
        break;
    case Motif::Check: {
        QPainterPath tick;
        tick.moveTo(c.x() - u * 0.3, c.y());
        tick.lineTo(c.x() - u * 0.08, c.y() + u * 0.24);
        tick.lineTo(c.x() + u * 0.32, c.y() - u * 0.28);
        QPen thick = pen;
        thick.setWidthF(pen.widthF() * 2);
        p.setPen(thick);
        p.drawPath(tick);
        p.setPen(pen);
        break;
    }
    case Motif::Clock:
        p.drawEllipse(c, u * 0.38, u * 0.38);
        p.drawLine(c, QPointF(c.x(), c.y() - u * 0.26));
        p.drawLine(c, QPointF(c.x() + u * 0.18, c.y() + u * 0.08));
        break;
    case Motif::Score:
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(r.left() + w * 0.12, c.y() - u * 0.24 + i * u * 0.12),
                       QPointF(r.right() - w * 0.12, c.y() - u * 0.24 + i * u * 0.12));
        noteHead(QPointF(c.x() - u * 0.15, c.y() + u * 0.06), u * 0.13);
        noteHead(QPointF(c.x() + u * 0.15, c.y() - u * 0.06), u * 0.13);
        break;
    case Motif::Speakers:
        for (const double side : {-1.0, 1.0}) {
            const QRectF box(c.x() + side * u * 0.24 - u * 0.13, c.y() - u * 0.26, u * 0.26, u * 0.52);
            p.drawRect(box);
            p.drawEllipse(QPointF(box.center().x(), box.center().y() + u * 0.08), u * 0.07, u * 0.07);
            p.drawEllipse(QPointF(box.center().x(), box.center().y() - u * 0.13), u * 0.04, u * 0.04);
        }
        break;
    case Motif::Drum:
        p.drawEllipse(QRectF(c.x() - u * 0.35, c.y() - u * 0.25, u * 0.7, u * 0.2));
        p.drawLine(QPointF(c.x() - u * 0.35, c.y() - u * 0.15), QPointF(c.x() - u * 0.35, c.y() + u * 0.2));
        p.drawLine(QPointF(c.x() + u * 0.35, c.y() - u * 0.15), QPointF(c.x() + u * 0.35, c.y() + u * 0.2));
        p.drawArc(QRectF(c.x() - u * 0.35, c.y() + u * 0.1, u * 0.7, u * 0.2), 180 * 16, 180 * 16);
        p.drawLine(QPointF(c.x() - u * 0.1, c.y() - u * 0.25), QPointF(c.x() - u * 0.3, c.y() - u * 0.42));
        break;
    case Motif::Globe:
        p.drawEllipse(c, u * 0.38, u * 0.38);
        p.drawEllipse(c, u * 0.16, u * 0.38);
        p.drawLine(QPointF(c.x() - u * 0.38, c.y()), QPointF(c.x() + u * 0.38, c.y()));
        break;
    case Motif::Tap:
        p.setBrush(Qt::white);
        p.drawEllipse(c, u * 0.22, u * 0.22);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, u * 0.38, u * 0.38);
        break;
    case Motif::Question: {
        QFont font = p.font();
        font.setPixelSize(static_cast<int>(u * 0.7));
        font.setBold(true);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
}

// A framed picture with a soft gradient behind the motif.
QPixmap Picture(Motif motif, QSize size, QColor top, QColor bottom) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient fill(area.topLeft(), area.bottomRight());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(bottom.darker(130), 1));
    const double radius = std::min(size.width(), size.height()) * 0.12;
    p.drawRoundedRect(area, radius, radius);
    const double inset = std::min(size.width(), size.height()) * 0.14;
    DrawMotif(p, motif, area.adjusted(inset, inset, -inset, -inset));
    return pixmap;
}

QPixmap StepPicture(int step, QSize size) {
    static const Motif motifs[kLastStep + 1] = {
        Motif::Notes,    Motif::Wave,  Motif::Metronome, Motif::Microphone, Motif::Document,
        Motif::Chord,    Motif::Notes, Motif::Chord,     Motif::Chord,      Motif::Metronome,
        Motif::Clock,    Motif::Score, Motif::Check,     Motif::Disc,       Motif::Clock,
        Motif::Question, Motif::Notes, Motif::Score,     Motif::Speakers};
    return Picture(motifs[step], size, QColor(86, 142, 205), QColor(28, 62, 120));
}

QIcon OptionIcon(Motif motif) {
    return QIcon(Picture(motif, QSize(32, 32), QColor(96, 168, 118), QColor(32, 96, 60)));
}

QIcon ButtonIcon(Motif motif) {
    return QIcon(Picture(motif, QSize(24, 24), QColor(110, 140, 190), QColor(40, 70, 130)));
}

// ---- Controls ----------------------------------------------------------------

// An option button whose caption wraps over several lines beside its picture,
// as the wizard's long explanations need; the whole area takes the click.
class WrappedOption final : public QRadioButton {
  public:
    WrappedOption(const QString& caption, const QIcon& picture, QWidget* parent)
        : QRadioButton(caption, parent) {
        setIcon(picture);
        setIconSize(QSize(32, 32));
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - TextIndent()), 10000),
                                                      Qt::TextWordWrap | Qt::TextShowMnemonic, this->text());
        return std::max(iconSize().height() + 4, text.height() + 4);
    }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {100, iconSize().height() + 4}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this);
        const int indicatorHeight = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this);
        option.rect = QRect(0, std::max(0, (iconSize().height() - indicatorHeight) / 2 + 2), indicator,
                            indicatorHeight);
        style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, &p, this);
        const int iconLeft = indicator + 6;
        icon().paint(&p, QRect(iconLeft, 2, iconSize().width(), iconSize().height()), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        const QRect textArea(TextIndent(), 2, width() - TextIndent(), height() - 2);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QRect used = p.boundingRect(textArea, Qt::TextWordWrap | Qt::TextShowMnemonic, text());
        p.drawText(textArea, Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop, text());
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = used.adjusted(-2, -1, 2, 1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    int TextIndent() const {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this) + 6 +
               iconSize().width() + 8;
    }
};

// The strip of navigation buttons, with its two lines across the top.
class NavigationStrip final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawLine(nw::Twips(108), 0, nw::Twips(kFrameWidth - 143), 0);
        p.setPen(Qt::white);
        p.drawLine(nw::Twips(108), 1, nw::Twips(kFrameWidth - 143), 1);
    }
};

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
    nw::PlaceTwips(button, left, top, 540, 480);
    return button;
}

QComboBox* MakeList(bool editable, QWidget* parent, int left, int top, int width) {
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
    QFont big = label->font();
    big.setPointSize(18);
    label->setFont(big);
    label->setToolTip(tip);
}

// A control's own Enabled, whatever its window shows.
bool OwnEnabled(const QWidget* control) {
    return control && !control->testAttribute(Qt::WA_Disabled);
}

QString TextAfterDash(const QString& entry) {
    const qsizetype dash = entry.indexOf(QStringLiteral(" - "));
    return dash < 0 ? QString() : entry.mid(dash + 3);
}

nw::MsgIcon ToMsgIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Critical:
        return nw::MsgIcon::Stop;
    case MessageIcon::Exclamation:
        return nw::MsgIcon::Exclamation;
    case MessageIcon::Question:
        return nw::MsgIcon::Question;
    case MessageIcon::Information:
        return nw::MsgIcon::Information;
    }
    return nw::MsgIcon::None;
}

} // namespace

// ---- Building ----------------------------------------------------------------

FrmWizard::FrmWizard(QWidget* owner, forms::Registry& registry)
    : forms::Dialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::MSWindowsFixedSizeDialogHint),
      registry_(registry), engine_(*this), pages_(std::make_unique<SourcePages>(*this, registry)),
      waveGroup_(std::make_unique<nw::OptionGroup>()), filterGroup_(std::make_unique<nw::OptionGroup>()),
      filter1Group_(std::make_unique<nw::OptionGroup>()), syncGroup_(std::make_unique<nw::OptionGroup>()),
      stereoGroup_(std::make_unique<nw::OptionGroup>()) {
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(QStringLiteral("New Project Wizard"));
    setFixedSize(nw::TwipsRect(0, 0, kFrameWidth, kFrameHeight + kNavHeight).size());
    BuildFrames();
    BuildNavigation();
}

FrmWizard::~FrmWizard() = default;

void FrmWizard::BuildFrames() {
    for (int step = 0; step <= kLastStep; ++step) {
        auto* frame = new QWidget(this);
        frame->setObjectName(QStringLiteral("fraStep"));
        frame->setProperty("index", step);
        frame->resize(nw::TwipsRect(0, 0, kFrameWidth, kFrameHeight).size());
        fraStep[step] = frame;
        imgStep[step] = new QLabel(frame);
        nw::PlaceTwips(imgStep[step], kPictureLeft, kPictureTop, kPictureWidth, kPictureHeight);
        imgStep[step]->setPixmap(StepPicture(step, imgStep[step]->size()));
        lblStep[step] = new QLabel(frame);
        lblStep[step]->setObjectName(QStringLiteral("lblStep"));
        lblStep[step]->setWordWrap(true);
        lblStep[step]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        fra[step] = new QWidget(frame);
        fra[step]->setObjectName(QStringLiteral("fra"));
        ParkStep(step);
    }
    BuildStep1();
    BuildStep4();
    BuildStep5();
    BuildStep6();
    BuildStep7();
    BuildStep8();
    BuildStep9();
    BuildStep10();
    BuildStep11();
    BuildStep12();
    BuildStep14();
    BuildStep15();
    BuildStep16();
    BuildStep18();
    for (const int step : {2, 3, 13, 17}) {
        // The text above takes about a third of the frame; each showing gives the panel the rest.
        fra[step]->resize(nw::TwipsRect(0, 0, kTextWidth, kFrameHeight - 2100).size());
        pages_->Build(step, fra[step]);
    }
    for (int step = 1; step <= kLastStep; ++step)
        lblStep[step]->setText(StepText(step, Source::AudioFile, Instruments::Known, false));
}

namespace {

// Stacks option buttons down a panel, each as high as its wrapped caption.
void StackOptions(QWidget* panel, std::initializer_list<QRadioButton*> options, int top = 0) {
    const int width = nw::Twips(kTextWidth);
    int y = nw::Twips(top);
    for (QRadioButton* option : options) {
        const int height = option->heightForWidth(width);
        option->setGeometry(0, y, width, height);
        y += height + nw::Twips(kOptionGap);
    }
    panel->resize(width, y);
}

} // namespace

void FrmWizard::BuildStep1() {
    QWidget* panel = fra[1];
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
        optWave[index]->setProperty("index", index);
        waveGroup_->Set(index, optWave[index]);
    }
    StackOptions(panel, {optWave[2], optWave[4], optWave[1], optWave[0], optWave[3]});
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
    cboAudioFile->setInsertPolicy(QComboBox::NoInsert);
    cboAudioFile->setToolTip(QStringLiteral(
        "Click the folder button to add an audio file to the list, or click the Del key to remove a file "
        "from the list."));
    // Typing keeps "." and Backspace, which edit the list as Delete does.
    nw::FilterKeys(cboAudioFile->lineEdit(), [](int& KeyAscii) {
        if (!nw::KeyPasses(KeyAscii, QStringLiteral("."))) KeyAscii = 0;
    });
    panel->resize(nw::Twips(kTextWidth), nw::Twips(1400));
    connect(cmdWaveBrowse, &QToolButton::clicked, this, [this] { cmdWaveBrowse_Click(); });
    connect(cmdWaveEdit, &QToolButton::clicked, this, [this] { cmdWaveEdit_Click(); });
    connect(cboAudioFile, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && !mirroringAudio_) cboAudioFile_Click();
    });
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
    nw::PlaceTwips(fraPatchMap, 0, 0, kTextWidth, 1620);
    lblPatchMap = MakeLabel(QStringLiteral("Ensemble Name:"), fraPatchMap, 180, 330, 3000, 285);
    txtPatchMap = new QLineEdit(fraPatchMap);
    txtPatchMap->setObjectName(QStringLiteral("txtPatchMap"));
    txtPatchMap->setReadOnly(true);
    txtPatchMap->setToolTip(QStringLiteral("Click a button to select or edit the ensemble."));
    nw::PlaceTwips(txtPatchMap, 180, 630, kTextWidth - 360, 345);
    cmdPatchMapBrowse = MakePictureButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                          QStringLiteral("Select Ensemble"), fraPatchMap, 180, 1050);
    cmdPatchMapEdit =
        MakePictureButton(ButtonIcon(Motif::Globe), QStringLiteral("Edit Ensemble"), fraPatchMap, 780, 1050);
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
    txtPitchMode->setMaxLength(3);
    nw::PlaceTwips(txtPitchMode, 1620, 0, 720, 375);
    spnPitchMode = new nw::UpDown(Qt::Vertical, panel);
    nw::PlaceTwips(spnPitchMode, 2340, 0, 270, 375);
    spnPitchMode->SetRange(1, 128);
    spnPitchMode->SetBuddy(txtPitchMode);
    lblPitchMode->setBuddy(txtPitchMode);
    nw::FilterKeys(txtPitchMode, [this](int& KeyAscii) {
        if (forms::frmProperties* editor = Editor()) editor->txtPitchMode_KeyPress(KeyAscii);
    });
    panel->resize(nw::Twips(kTextWidth), nw::Twips(500));
    nw::WatchFocus(
        txtPitchMode, [this] { txtPitchMode_GotFocus(); }, [this] { txtPitchMode_LostFocus(); });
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
    for (QToolButton* button : {cmdPlay, cmdTempoTapper, cmdStop})
        button->setEnabled(false);
    gauTempo1 = new nw::GaugeDial(panel);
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
    cboMidiFile->lineEdit()->installEventFilter(this);
    nw::FilterKeys(cboMidiFile->lineEdit(), [](int& KeyAscii) { KeyAscii = 0; });
    cboMidiFile->setToolTip(
        QStringLiteral("Click the folder button to change the name or location for the MIDI file."));
    panel->resize(nw::Twips(kTextWidth), nw::Twips(1400));
    connect(cmdMidiBrowse, &QToolButton::clicked, this, [this] { cmdMidiBrowse_Click(); });
    connect(cboMidiFile, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && !mirroringAudio_) cboMidiFile_Click();
    });
}

void FrmWizard::BuildStep12() {
    QWidget* panel = fra[12];
    cmdProp = new QPushButton(QStringLiteral("Open Project Editor"), panel);
    cmdProp->setObjectName(QStringLiteral("cmdProp"));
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
    filterGroup_->SetValue(1);
    connect(filterGroup_.get(), &nw::OptionGroup::Click, this, [this](int index) { optFilter_Click(index); });
}

void FrmWizard::BuildStep16() {
    QWidget* panel = fra[16];
    lblPatch = MakeLabel(QStringLiteral("Assign to Patch:"), panel, 0, 0, 4800, 285);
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
    optStereo[1]->hide();
    StackOptions(panel, {optStereo[0], optStereo[2], optStereo[3]});
    stereoGroup_->SetValue(0);
    connect(stereoGroup_.get(), &nw::OptionGroup::Click, this, [this](int index) { optStereo_Click(index); });
}

void FrmWizard::BuildNavigation() {
    picNav = new NavigationStrip(this);
    nw::PlaceTwips(picNav, 0, kFrameHeight, kFrameWidth, kNavHeight);
    const QString captions[5] = {QStringLiteral("&Help"), QStringLiteral("&Cancel"),
                                 QStringLiteral("< &Back"), QStringLiteral("&Next >"),
                                 QStringLiteral("&Finish")};
    // The buttons keep their order; Back and Next sit together at the right.
    const int lefts[5] = {108, 2445, 4620, 5730, 7095};
    for (int i = 0; i < 5; ++i) {
        cmdNav[i] = new QPushButton(captions[i], picNav);
        cmdNav[i]->setObjectName(QStringLiteral("cmdNav"));
        cmdNav[i]->setProperty("index", i);
        cmdNav[i]->setAutoDefault(false);
        nw::PlaceTwips(cmdNav[i], lefts[i], 120, 1200, 345);
        connect(cmdNav[i], &QPushButton::clicked, this, [this, i] { cmdNav_Click(i); });
    }
    cmdNav[4]->setEnabled(false);
}

// ---- Form start and end ------------------------------------------------------

void FrmWizard::Form_Load() {
    for (int step = 0; step <= kLastStep; ++step)
        ParkStep(step);
    if (auto* main = registry_.Get<forms::frmMain>()) {
        if (QAction* edit = main->Button(5)) edit->setEnabled(false);
        if (main->mnuProject) main->mnuProject->setEnabled(false);
    }
    const bool buildScore = ResultsAction == 5;
    if (buildScore) MasterFile = NextMasterFile;
    registry_.Load<forms::frmProperties>(this);
    forms::frmProperties* editor = Editor();

    filterGroup_->SetValue(0);
    if (editor) {
        CopyList(editor->cboRes, cboRes);
        if (editor->lblRes) lblRes->setText(editor->lblRes->text());
    }
    {
        // The start runs the first step's work as a user's click would.
        const bool loading = FormLoading;
        FormLoading = false;
        engine_.Start(buildScore);
        FormLoading = loading;
    }
}

void FrmWizard::Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) {
    // The window has no close box: Escape and the desktop ask as Cancel does.
    if (mode == forms::UnloadMode::Escape || mode == forms::UnloadMode::CloseBox) {
        Cancel = true;
        QTimer::singleShot(0, this, [this] {
            if (Loaded()) cmdNav_Click(1);
        });
    }
}

void FrmWizard::Form_Unload(bool&) {
    WizardMode = 0;
    pages_->Unload();
    WizardClosing = -1;
    registry_.Release<forms::frmProperties>();
    WizardClosing = 0;
}

void FrmWizard::reject() {
    if (Loaded()) cmdNav_Click(1);
}

void FrmWizard::closeEvent(QCloseEvent* event) {
    if (!Loaded()) {
        event->accept();
        return;
    }
    event->ignore();
    cmdNav_Click(1);
}

bool FrmWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && watched == cboMidiFile->lineEdit()) {
        cmdMidiBrowse_Click();
        return true;
    }
    return forms::Dialog::eventFilter(watched, event);
}

// ---- Navigation ----------------------------------------------------------------

void FrmWizard::cmdNav_Click(int Index) {
    if (Index < 0 || Index > 4 || !cmdNav[Index]->isEnabled()) return;
    // An access key presses a button without taking the focus: a tempo still
    // being typed is taken as leaving the box would take it.
    if (txtTempo1->hasFocus()) txtTempo1_LostFocus();
    switch (Index) {
    case 0:
        engine_.Help();
        break;
    case 1:
        engine_.Cancel();
        break;
    case 2:
        engine_.Back();
        break;
    case 3:
        engine_.Next();
        break;
    case 4:
        engine_.Finish();
        break;
    }
}

void FrmWizard::ParkStep(int step) {
    fraStep[step]->move(nw::Twips(kParked), 0);
    fraStep[step]->setEnabled(false);
}

void FrmWizard::PlaceStep(int step) {
    QWidget* frame = fraStep[step];
    // The text above and the step's controls below it, however long the text is.
    const int width = nw::Twips(kTextWidth);
    const int textHeight = lblStep[step]->text().isEmpty() ? 0 : lblStep[step]->heightForWidth(width);
    lblStep[step]->setGeometry(nw::Twips(kTextLeft), nw::Twips(kTextTop), width, textHeight);
    const int panelTop = nw::Twips(kTextTop) + textHeight + (textHeight > 0 ? nw::Twips(kPanelGap) : 0);
    // The step's controls have the rest of the frame below the text.
    fra[step]->setGeometry(nw::Twips(kTextLeft), panelTop, width, nw::Twips(kFrameHeight - 120) - panelTop);
    frame->move(0, 0);
    frame->setEnabled(true);
    frame->raise();
}

void FrmWizard::SetCaption(const QString& caption) {
    setWindowTitle(caption);
}

void FrmWizard::SetNavButtons(const NavButtons& buttons) {
    cmdNav[2]->setEnabled(buttons.back);
    cmdNav[3]->setEnabled(buttons.next);
    cmdNav[4]->setEnabled(buttons.finish);
    cmdNav[3]->setDefault(buttons.defaultButton == DefaultButton::Next);
    cmdNav[4]->setDefault(buttons.defaultButton == DefaultButton::Finish);
}

// ---- Entry and exit of the steps -------------------------------------------------

void FrmWizard::EnterStep(int step) {
    forms::frmProperties* editor = Editor();
    const Choices choices = CurrentChoices();
    const bool drumsOnly = editor && editor->optBeatDetect[1] && editor->optBeatDetect[1]->isChecked();
    lblStep[step]->setText(StepText(step, choices.source, choices.instruments, drumsOnly));
    switch (step) {
    case 1:
        optWave[0]->setText(RecordDirectCaption());
        break;
    case 4:
        repaint();
        if (editor) editor->cmdWaveBrowse_Click();
        MirrorFileLists();
        break;
    case 6:
        if (!editor) break;
        CopyList(editor->cboMidiPatch, cboMidiPatch1);
        if (editor->lblMidiPatch) lblPatch1->setText(editor->lblMidiPatch->text());
        {
            const QSignalBlocker block(cboFilter);
            cboFilter->clear();
            for (int i = 0; editor->cboMidiPatch && i < editor->cboMidiPatch->count(); ++i)
                cboFilter->addItem(editor->cboMidiPatch->itemText(i));
            cboFilter->setCurrentIndex(-1);
        }
        // Without an instrument list there is nothing to choose.
        if (cboFilter->count() > 0) {
            int chosen = 0;
            for (int i = 0; i < cboFilter->count(); ++i)
                if (static_cast<Long>(Val(cboFilter->itemText(i))) == TempPatch[0]) {
                    chosen = i;
                    break;
                }
            cboFilter->setCurrentIndex(chosen);
            if (editor->txtPatchMap)
                editor->txtPatchMap->setText(TextAfterDash(cboMidiPatch1->currentText()));
        }
        TempActive[0] = 1;
        for (int n = 1; n < 16; ++n)
            TempActive[n] = 0;
        break;
    case 7: {
        if (editor && editor->txtPatchMap) {
            txtPatchMap->setText(editor->txtPatchMap->text());
            txtPatchMap->setToolTip(editor->txtPatchMap->toolTip());
        }
        if (editor && editor->lblPatchMap) lblPatchMap->setText(editor->lblPatchMap->text());
        if (editor && editor->cmdPatchMapBrowse)
            cmdPatchMapBrowse->setToolTip(editor->cmdPatchMapBrowse->toolTip());
        const bool drumKit = choices.instruments == Instruments::DrumRecognition;
        fraPatchMap->setTitle(drumKit ? QStringLiteral("Select Drum Kit")
                                      : QStringLiteral("Select Ensemble"));
        cmdDrumKitEdit->setVisible(drumKit);
        cmdPatchMapEdit->setVisible(!drumKit);
        break;
    }
    case 9:
        if (editor && editor->txtTempo) txtTempo1->setText(editor->txtTempo->text());
        SetTempoGauge();
        if (editor && editor->chkTempoDetect) {
            chkTempoDetect->setChecked(editor->chkTempoDetect->isChecked());
            chkTempoDetect->setEnabled(OwnEnabled(editor->chkTempoDetect));
        }
        CopyTappingButtons();
        lblBeatCountVal->setText(editor && editor->BeatCountVal != 0 ? QString::number(editor->BeatCountVal)
                                                                     : QString());
        break;
    case 10:
        if (editor && editor->cboRes) cboRes->setCurrentIndex(editor->cboRes->currentIndex());
        break;
    case 11:
        if (editor) CopyList(editor->cboMidiFile, cboMidiFile);
        break;
    case 14:
        if (editor && editor->chkTempoDetect) editor->chkTempoDetect->setChecked(true);
        if (syncGroup_->Value() == 0)
            optSync_Click(0);
        else
            syncGroup_->SetValue(0);
        break;
    case 15: {
        optFilter[1]->setText(QStringLiteral("I &know what instruments comprise the original audio. Creates "
                                             "single-track or multi-track MIDI with drums."));
        optFilter[0]->setText(QStringLiteral(
            "I DO &NOT know what instruments comprise the original audio. Creates single-track MIDI."));
        StackOptions(fra[15], {optFilter[1], optFilter[0], optFilter[3], optFilter[2]});
        if (!editor) break;
        const bool known = choices.source == Source::RecordDirect || choices.source == Source::RealTime;
        SelectOption(editor->optFilter[known ? 1 : 0]);
        if (editor->optBeatDetect[1] && editor->optBeatDetect[1]->isChecked()) {
            filterGroup_->SetValue(editor->optFilter[0]->isChecked() ? 2 : 3);
        } else if (editor->optFilter[1]->isChecked()) {
            filterGroup_->SetValue(1);
        } else if (editor->optFilter[0]->isChecked()) {
            filterGroup_->SetValue(0);
        }
        break;
    }
    case 16:
        if (!editor) break;
        CopyList(editor->cboMidiPatch, cboMidiPatch);
        if (editor->lblMidiPatch) lblPatch->setText(editor->lblMidiPatch->text());
        break;
    case 18:
        if (!editor) break;
        for (const int i : {0, 2, 3})
            if (editor->optStereo[i] && editor->optStereo[i]->isChecked()) stereoGroup_->SetValue(i);
        break;
    case 2:
    case 3:
    case 13:
    case 17:
        pages_->Enter(step);
        break;
    default:
        break;
    }
    PlaceStep(step);
}

void FrmWizard::LeaveStep(int step) {
    forms::frmProperties* editor = Editor();
    switch (step) {
    case 1: {
        const Source source = CurrentSource();
        if (source == Source::RealTime && editor) {
            editor->cboAudioFile->clear();
            editor->txtWaveFile.clear();
            editor->cboAudioFile_Click();
            MirrorFileLists();
        }
        const bool single = source == Source::RecordDirect || source == Source::RealTime;
        filter1Group_->SetValue(single ? 1 : 0);
        break;
    }
    case 5:
        if (!editor) break;
        editor->txtPitchMode->setText(txtPitchMode->text());
        editor->txtPitchMode_LostFocus();
        SelectOption(editor->optStereo[0]);
        break;
    case 9:
        if (OwnEnabled(cmdStop)) cmdStop_Click();
        break;
    case 14: {
        const Choices choices = CurrentChoices();
        if (editor && choices.timing == Timing::Notation && choices.instruments == Instruments::Known &&
            choices.instrumentTypes == InstrumentTypes::Single)
            editor->sldOutputThreshold->setValue(-14);
        break;
    }
    case 13:
        pages_->Leave(step);
        // A transferred track may have joined the editor's lists.
        MirrorFileLists();
        break;
    case 2:
    case 3:
    case 17:
        pages_->Leave(step);
        break;
    default:
        break;
    }
    ParkStep(step);
}

void FrmWizard::SelectScoreChoices() {
    waveGroup_->SetValue(static_cast<int>(Source::RecordDirect));
    filter1Group_->SetValue(static_cast<int>(InstrumentTypes::Single));
}

// ---- Step handlers ---------------------------------------------------------------

void FrmWizard::optWave_Click(int) {}
void FrmWizard::optFilter1_Click(int) {}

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
        filter1Group_->SetValue(0);
        break;
    default:
        break;
    }
}

void FrmWizard::optSync_Click(int Index) {
    forms::frmProperties* editor = Editor();
    if (!editor || !editor->chkTempoDetect) return;
    if (Index == 0) {
        editor->chkTempoDetect->setChecked(true);
        editor->chkTempoDetect->setEnabled(false);
    } else {
        editor->chkTempoDetect->setChecked(false);
    }
    chkTempoDetect->setChecked(editor->chkTempoDetect->isChecked());
    chkTempoDetect->setEnabled(OwnEnabled(editor->chkTempoDetect));
}

void FrmWizard::optStereo_Click(int Index) {
    if (forms::frmProperties* editor = Editor(); editor && Index >= 0 && Index < 4)
        SelectOption(editor->optStereo[Index]);
}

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
        cboAudioFile->setEditText(editor->cboAudioFile->currentText());
        return;
    }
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

void FrmWizard::cboFilter_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    TempPatch[0] = static_cast<Long>(Val(cboFilter->currentText()));
    if (cboFilter->currentIndex() < editor->cboMidiPatch->count())
        editor->cboMidiPatch->setCurrentIndex(cboFilter->currentIndex());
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
    if (forms::frmProperties* editor = Editor()) editor->HoldVal = txtPitchMode->text();
}

void FrmWizard::txtPitchMode_Change() {
    forms::frmProperties* editor = Editor();
    if (!editor || mirroringPitch_) return;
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
    extenderShown_ = false;
    editor->cmdPlay_Click();
    CopyTappingButtons();
    if (OwnEnabled(cmdTempoTapper)) cmdTempoTapper->setFocus();
}

void FrmWizard::cmdTempoTapper_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    editor->cmdTempoTapper_Click();
    lblBeatCountVal->setText(QString::number(editor->BeatCountVal));
    txtTempo1->setText(editor->txtTempo->text());
    SetTempoGauge();
    CopyTappingButtons();
}

void FrmWizard::cmdStop_Click() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    try {
        editor->cmdStop_Click();
        // The Tap Extender comes once per tapping, however the playback ended.
        if (editor->TapCount > 1 && !extenderShown_) {
            extenderShown_ = true;
            registry_.Show<forms::frmTapper>(this);
            registry_.Release<forms::frmTapper>();
            raise();
            activateWindow();
            editor->ExtendTaps();
        }
        txtTempo1->setText(editor->txtTempo->text());
        SetTempoGauge();
        chkTempoDetect->setChecked(editor->chkTempoDetect->isChecked());
        chkTempoDetect->setEnabled(OwnEnabled(editor->chkTempoDetect));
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
    if (!to) return;
    {
        const QSignalBlocker block(to);
        to->clear();
        for (int i = 0; from && i < from->count(); ++i)
            to->addItem(from->itemText(i));
        to->setCurrentIndex(-1);
    }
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
        for (int i = 0; i < editor->cboAudioFile->count(); ++i) {
            cboAudioFile->addItem(editor->cboAudioFile->itemText(i));
            if (i < editor->cboMidiFile->count()) cboMidiFile->addItem(editor->cboMidiFile->itemText(i));
        }
        cboAudioFile->setCurrentIndex(editor->cboAudioFile->currentIndex());
        cboMidiFile->setCurrentIndex(editor->cboMidiFile->currentIndex());
    }
    mirroringAudio_ = false;
}

void FrmWizard::SelectOption(QRadioButton* option) {
    // An option that is already chosen is not chosen again: its Click would redo its work.
    if (option && !option->isChecked()) option->setChecked(true);
}

// ---- What the step engine reads ------------------------------------------------------

forms::frmProperties* FrmWizard::Editor() {
    return registry_.Get<forms::frmProperties>();
}

Source FrmWizard::CurrentSource() const {
    const int value = waveGroup_->Value();
    return value >= 0 && value <= 4 ? static_cast<Source>(value) : Source::AudioFile;
}

Choices FrmWizard::CurrentChoices() const {
    Choices choices;
    choices.source = CurrentSource();
    const int instruments = filterGroup_->Value();
    choices.instruments =
        instruments >= 0 && instruments <= 3 ? static_cast<Instruments>(instruments) : Instruments::Unknown;
    choices.instrumentTypes =
        filter1Group_->Value() == 1 ? InstrumentTypes::Single : InstrumentTypes::Multiple;
    choices.timing = syncGroup_->Value() == 1 ? Timing::Notation : Timing::Easy;
    choices.tempoAutoDetect = chkTempoDetect->isChecked();
    choices.masterFileText = pages_->MasterFileText();
    const auto* editor = registry_.Get<forms::frmProperties>();
    if (editor) {
        choices.instrumentChoiceAvailable =
            OwnEnabled(editor->optFilter[0]) && OwnEnabled(editor->optFilter[1]);
        choices.stereoFrameEnabled = OwnEnabled(editor->fraStereo);
        choices.audioEntries = editor->cboAudioFile ? editor->cboAudioFile->count() : 0;
    }
    choices.tempMasterFile = TempMasterFile;
    choices.audioValid = AudioValid != 0;
    return choices;
}

QString FrmWizard::CdStatusText() const {
    return pages_->CdStatusText();
}
bool FrmWizard::CdTransferEnabled() const {
    return pages_->CdTransferEnabled();
}
bool FrmWizard::CdTransferring() const {
    return pages_->CdTransferring();
}
bool FrmWizard::StopEnabled() const {
    return OwnEnabled(cmdStop);
}
bool FrmWizard::TempoDetectEnabled() const {
    return OwnEnabled(chkTempoDetect);
}
QString FrmWizard::TempoText() const {
    return txtTempo1->text();
}

QString FrmWizard::EnsembleName() const {
    const auto* editor = registry_.Get<forms::frmProperties>();
    return editor && editor->txtPatchMap ? editor->txtPatchMap->text() : QString();
}

QStringList FrmWizard::MidiFiles() const {
    QStringList files;
    const auto* editor = registry_.Get<forms::frmProperties>();
    if (!editor || !editor->cboMidiFile) return files;
    for (int i = 1; i <= editor->cboMidiFile->count(); ++i)
        files << editor->MidiFile(i);
    return files;
}

bool FrmWizard::FileExists(const QString& path) const {
    return QFileInfo(path).isFile();
}

// ---- Work the step engine asks for ------------------------------------------------------

void FrmWizard::SyncRecordPanel() {
    pages_->SyncRecordPanel();
}
void FrmWizard::FinishRecordStep() {
    pages_->FinishRecordStep();
    // The take may have joined the editor's lists.
    MirrorFileLists();
}
void FrmWizard::StartCdTransfer() {
    pages_->StartCdTransfer();
}
void FrmWizard::AbortCdTransfer() {
    pages_->AbortCdTransfer();
}
void FrmWizard::CloseRecorderForNext() {
    pages_->CloseRecorderForNext();
}
void FrmWizard::StopTapping() {
    cmdStop_Click();
}

void FrmWizard::ApplyProject() {
    forms::frmProperties* editor = Editor();
    if (!editor) return;
    editor->cmdApply->setEnabled(true);
    editor->cmdOK_Click();
}

void FrmWizard::EnableEditProject() {
    if (auto* main = registry_.Get<forms::frmMain>()) {
        if (QAction* edit = main->Button(5)) edit->setEnabled(true);
        if (main->mnuProject) main->mnuProject->setEnabled(true);
    }
}

void FrmWizard::CloseWizard() {
    Unload(forms::UnloadMode::Code);
}

void FrmWizard::ShowHelp(int topic) {
    ShowHelpTopic(topic);
}

void FrmWizard::ShowMessage(const QString& text, const QString& title, MessageIcon icon, int helpContext) {
    nw::Message message;
    message.text = text;
    message.title = title;
    message.icon = ToMsgIcon(icon);
    message.buttons = nw::MsgButtons::OK;
    message.helpContext = helpContext;
    nw::MsgBox(message, this);
}

bool FrmWizard::Ask(const QString& text, const QString& title, MessageIcon icon, bool yesIsDefault) {
    nw::Message message;
    message.text = text;
    message.title = title;
    message.icon = ToMsgIcon(icon);
    message.buttons = nw::MsgButtons::YesNo;
    message.defaultButton = yesIsDefault ? nw::MsgAnswer::Yes : nw::MsgAnswer::No;
    return nw::MsgBox(message, this) == nw::MsgAnswer::Yes;
}

} // namespace wizard
