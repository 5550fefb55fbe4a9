// Where a window opens. Qt centres a dialog over its parent as the parent
// stands at that moment, which is wrong in two cases: a parent that is not
// on screen yet (a form loading hidden asks something, or opens a window of
// its own, before it shows itself) has no place, and Qt puts the dialog near
// the screen's corner; and a window that is just being shown has not been
// placed by the window manager yet. These helpers place such windows where
// the user will see them.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace nw {

// How a window is placed when it opens.
enum class WindowPlace {
    OverOwner,      // centred over its owner (over the window the user sees while the owner is not shown)
    CentreOfScreen, // centred on the screen, wherever its owner stands
};

// True when the window is shown and the window system has put it on screen.
bool IsPlacedOnScreen(const QWidget* window);

// The top-left corner of a window of frame size `size` centred on `over`,
// moved within `screen` where it would stand out of it.
QPoint CentredOn(const QRect& over, const QSize& size, const QRect& screen);

// Where `window`, asked for by `owner` (any widget of the owning window, or
// null), opens; nothing when Qt's own placement is right (centred over an
// owner that stands on screen). Centred over the owner while it is being
// placed (where it was put), over the window the user sees while the owner is
// hidden, and centred on the screen when no window is on screen or the window
// is set to open there.
std::optional<QPoint> PlacementOf(const QWidget& window, QWidget* owner, WindowPlace place);

// Moves `window` to its placement, if it has one, without taking it for a
// place the window chose itself: the next show places it afresh.
void PlaceWindow(QWidget& window, QWidget* owner, WindowPlace place);

} // namespace nw
