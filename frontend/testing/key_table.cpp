/*
 * Sends key presses to a text box and checks that each one has its usual effect there or travels
 * on to the window. Press delivers the events directly to the control, and WindowKeys, installed
 * on the window, records the Return, Enter and Escape keys that get that far. CheckEditingKey
 * joins the two: it puts the box into a known state, presses one key and compares the outcome.
 */
#include "testing/key_table.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWidget>

namespace keytest {

const std::vector<Key>& EditingKeys() {
    static const std::vector<Key> keys = {
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b"},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f"},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t"},
        {"Backtab", Qt::Key_Backtab, Qt::ShiftModifier, "\t"},
        {"Return", Qt::Key_Return, Qt::NoModifier, "\r"},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b"},
        {"Left", Qt::Key_Left, Qt::NoModifier, ""},
        {"Home", Qt::Key_Home, Qt::NoModifier, ""},
        {"End", Qt::Key_End, Qt::NoModifier, ""},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "\x01"},
    };
    return keys;
}

void Press(QWidget* control, const Key& key) {
    const QString text = QString::fromLatin1(key.text);
    QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, text);
    QApplication::sendEvent(control, &press);
    QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, text);
    QApplication::sendEvent(control, &release);
}

void Type(QWidget* control, QChar typed) {
    // Qt numbers letter keys by their capitals, so "a" is sent with the code of "A", 65, while the
    // text stays "a".
    const int code = typed.isLetter() ? typed.toUpper().unicode() : typed.unicode();
    // Kept in a variable so that the characters live until Press has copied them.
    const QByteArray text = QString(typed).toLatin1();
    Press(control, {"typed", code, Qt::NoModifier, text.constData()});
}

// The window is also the parent, so the filter is deleted with it. It sees only events delivered
// to the window itself, which for a key means that the control did not accept it.
WindowKeys::WindowKeys(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            reached.push_back(key);
            // Stops the key here, so that Escape does not close a dialog and Return does not press
            // its default button during a check.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Returns an empty text when the key behaved, otherwise the key's name with each failed
// expectation. The box needs at least two characters for the keys to show an effect.
std::string CheckEditingKey(QLineEdit* box, const Key& key, WindowKeys& window, bool edits) {
    box->setFocus();
    box->deselect();
    // Between two characters each key has something to do: in "ab", Backspace takes the "a",
    // Delete takes the "b", Left goes to 0 and End to 2.
    box->setCursorPosition(1);
    window.reached.clear();
    const QString before = box->text();
    // This signal reports edits by the user and not changes made by setText.
    QSignalSpy edited(box, &QLineEdit::textEdited);
    Press(box, key);
    std::string failure;
    const auto expect = [&](bool ok, const char* what) {
        if (!ok) failure += std::string(key.name) + ": " + what + "; ";
    };
    switch (key.key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (edits) expect(edited.count() > 0, "the text was not edited");
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        expect(QApplication::focusWidget() != box, "the focus stayed");
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        expect(window.reached == std::vector<int>{key.key}, "the window did not get the key");
        expect(edited.count() == 0, "the key typed into the box");
        break;
    case Qt::Key_Left:
        expect(box->cursorPosition() == 0, "the cursor did not move left");
        break;
    case Qt::Key_Home:
        expect(box->cursorPosition() == 0, "the cursor did not go home");
        break;
    case Qt::Key_End:
        expect(box->cursorPosition() == box->text().size(), "the cursor did not go to the end");
        break;
    case Qt::Key_A:
        // In an empty box the selection and the text are equal without anything being selected,
        // hence the second condition.
        expect(box->selectedText() == box->text() && !box->text().isEmpty(), "the text was not selected");
        expect(box->text() == before, "the shortcut typed into the box");
        break;
    default:
        break;
    }
    return failure;
}

} // namespace keytest
