#include "toolkit/sliders.h"

namespace nw {

NegatedSlider::NegatedSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    // The most negative value (the largest setting) at the top, and the up
    // arrow key moving towards it.
    setInvertedAppearance(orientation == Qt::Vertical);
    setInvertedControls(orientation == Qt::Vertical);
}

void NegatedSlider::SetSettingRange(int low, int high) {
    setRange(-high, -low);
}

} // namespace nw
