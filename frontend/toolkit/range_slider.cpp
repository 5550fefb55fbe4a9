/*
 * Extends QSlider with a band for a selected stretch and with its own handling of the left button.
 * TrackOf asks the style where the thumb's centre can travel, and both directions of conversion,
 * PixelOf for painting and ValueAt for the mouse, rest on it, so band and thumb agree. A left
 * press sets dragging_, and moves and releases are handled here only while it is set; other mouse
 * events go to QSlider.
 */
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

RangeSlider::Track RangeSlider::TrackOf() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The thumb's centre stays half a thumb away from each end. A groove at 0, 200 pixels wide,
    // with a thumb of 20 gives origin 10 and span 180, so the centre runs from 10 to 190.
    return {groove.x() + handle.width() / 2, groove.width() - handle.width(), groove.center().y(),
            opt.upsideDown};
}

int RangeSlider::PixelOf(const Track& track, int value) const {
    return track.origin +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, track.span, track.upsideDown);
}

int RangeSlider::ValueAt(const QPoint& point) const {
    const Track track = TrackOf();
    // A point beyond either end gives the limit on that side, so a drag may leave the slider.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), point.x() - track.origin, track.span,
                                           track.upsideDown);
}

QRect RangeSlider::SelectionBandRect() const {
    if (selLength_ <= 0) return {};
    const Track track = TrackOf();
    // The stretch is cut to the scale: start 90 and length 30 on a scale of 0 to 100 paint 90 to
    // 100.
    const int from = PixelOf(track, std::max(selStart_, minimum()));
    const int to = PixelOf(track, std::min(selStart_ + selLength_, maximum()));
    // An upside-down scale puts the start to the right of the end, hence min and max. Both corners
    // belong to the rectangle, which makes it 7 pixels high.
    return QRect(QPoint(std::min(from, to), track.middle - 3), QPoint(std::max(from, to), track.middle + 3));
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    emit MouseDown(event->modifiers());
    dragging_ = true;
    // The slider must count as down before it moves, so that QSlider reports the move as
    // sliderMoved.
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
    // Letting go of another button during a drag does not end it.
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    // The last position is set before the slider is let go: with tracking off,
    // setSliderDown(false) is what turns it into the value. MouseUp thus finds the final value.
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
    // The band is painted between groove and thumb, so it covers the groove and never the thumb.
    const QRect band = SelectionBandRect();
    if (!band.isEmpty())
        painter.fillRect(
            band, palette().brush(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight));
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
}

} // namespace nw
