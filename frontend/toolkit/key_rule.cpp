/*
 * Reduces a key press to the characters it types and lets a handler refuse them. TypedCharacters
 * decides this both for KeyAscii, which reports the first character, and for the filter FilterKeys
 * installs, which puts them to the handler in turn. AccessKeyOf stands apart and reads only
 * caption text.
 */
#include "toolkit/key_rule.h"

#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace nw {

namespace {

bool IsEditingOrMovingKey(int key) {
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Insert:
    case Qt::Key_Clear:
        return true;
    default:
        return false;
    }
}

// The characters a key types, or nothing when it types none a handler sees.
QList<uint> TypedCharacters(const QKeyEvent& event) {
    // Backspace is answered by its key, since its text is a control character that the loop below
    // would drop.
    if (event.key() == Qt::Key_Backspace) return {8};
    if (IsEditingOrMovingKey(event.key())) return {};
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    // Whole code points are taken, so a character stored as a surrogate pair reaches the handler
    // once, as one code.
    const QList<uint> typed = event.text().toUcs4();
    for (const uint c : typed) {
        // A control character is never typed text: a key that carries one
        // without being a known editing key still types nothing.
        if (QChar::category(c) == QChar::Other_Control) return {};
    }
    return typed;
}

class KeyPressFilter final : public QObject {
  public:
    KeyPressFilter(QWidget* control, KeyPressHandler handler)
        : QObject(control), handler_(std::move(handler)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        for (const uint c : TypedCharacters(*static_cast<QKeyEvent*>(event))) {
            int code = static_cast<int>(c);
            handler_(code);
            // Only 0 has an effect: the code is a local copy, so another value does not change
            // what is typed. Returning true keeps the event from the control.
            if (code == 0) return true;
        }
        return false;
    }

  private:
    KeyPressHandler handler_;
};

} // namespace

int KeyAscii(const QKeyEvent& event) {
    const QList<uint> typed = TypedCharacters(event);
    return typed.isEmpty() ? 0 : static_cast<int>(typed.front());
}

bool KeyPasses(int keyAscii, const QString& allowed) {
    if (keyAscii == 0 || keyAscii == 8) return true;
    const auto typed = static_cast<char32_t>(keyAscii);
    // The match is case sensitive: "abc" refuses 'A'.
    return allowed.contains(QString::fromUcs4(&typed, 1));
}

QObject* FilterKeys(QWidget* control, KeyPressHandler handler) {
    auto* filter = new KeyPressFilter(control, std::move(handler));
    control->installEventFilter(filter);
    return filter;
}

QChar AccessKeyOf(const QString& caption) {
    // In "A && &B" the pair is skipped and the result is 'b'. A single "&" at the very end has
    // nothing after it and marks no key.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) continue;
        if (caption[i + 1] != QLatin1Char('&')) return caption[i + 1].toLower();
        ++i; // "&&" shows an ampersand
    }
    return {};
}

} // namespace nw
