#include "toolkit/numeric_box.h"

#include "toolkit/focus.h"

#include <QKeyEvent>
#include <QLocale>

namespace nw {

std::optional<double> LocaleNumber(const QString& text) {
    bool ok = false;
    const double value = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok) return std::nullopt;
    return value;
}

bool KeyPasses(const QString& typed, const QString& allowed) {
    if (typed.isEmpty()) return true;
    for (const QChar c : typed) {
        if (c == QChar('\b')) continue;
        if (!allowed.contains(c)) return false;
    }
    return true;
}

NumericBox::NumericBox(QWidget* parent) : QLineEdit(parent) {
    WatchFocus(
        this,
        [this] {
            *holdVal_ = text();
            SelectAllDeferred(this);
            emit GotFocus();
        },
        [this] { emit LostFocus(); });
}

void NumericBox::SetRange(double low, double high) {
    low_ = low;
    high_ = high;
    ranged_ = true;
}

std::optional<double> NumericBox::ClampToRange() {
    const std::optional<double> number = Number();
    if (!number) {
        Restore();
        return std::nullopt;
    }
    if (!ranged_) return number;
    if (*number > high_) {
        setText(QString::number(high_));
        return high_;
    }
    if (*number < low_) {
        setText(QString::number(low_));
        return low_;
    }
    return number;
}

void NumericBox::keyPressEvent(QKeyEvent* event) {
    // Shortcuts (copy, paste, select all) and the keys that move the focus or
    // press the window's buttons type nothing into the box and pass.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        !KeyPasses(event->text(), allowed_)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace nw
