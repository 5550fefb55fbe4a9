#include "toolkit/placement.h"

#include "toolkit/services.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace nw {

namespace {

// The work area of the screen that `near` stands on, else of the primary screen.
QRect ScreenArea(const QWidget* near) {
    const QScreen* screen = near ? near->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame the window will have: its own size and, before the window system
// has framed it, the frame of the window it opens over.
QSize FrameSize(const QWidget& window, const QWidget* reference) {
    QSize size = window.frameGeometry().size();
    if (size == window.size() && reference) size += reference->frameGeometry().size() - reference->size();
    return size;
}

} // namespace

bool IsPlacedOnScreen(const QWidget* window) {
    if (!window || !window->isVisible()) return false;
    const QWindow* handle = window->windowHandle();
    return handle && handle->isExposed();
}

QPoint CentredOn(const QRect& over, const QSize& size, const QRect& screen) {
    int left = over.x() + over.width() / 2 - size.width() / 2;
    int top = over.y() + over.height() / 2 - size.height() / 2;
    if (!screen.isEmpty()) {
        left = std::max(screen.left(), std::min(left, screen.x() + screen.width() - size.width()));
        top = std::max(screen.top(), std::min(top, screen.y() + screen.height() - size.height()));
    }
    return {left, top};
}

std::optional<QPoint> PlacementOf(const QWidget& window, QWidget* owner, WindowPlace place) {
    QWidget* ownerWindow = owner ? owner->window() : nullptr;
    if (ownerWindow == &window) ownerWindow = nullptr;
    QWidget* seen = WindowOnScreen(ownerWindow);
    if (seen == &window) seen = nullptr;
    if (place == WindowPlace::CentreOfScreen || !seen) {
        const QRect screen = ScreenArea(seen ? seen : &window);
        return CentredOn(screen, FrameSize(window, seen), screen);
    }
    if (seen == ownerWindow && IsPlacedOnScreen(ownerWindow)) return std::nullopt;
    // The owner is being placed (it stands where it was put, not yet where
    // the window system reports it), or hidden behind the window the user sees.
    return CentredOn(seen->frameGeometry(), FrameSize(window, seen), ScreenArea(seen));
}

void PlaceWindow(QWidget& window, QWidget* owner, WindowPlace place) {
    const std::optional<QPoint> at = PlacementOf(window, owner, place);
    if (!at) return;
    window.move(*at);
    window.setAttribute(Qt::WA_Moved, false);
}

} // namespace nw
