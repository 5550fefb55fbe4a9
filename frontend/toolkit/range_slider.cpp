#include "toolkit/range_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace nw {

RangeSlider::RangeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::TicksBelow);
}

void RangeSlider::SetSelStart(int start) {
    if (start == selStart_) return;
    selStart_ = start;
    update();
}

void RangeSlider::SetSelLength(int length) {
    if (length == selLength_) return;
    selLength_ = length;
    update();
}

int RangeSlider::PixelOf(int value) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, opt.upsideDown);
}

int RangeSlider::ValueAt(const QPoint& point) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    const int pos = point.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pos, span, opt.upsideDown);
}

QRect RangeSlider::SelectionBandRect() const {
    if (selLength_ <= 0) return {};
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const int from = PixelOf(std::max(selStart_, minimum()));
    const int to = PixelOf(std::min(selStart_ + selLength_, maximum()));
    const int middle = groove.center().y();
    return QRect(QPoint(std::min(from, to), middle - 3), QPoint(std::max(from, to), middle + 3));
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    emit MouseDown(event->modifiers());
    dragging_ = true;
    setSliderDown(true);
    setSliderPosition(ValueAt(event->position().toPoint()));
    event->accept();
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    setSliderPosition(ValueAt(event->position().toPoint()));
    event->accept();
}

void RangeSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    setSliderPosition(ValueAt(event->position().toPoint()));
    setSliderDown(false);
    emit MouseUp(event->modifiers());
    event->accept();
}

void RangeSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    const QRect band = SelectionBandRect();
    if (!band.isEmpty())
        painter.fillRect(band, palette().brush(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                               QPalette::Highlight));
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
}

} // namespace nw
