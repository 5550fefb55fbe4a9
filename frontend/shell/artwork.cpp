/*
 * Paints the shell's two pictures in code, so no image file is loaded. ProductLogo and
 * WelcomePicture each create a pixmap of the size asked for, lay down a dark gradient, and hand
 * DrawWaveToNotes an inner rectangle. That helper scales its shapes from the rectangle, so both
 * pictures share one drawing at different sizes. Its highest stem rises a little above the
 * rectangle, so callers must leave a margin.
 */
#include "shell/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace Global {

namespace {

// A wave on the left that settles into note heads on the right.
void DrawWaveToNotes(QPainter& p, const QRectF& area, const QColor& wave, const QColor& notes) {
    const double mid = area.center().y();
    const double split = area.left() + area.width() * 0.55;
    QPainterPath path;
    path.moveTo(area.left(), mid);
    for (double x = area.left(); x <= split; x += 1.0) {
        // t runs from 0 to 1 across the wave's part. The swing shrinks from 0.38 to 0.152 of the
        // height, and sin(t * 9 * pi) is zero at both ends, so the wave starts and ends on the
        // middle line, where the staff takes over.
        const double t = (x - area.left()) / (split - area.left());
        const double amplitude = area.height() * 0.38 * (1.0 - 0.6 * t);
        const double y = mid - amplitude * std::sin(t * 9 * std::numbers::pi) * std::sin(t * 2.3 + 0.4);
        path.lineTo(x, y);
    }
    p.setPen(QPen(wave, std::max(1.5, area.height() / 40), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);

    const double staffGap = area.height() / 9;
    p.setPen(QPen(notes.lighter(150), 1));
    for (int i = -2; i <= 2; ++i)
        p.drawLine(QPointF(split, mid + i * staffGap), QPointF(area.right(), mid + i * staffGap));
    const int steps[] = {-3, -1, 1, 0, 2, 4};
    const double w = (area.right() - split) / 6.5;
    p.setPen(QPen(notes, std::max(1.0, area.height() / 60)));
    for (int i = 0; i < 6; ++i) {
        // Steps count half staff gaps upwards from the middle line, so 4 lands on the top line and
        // -3 in the lowest space.
        const QPointF head(split + w * (i + 0.9), mid - steps[i] * staffGap / 2);
        p.setBrush(notes);
        // Only the head is tilted; the stem below needs the unrotated axes back to stay upright.
        p.save();
        p.translate(head);
        p.rotate(-20);
        p.drawEllipse(QPointF(0, 0), staffGap * 0.62, staffGap * 0.45);
        p.restore();
        p.drawLine(head + QPointF(staffGap * 0.55, 0), head + QPointF(staffGap * 0.55, -staffGap * 3.2));
    }
}

} // namespace

QPixmap ProductLogo(QSize size) {
    QPixmap pixmap(size);
    // A new pixmap has undefined contents, and the corners outside the rounded frame are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel border sharp and inside the pixmap.
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, QColor(24, 74, 58));
    shade.setColorAt(1, QColor(10, 36, 30));
    p.setBrush(shade);
    p.setPen(QPen(QColor(90, 170, 120), 1));
    p.drawRoundedRect(r, 8, 8);
    // The gradient brush is still set, so the wave's path is filled with the same shade that lies
    // behind it and only its line shows.
    DrawWaveToNotes(p, r.adjusted(r.width() * 0.06, r.height() * 0.12, -r.width() * 0.06, -r.height() * 0.12),
                    QColor(120, 220, 160), QColor(235, 245, 235));
    return pixmap;
}

QPixmap WelcomePicture(QSize size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, size.height());
    shade.setColorAt(0, QColor(30, 44, 52));
    shade.setColorAt(1, QColor(12, 18, 22));
    p.fillRect(pixmap.rect(), shade);
    // The drawing spans 18% to 68% of the height, leaving the caption room from 74% down.
    const QRectF area(size.width() * 0.08, size.height() * 0.18, size.width() * 0.84, size.height() * 0.5);
    DrawWaveToNotes(p, area, QColor(110, 200, 150), QColor(225, 235, 230));
    QFont font = p.font();
    // A height of 260 gives 10 points; below 234 the floor of 9 applies.
    font.setPointSizeF(std::max(9.0, size.height() / 26.0));
    p.setFont(font);
    p.setPen(QColor(200, 215, 210));
    p.drawText(QRectF(0, size.height() * 0.74, size.width(), size.height() * 0.2),
               Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Click here to create or edit a project"));
    return pixmap;
}

} // namespace Global
