/*
 * Steps an integer between two bounds, with an optional line edit holding a second copy of the
 * number. A step first takes over what the box shows, works out the next value and hands it to
 * SetValue, which writes the box and emits Change; the click signal follows even if the value
 * stayed put.
 */
#include "toolkit/up_down.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace nw {

UpDown::UpDown(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    const bool vertical = orientation == Qt::Vertical;
    up_->setArrowType(vertical ? Qt::UpArrow : Qt::RightArrow);
    down_->setArrowType(vertical ? Qt::DownArrow : Qt::LeftArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    auto* layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(vertical ? up_ : down_);
    layout->addWidget(vertical ? down_ : up_);
    connect(up_, &QToolButton::clicked, this, &UpDown::StepUp);
    connect(down_, &QToolButton::clicked, this, &UpDown::StepDown);
}

void UpDown::SetRange(int min, int max) {
    min_ = std::min(min, max);
    max_ = std::max(min, max);
    // Moves the current value inside the new bounds, with a Change if it had to move.
    SetValue(value_);
}

void UpDown::SetValue(int value) {
    const int clamped = std::clamp(value, min_, max_);
    if (clamped == value_) return;
    value_ = clamped;
    if (buddy_) buddy_->setText(QString::number(value_));
    emit Change();
}

void UpDown::SetBuddy(QLineEdit* buddy) {
    buddy_ = buddy;
}

void UpDown::SyncFromBuddy() {
    if (!buddy_) return;
    bool ok = false;
    const int shown = buddy_->text().trimmed().toInt(&ok);
    // Text that is not a whole number leaves the value alone. No Change is emitted here.
    if (ok) value_ = std::clamp(shown, min_, max_);
}

void UpDown::Step(int delta) {
    SyncFromBuddy();
    // The wider type keeps the sum from overflowing near INT_MAX. Overshoot is not carried over:
    // with bounds 0 to 10, 9 plus 3 gives 0 when wrapping and 10 otherwise.
    const long long next = static_cast<long long>(value_) + delta;
    if (next > max_)
        SetValue(wrap_ ? min_ : max_);
    else if (next < min_)
        SetValue(wrap_ ? max_ : min_);
    else
        SetValue(static_cast<int>(next));
}

void UpDown::StepUp() {
    Step(increment_);
    emit UpClick();
}

void UpDown::StepDown() {
    Step(-increment_);
    emit DownClick();
}

} // namespace nw
