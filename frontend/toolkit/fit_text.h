// Captions that fit their control. The windows are laid out in twips for the
// small system font they were designed with; the desktop's font is often
// wider, and a caption must not be cut off or run into the next control.
#pragma once

class QLabel;
class QProgressBar;
class QStatusBar;
class QWidget;
class QString;

namespace nw {

// Shrinks the control's font, a half point at a time and not below 6 points,
// until `text` plus `room` pixels (a check box's box, a frame's border) fits
// the control's width. A caption that already fits keeps its font.
void FitFont(QWidget* control, const QString& text, int room = 0);

// The pixels a check box or option button spends beside its caption.
int IndicatorRoom(const QWidget* control);

// A status bar whose text shares it with a progress bar: the progress bar
// gives up as much of its width as `widest` needs (not below `least`
// pixels), and a text that still does not fit takes a smaller font.
void KeepStatusTextWhole(QStatusBar* bar, QLabel* text, QProgressBar* progress, const QString& widest,
                         int least);

} // namespace nw
