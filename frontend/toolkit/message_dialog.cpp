/*
 * Builds a modal box from a Message and turns what the user does into one MsgAnswer. The
 * constructor fills answers_, the map from button to answer, and settles which answer Escape
 * stands for. Clicks, typed access letters and closing then all lead to Choose, which stores the
 * answer before it closes the dialog. Help stays out of that map, so pressing it leaves the box
 * open.
 */
#include "toolkit/message_dialog.h"

#include "toolkit/key_rule.h"
#include "toolkit/placement.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace nw {

namespace {

QStyle::StandardPixmap PixmapOf(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Stop:
        return QStyle::SP_MessageBoxCritical;
    case MsgIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case MsgIcon::Exclamation:
        return QStyle::SP_MessageBoxWarning;
    // None would land here too, but the constructor asks for no pixmap in that case.
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

QDialogButtonBox::StandardButton StandardButtonOf(MsgAnswer answer) {
    switch (answer) {
    case MsgAnswer::OK:
        return QDialogButtonBox::Ok;
    case MsgAnswer::Cancel:
        return QDialogButtonBox::Cancel;
    case MsgAnswer::Retry:
        return QDialogButtonBox::Retry;
    case MsgAnswer::Yes:
        return QDialogButtonBox::Yes;
    case MsgAnswer::No:
        return QDialogButtonBox::No;
    }
    return QDialogButtonBox::Ok;
}

// Each caption marks its access key, so that its letter answers alone or with
// Alt, whatever captions the desktop's theme would give the standard buttons.
QString CaptionOf(MsgAnswer answer) {
    switch (answer) {
    case MsgAnswer::OK:
        return QStringLiteral("&OK");
    case MsgAnswer::Cancel:
        return QStringLiteral("&Cancel");
    case MsgAnswer::Retry:
        return QStringLiteral("&Retry");
    case MsgAnswer::Yes:
        return QStringLiteral("&Yes");
    case MsgAnswer::No:
        return QStringLiteral("&No");
    }
    return QStringLiteral("&OK");
}

} // namespace

MessageDialog::MessageDialog(const Message& message, QWidget* parent)
    : QDialog(parent), message_(message), box_(new QDialogButtonBox(this)),
      text_(new QLabel(message.text, this)) {
    setObjectName(QStringLiteral("MessageBox"));
    setWindowTitle(message.title);
    setModal(true);

    text_->setWordWrap(true);
    // Plain text keeps characters such as < in a file name from being read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setMinimumWidth(280);
    text_->setMaximumWidth(480);

    auto* row = new QHBoxLayout;
    if (message.icon != MsgIcon::None) {
        auto* icon = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(PixmapOf(message.icon), nullptr, this).pixmap(size, size));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
    }
    row->addWidget(text_, 1);

    const std::vector<MsgAnswer> buttons = AnswersOf(message.buttons);
    for (const MsgAnswer answer : buttons) {
        // The standard button brings the role by which Qt orders the buttons as the platform does;
        // only its caption is replaced.
        QPushButton* b = box_->addButton(StandardButtonOf(answer));
        b->setText(CaptionOf(answer));
        answers_[b] = answer;
        if (answer == MsgAnswer::Cancel) escapeAnswer_ = MsgAnswer::Cancel;
    }
    if (message.buttons == MsgButtons::OK) escapeAnswer_ = MsgAnswer::OK;
    // Enter presses the default button; a question whose Yes would destroy
    // something makes No the default.
    if (auto* preset = qobject_cast<QPushButton*>(Button(message.DefaultAnswer()))) {
        preset->setDefault(true);
        preset->setFocus();
    }
    // Until a button is chosen, Answer() gives the Escape answer, or the first button's in a box
    // without one. front() is evaluated in either case, so the list must hold at least one answer.
    answer_ = escapeAnswer_.value_or(buttons.front());
    if (message.HasHelpButton()) {
        help_ = box_->addButton(QDialogButtonBox::Help);
        help_->setText(QStringLiteral("&Help"));
        // Help opens the topic; the box stays open for the answer.
        connect(box_, &QDialogButtonBox::helpRequested, this, [this] { RunHelp(message_.helpContext); });
    }
    connect(box_, &QDialogButtonBox::clicked, this, [this](QAbstractButton* b) {
        const auto it = answers_.find(b);
        if (it != answers_.end()) Choose(it->second);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(box_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QAbstractButton* MessageDialog::Button(MsgAnswer answer) const {
    for (const auto& [button, a] : answers_)
        if (a == answer) return button;
    return nullptr;
}

void MessageDialog::Choose(MsgAnswer answer) {
    answer_ = answer;
    // exec() returns this number, not Accepted or Rejected, so a caller must compare it with a
    // MsgAnswer.
    done(static_cast<int>(answer));
}

void MessageDialog::reject() {
    // With Yes and No alone escapeAnswer_ is empty: done() is not called, so the dialog stays up
    // even when its close button is pressed.
    if (escapeAnswer_) Choose(*escapeAnswer_);
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
    // A letter typed alone (or shifted) presses the button it is the access key of.
    const Qt::KeyboardModifiers other = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString typed = event->text();
    // Ctrl, Alt or Meta leaves `other` non-empty, so those combinations go on to QDialog, as do
    // Enter and Escape, which type no letter or digit.
    if (other == Qt::NoModifier && typed.size() == 1 && typed[0].isLetterOrNumber()) {
        const QChar letter = typed[0].toLower();
        // The list holds Help as well, so H opens the topic just as a click would.
        for (QAbstractButton* button : box_->buttons()) {
            if (button->isEnabled() && AccessKeyOf(button->text()) == letter) {
                event->accept();
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void MessageDialog::showEvent(QShowEvent* event) {
    // Read before the base class runs, because its own centring moves the dialog too. A dialog the
    // caller has moved keeps its place, and a spontaneous show, such as the return from being
    // minimised, moves nothing.
    const bool placedByCaller = testAttribute(Qt::WA_Moved);
    QDialog::showEvent(event);
    if (!event->spontaneous() && !placedByCaller) PlaceWindow(*this, parentWidget(), WindowPlace::OverOwner);
}

} // namespace nw
