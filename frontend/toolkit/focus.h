// Got-focus and lost-focus handling as the windows expect it: a control loses
// the focus only when the focus moves to another control, never when a message
// box, a menu or another window takes the activation for a while.
#pragma once

#include <QObject>
#include <functional>

class QLineEdit;
class QWidget;

namespace nw {

class FocusWatcher : public QObject {
    Q_OBJECT
  public:
    explicit FocusWatcher(QWidget* control);

  signals:
    void gotFocus();
    void lostFocus();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Runs `got` and `lost` on the control's GotFocus and LostFocus; either may be empty.
FocusWatcher* WatchFocus(QWidget* control, std::function<void()> got, std::function<void()> lost);

// Selects the whole text once the focus change has settled (a click that gave
// the focus would otherwise place the cursor and undo the selection).
void SelectAllDeferred(QLineEdit* box);

} // namespace nw
