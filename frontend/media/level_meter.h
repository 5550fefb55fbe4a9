// The vertical input level meter of the live panel (and of the recorder): a
// scale, a bar whose colour shows the level's band, a mark at a quarter of
// full level and a mark at the input threshold. Levels are the peak
// magnitude of 16-bit samples, 0 to 32768.
#pragma once

#include "core/global_state.h"

#include <QColor>
#include <QFrame>
#include <QWidget>

namespace media {

using Global::Long;

inline constexpr Long kLevelFullScale = 32768;
inline constexpr Long kLevelQuarter = 8192; // the green band starts here; line50 marks it
inline constexpr Long kLevelClip = 32512;   // from here up the input is about to clip

inline const QColor kLevelRed{255, 0, 0};
inline const QColor kLevelGreen{0, 255, 0};
inline const QColor kLevelYellow{255, 255, 0};
inline const QColor kLevelIdle{128, 255, 255};

// Red below the threshold or when clipping, green from a quarter of full
// level up, yellow between.
QColor LevelColour(Long level, Long threshold);

// Where levels lie on a scale whose background starts at `top` and is
// `height` long (downward, in pixels). The scale takes 95 % of the
// background; the bottom 5 % is always covered by the bar.
class MeterScale {
  public:
    MeterScale(int top, int height);
    int Span() const { return span_; }
    // top + span - span x level / 32768, rounded; levels outside 0..32768
    // are held at the scale's ends.
    int PositionOf(Long level) const;
    // The quarter-level mark: three quarters of the span down.
    int QuarterMark() const;

  private:
    int top_;
    int span_;
};

// A filled rectangle with rounded corners (the meter's scale and bar).
class RoundedShape final : public QWidget {
    Q_OBJECT
  public:
    explicit RoundedShape(const QColor& fill, QWidget* parent = nullptr);
    QColor FillColor() const { return fill_; }
    void SetFillColor(const QColor& fill);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
};

// The meter: a borderless frame holding the scale, the bar and the two marks. The
// caller places the frame and its background; Layout() then fits the rest.
class LevelMeter final : public QFrame {
    Q_OBJECT
  public:
    explicit LevelMeter(QWidget* parent = nullptr);

    RoundedShape* shpBackground;
    RoundedShape* shpForeground;
    QFrame* line50;
    QFrame* lineThres;

    // Puts the bar at level 0 and the quarter mark in place, and the
    // threshold mark at `threshold`.
    void Layout(Long threshold);
    // The threshold mark; line50 shows only while it lies above the threshold mark.
    void ShowThreshold(Long threshold);
    // Colours the bar by the level's band and raises it to the level.
    void ShowLevel(Long level, Long threshold);

    int MeterSpan() const { return Scale().Span(); }
    MeterScale Scale() const;

  private:
    void PlaceMark(QFrame* line, int position);
    // The bar from `top` down to the bottom of the background.
    void RaiseBar(int top);
};

} // namespace media
