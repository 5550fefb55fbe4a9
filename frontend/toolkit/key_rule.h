// The one rule for what a window's KeyPress handler sees. A handler gets the
// key code of a typed character (8 for Backspace) and drops the key by
// setting the code to 0. Editing and moving keys (Delete, Tab, Enter, Escape,
// arrows, Home/End, Page Up/Down, Insert) and shortcuts with Ctrl, Alt or Meta
// never reach a handler, whatever text the key event carries: some keyboards
// and input methods attach "\x7f" to Delete, "\t" to Tab, "\r" to Enter or
// "\x1b" to Escape, and such a key must keep its meaning.
#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <functional>

class QKeyEvent;
class QWidget;

namespace nw {

// The key code a KeyPress handler gets for this key: the typed character's
// code, 8 for Backspace, and 0 for a key no handler sees.
int KeyAscii(const QKeyEvent& event);

// Whether a key code passes a filter of allowed characters: 0 (no typed
// character) and Backspace always pass.
bool KeyPasses(int keyAscii, const QString& allowed);

// The access key a caption marks with "&" ("&No" gives 'n'), in lower case;
// null when it marks none ("&&" shows an ampersand).
QChar AccessKeyOf(const QString& caption);

using KeyPressHandler = std::function<void(int& KeyAscii)>;

// Runs `handler` on every key press of `control` that a handler sees; the key
// is dropped when the handler sets the code to 0. For a key that types more
// than one character, each character is put to the handler and any refusal
// drops the key. The filter lives as long as the control.
QObject* FilterKeys(QWidget* control, KeyPressHandler handler);

} // namespace nw
