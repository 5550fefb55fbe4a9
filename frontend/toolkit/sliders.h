// Sliders that hold the negated setting, so that the top of a vertical slider
// is the largest setting while value() stays the value the window works with.
#pragma once

#include <QSlider>

namespace nw {

class NegatedSlider : public QSlider {
    Q_OBJECT
  public:
    explicit NegatedSlider(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

    // The settings low..high become the slider values -high..-low.
    void SetSettingRange(int low, int high);
    int Setting() const { return -value(); }
    void SetSetting(int setting) { setValue(-setting); }
};

} // namespace nw
