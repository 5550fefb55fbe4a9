#include "toolkit/focus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <optional>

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

namespace {

// Selects the box's text again when the click that gave it the focus ends,
// unless the user dragged the mouse over the text meanwhile.
class SelectOnRelease final : public QObject {
  public:
    static constexpr const char* kName = "nwSelectOnRelease";

    explicit SelectOnRelease(QLineEdit* box) : QObject(box), box_(box) {
        setObjectName(QLatin1String(kName));
        // Watched from the application: a filter put on the box now, while
        // the box is handling its focus event, would run the box's other filters twice.
        QCoreApplication::instance()->installEventFilter(this);
        // A focus given by a click comes with the press at once; any other ends here.
        QTimer::singleShot(0, this, [this] {
            if (!pressedAt_) deleteLater();
        });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_) return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::MouseButtonPress) {
            pressedAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QPoint releasedAt = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (!pressedAt_ ||
                (releasedAt - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) {
                QPointer<QLineEdit> box(box_);
                QTimer::singleShot(0, box_, [box] {
                    if (box && box->hasFocus()) box->selectAll();
                });
            }
            deleteLater();
        } else if (event->type() == QEvent::FocusOut) {
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QLineEdit* box_;
    std::optional<QPoint> pressedAt_;
};

} // namespace

void SelectAllDeferred(QLineEdit* box) {
    box->selectAll();
    QPointer<QLineEdit> guard(box);
    QTimer::singleShot(0, box, [guard] {
        if (guard && guard->hasFocus()) guard->selectAll();
    });
    // Focus given by a mouse press: the press, any jitter of the mouse while
    // the button is down and the release all place the cursor after the
    // selection was made.
    if (!box->findChild<QObject*>(QLatin1String(SelectOnRelease::kName), Qt::FindDirectChildrenOnly))
        new SelectOnRelease(box);
}

} // namespace nw
