/*
 * Draws a vertical level meter by placing and recolouring child widgets. MeterScale turns a level
 * into a pixel row within the background shape, and LevelColour picks the bar's colour from the
 * level and the threshold. LevelMeter works out the scale afresh from the background's geometry at
 * each use, so the caller has to place shpBackground before calling Layout(). After that,
 * ShowLevel() moves the bar and ShowThreshold() moves the threshold mark.
 */
#include "media/level_meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace media {

namespace {

constexpr int kMarkThickness = 2; // pixels
constexpr int kMarkOverhang = 4;  // pixels the marks reach past the scale on each side

// In the default rounding mode a half goes to the even neighbour: 160.5 gives 160.
int RoundToInt(double value) {
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

QColor LevelColour(Long level, Long threshold) {
    // This test comes first so that a threshold above the quarter level wins: level 9000 with
    // threshold 10000 is red, not green.
    if (level < threshold || level >= kLevelClip) return kLevelRed;
    if (level >= kLevelQuarter) return kLevelGreen;
    return kLevelYellow;
}

MeterScale::MeterScale(int top, int height) : top_(top), span_(RoundToInt(0.95 * std::max(height, 0))) {}

int MeterScale::PositionOf(Long level) const {
    // With top 0 and height 225 the span is 214. Level 8192 then lies at 214 - 53.5 = 160.5, so
    // row 160, the same row that QuarterMark() gives.
    const double held = std::clamp<double>(level, 0, kLevelFullScale);
    return top_ + RoundToInt(span_ - span_ * held / kLevelFullScale);
}

int MeterScale::QuarterMark() const {
    return top_ + RoundToInt(0.75 * span_);
}

// ---- Shapes -------------------------------------------------------------------

RoundedShape::RoundedShape(const QColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

void RoundedShape::SetFillColor(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void RoundedShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(64, 64, 64), 1));
    painter.setBrush(fill_);
    // The radius follows the shorter side, so a bar only a few pixels high still gets corners that
    // fit.
    const qreal radius = std::min(width(), height()) / 3.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// ---- Meter --------------------------------------------------------------------

LevelMeter::LevelMeter(QWidget* parent)
    : QFrame(parent), shpBackground(new RoundedShape(kLevelIdle, this)),
      shpForeground(new RoundedShape(kLevelIdle, this)), line50(new QFrame(this)),
      lineThres(new QFrame(this)) {
    setFrameShape(QFrame::NoFrame);
    setToolTip(QStringLiteral("Recording Level"));
    shpBackground->setObjectName(QStringLiteral("shpBackground"));
    shpForeground->setObjectName(QStringLiteral("shpForeground"));
    line50->setObjectName(QStringLiteral("line50"));
    lineThres->setObjectName(QStringLiteral("lineThres"));
    for (QFrame* line : {line50, lineThres}) {
        line->setFrameShape(QFrame::NoFrame);
        // Without a frame, the filled background is all that makes the mark visible.
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, Qt::black);
        line->setPalette(palette);
        line->raise();
    }
}

MeterScale LevelMeter::Scale() const {
    return {shpBackground->y(), shpBackground->height()};
}

void LevelMeter::PlaceMark(QFrame* line, int position) {
    line->setGeometry(shpBackground->x() - kMarkOverhang, position - kMarkThickness / 2,
                      shpBackground->width() + 2 * kMarkOverhang, kMarkThickness);
}

void LevelMeter::RaiseBar(int top) {
    const QRect background = shpBackground->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. At level 0 with height
    // 225 and span 214, 11 rows stay covered.
    shpForeground->setGeometry(background.left(), top, background.width(), background.bottom() + 1 - top);
}

void LevelMeter::Layout(Long threshold) {
    const MeterScale scale = Scale();
    RaiseBar(scale.PositionOf(0));
    PlaceMark(line50, scale.QuarterMark());
    ShowThreshold(threshold);
}

void LevelMeter::ShowThreshold(Long threshold) {
    PlaceMark(lineThres, Scale().PositionOf(threshold));
    line50->setVisible(threshold < kLevelQuarter);
}

void LevelMeter::ShowLevel(Long level, Long threshold) {
    shpForeground->SetFillColor(LevelColour(level, threshold));
    RaiseBar(Scale().PositionOf(level));
}

} // namespace media
