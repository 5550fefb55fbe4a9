#include "toolkit/dial.h"

#include "toolkit/twips.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace nw {

GaugeDial::GaugeDial(QWidget* parent) : QWidget(parent) {
    needleEnd_ = Hub();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void GaugeDial::SetTwipsGeometry(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    PlaceTwips(this, left, top, width, height);
    update();
}

// The sums are 16-bit whole numbers, as the needle procedures take them.
int GaugeDial::CenterX() const {
    return static_cast<std::int16_t>(left_ + width_ / 2);
}
int GaugeDial::CenterY() const {
    return static_cast<std::int16_t>(top_ + height_ / 2);
}

void GaugeDial::SetNeedleEnd(int x, int y) {
    const QPoint end(x, y);
    if (end == needleEnd_) return;
    needleEnd_ = end;
    update();
}

void GaugeDial::SetScaleLabels(const QString& left, const QString& middle, const QString& right) {
    labels_[0] = left;
    labels_[1] = middle;
    labels_[2] = right;
    update();
}

QPointF GaugeDial::ToPixels(QPoint twips) const {
    return {static_cast<double>(twips.x() - left_) / kTwipsPerPixel,
            static_cast<double>(twips.y() - top_) / kTwipsPerPixel};
}

void GaugeDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF hub = ToPixels(Hub());
    const double radius = 560.0 / kTwipsPerPixel;
    const QRectF circle(hub.x() - radius, hub.y() - radius, 2 * radius, 2 * radius);

    // Face: the upper half-disc with a rim.
    QPainterPath face;
    face.moveTo(hub);
    face.arcTo(circle, 0, 180);
    face.closeSubpath();
    QLinearGradient shade(circle.topLeft(), QPointF(circle.left(), hub.y()));
    shade.setColorAt(0, palette().color(QPalette::Base));
    shade.setColorAt(1, palette().color(QPalette::AlternateBase));
    p.fillPath(face, shade);
    p.setPen(QPen(palette().color(QPalette::Mid), 1.2));
    p.drawPath(face);

    // Ticks every eighteenth of the half circle, longer at the ends and the middle.
    p.setPen(QPen(palette().color(QPalette::Text), 1));
    for (int i = 0; i <= 10; ++i) {
        const double a = std::numbers::pi * i / 10;
        const double inner = radius * ((i % 5 == 0) ? 0.72 : 0.84);
        p.drawLine(QPointF(hub.x() - std::cos(a) * inner, hub.y() - std::sin(a) * inner),
                   QPointF(hub.x() - std::cos(a) * radius * 0.96, hub.y() - std::sin(a) * radius * 0.96));
    }
    if (!labels_[0].isEmpty() || !labels_[1].isEmpty() || !labels_[2].isEmpty()) {
        QFont small = font();
        small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
        p.setFont(small);
        const double below = hub.y() + 2;
        p.drawText(QRectF(circle.left() - 10, below, radius, 14), Qt::AlignLeft | Qt::AlignTop, labels_[0]);
        p.drawText(QRectF(hub.x() - radius, circle.top() - 14, 2 * radius, 14),
                   Qt::AlignHCenter | Qt::AlignBottom, labels_[1]);
        p.drawText(QRectF(hub.x() + 10, below, radius, 14), Qt::AlignRight | Qt::AlignTop, labels_[2]);
    }

    // Needle and hub.
    p.setPen(QPen(QColor(190, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(hub, ToPixels(needleEnd_));
    p.setBrush(palette().color(QPalette::WindowText));
    p.setPen(Qt::NoPen);
    p.drawEllipse(hub, 3, 3);
}

} // namespace nw
