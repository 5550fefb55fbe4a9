#include "toolkit/focus.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace nw {

namespace {
bool IsPassingFocusChange(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}
} // namespace

FocusWatcher::FocusWatcher(QWidget* control) : QObject(control) {
    control->installEventFilter(this);
}

bool FocusWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const auto* focus = static_cast<QFocusEvent*>(event);
        if (!IsPassingFocusChange(focus->reason())) {
            if (event->type() == QEvent::FocusIn)
                emit gotFocus();
            else
                emit lostFocus();
        }
    }
    return QObject::eventFilter(watched, event);
}

FocusWatcher* WatchFocus(QWidget* control, std::function<void()> got, std::function<void()> lost) {
    auto* watcher = new FocusWatcher(control);
    if (got) QObject::connect(watcher, &FocusWatcher::gotFocus, watcher, std::move(got));
    if (lost) QObject::connect(watcher, &FocusWatcher::lostFocus, watcher, std::move(lost));
    return watcher;
}

void SelectAllDeferred(QLineEdit* box) {
    box->selectAll();
    QPointer<QLineEdit> guard(box);
    QTimer::singleShot(0, box, [guard] {
        if (guard && guard->hasFocus()) guard->selectAll();
    });
}

} // namespace nw
