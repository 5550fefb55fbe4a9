#include "toolkit/time_box.h"

#include "toolkit/focus.h"

#include <QPointer>
#include <QTimer>

namespace nw {

TimeBox::TimeBox(QWidget* parent) : QLineEdit(parent) {
    setInputMask(QString::fromLatin1(kMask));
    WatchFocus(
        this,
        [this] {
            SelectAllDeferred(this);
            emit GotFocus();
        },
        [this] { emit LostFocus(); });
}

void TimeBox::ReturnFocus() {
    // Setting the focus inside the focus change that is running would be undone by it.
    QPointer<TimeBox> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard && guard->isEnabled() && !guard->hasFocus()) guard->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace nw
