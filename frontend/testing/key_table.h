// Keys as a user's keyboard sends them, for the tests of filtered boxes and
// lists: each editing and moving key carries the text that some keyboards and
// input methods attach to it ("\x7f" for Delete, "\t" for Tab, "\r" for Enter,
// "\x1b" for Escape), so a filter that decides by a key's text shows itself.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace keytest {

struct Key {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
};

// Backspace, Delete, Tab, Backtab, Return, Enter, Escape, Left, Home, End, Ctrl+A.
const std::vector<Key>& EditingKeys();

// A press and release of the key, sent to the control as the window system would.
void Press(QWidget* control, const Key& key);
void Type(QWidget* control, QChar typed);

// Catches Return, Enter and Escape when they reach the window (the keys a
// dialog acts on), without acting on them.
class WindowKeys final : public QObject {
  public:
    explicit WindowKeys(QWidget* window);
    std::vector<int> reached;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The failures of one editing key in a line edit that holds an editable text
// of at least three characters: each key must do what it does in any Qt box
// (edit, move the cursor, select, move the focus, or reach the window).
// Empty when the key behaved; `edits` says whether the box lets the user edit.
std::string CheckEditingKey(QLineEdit* box, const Key& key, WindowKeys& window, bool edits = true);

} // namespace keytest
