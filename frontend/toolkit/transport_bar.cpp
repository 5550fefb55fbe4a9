/*
 * Builds a row of tool buttons from one table and sends every click down a single path. A mouse
 * click and a call to Press both end in Run, which asks the WillClick handlers, calls the stored
 * action and reports Done; Press first checks that the button could be clicked by hand. Table,
 * buttons and actions share one index, the enum's value, so the enum, its count and the table have
 * to change together.
 */
#include "toolkit/transport_bar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace nw {

namespace {

// The style has no record or eject symbol: they are drawn in the same manner.
QIcon DrawnIcon(TransportButton button, const QColor& ink) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (button == TransportButton::Record) {
        painter.setBrush(QColor(200, 30, 30));
        painter.drawEllipse(QRectF(7, 7, 18, 18));
    } else {
        painter.setBrush(ink);
        QPainterPath roof;
        roof.moveTo(16, 6);
        roof.lineTo(27, 18);
        roof.lineTo(5, 18);
        roof.closeSubpath();
        painter.drawPath(roof);
        painter.drawRect(QRectF(5, 21, 22, 4));
    }
    return QIcon(pixmap);
}

struct ButtonLook {
    const char* name;
    QStyle::StandardPixmap pixmap; // SP_CustomBase: drawn
};

// Indexed by the enum's value: TransportButton::Record is 5, so its entry is the sixth. A new
// button needs the same position in both lists.
constexpr ButtonLook kLooks[kTransportButtons] = {
    {"Prev", QStyle::SP_MediaSkipBackward}, {"Next", QStyle::SP_MediaSkipForward},
    {"Play", QStyle::SP_MediaPlay},         {"Pause", QStyle::SP_MediaPause},
    {"Stop", QStyle::SP_MediaStop},         {"Record", QStyle::SP_CustomBase},
    {"Eject", QStyle::SP_CustomBase},
};

} // namespace

TransportBar::TransportBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < kTransportButtons; ++i) {
        const auto which = static_cast<TransportButton>(i);
        auto* button = new QToolButton(this);
        const QString name = QString::fromLatin1(kLooks[i].name);
        button->setObjectName(name);
        button->setAccessibleName(name);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setFocusPolicy(Qt::TabFocus);
        button->setIcon(kLooks[i].pixmap == QStyle::SP_CustomBase
                            // The ink of an enabled button, even while the strip is built
                            // inside a disabled panel (a wizard step not on show).
                            ? DrawnIcon(which, palette().color(QPalette::Active, QPalette::ButtonText))
                            : style()->standardIcon(kLooks[i].pixmap, nullptr, button));
        // Goes straight to Run, without Press's checks, because Qt emits clicked for a user's
        // click only when the button is shown and enabled.
        connect(button, &QToolButton::clicked, this, [this, which] { Run(which); });
        buttons_[static_cast<std::size_t>(i)] = button;
        row->addWidget(button);
    }
}

void TransportBar::SetButtonEnabled(TransportButton button, bool enabled) {
    Button(button)->setEnabled(enabled);
}

bool TransportBar::ButtonEnabled(TransportButton button) const {
    // The button's own flag, whatever the strip's or the window's state.
    return !Button(button)->testAttribute(Qt::WA_ForceDisabled);
}

void TransportBar::SetButtonVisible(TransportButton button, bool visible) {
    Button(button)->setVisible(visible);
}

bool TransportBar::ButtonVisible(TransportButton button) const {
    // isHidden reads the button's own flag. isVisible would also be false while the strip or its
    // window is not on show, and Press would then refuse.
    return !Button(button)->isHidden();
}

void TransportBar::ShowOnly(std::initializer_list<TransportButton> shown) {
    for (int i = 0; i < kTransportButtons; ++i) {
        const auto which = static_cast<TransportButton>(i);
        SetButtonVisible(which, std::find(shown.begin(), shown.end(), which) != shown.end());
    }
}

void TransportBar::SetAction(TransportButton button, std::function<void()> action) {
    actions_[Slot(button)] = std::move(action);
}

bool TransportBar::Press(TransportButton button) {
    if (!ButtonVisible(button) || !Button(button)->isEnabled()) return false;
    return Run(button);
}

bool TransportBar::Run(TransportButton button) {
    bool cancel = false;
    // The flag is read as soon as the emit returns, so a handler has to decide before it returns.
    // A cancelled click reaches neither the action nor Done.
    emit WillClick(button, &cancel);
    if (cancel) return false;
    // An empty std::function tests false here; calling it would throw std::bad_function_call.
    if (const auto& action = actions_[Slot(button)]) action();
    emit Done(button);
    return true;
}

} // namespace nw
