// The up-down spinner: two arrow buttons that step a value within its bounds.
// It stands alone (its arrows' clicks drive the window) or beside a box, whose
// text it writes on every change and reads back before each step.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace nw {

class UpDown : public QWidget {
    Q_OBJECT
  public:
    // Vertical: the up arrow on top. Horizontal: down on the left, up on the right.
    explicit UpDown(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

    int Value() const { return value_; }
    // Clamps to the bounds (or wraps, with wrapping on); Change runs only on a real change.
    void SetValue(int value);
    void SetRange(int min, int max);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetIncrement(int increment) { increment_ = increment; }
    int Increment() const { return increment_; }
    void SetWrap(bool wrap) { wrap_ = wrap; }
    // The box beside the spinner; nullptr detaches it.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return buddy_; }

    // What a click on each arrow does: one step, then UpClick or DownClick.
    void StepUp();
    void StepDown();

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

  signals:
    void Change();
    void UpClick();
    void DownClick();

  private:
    void Step(int delta);
    void SyncFromBuddy();

    QToolButton* up_;
    QToolButton* down_;
    QLineEdit* buddy_ = nullptr;
    int value_ = 0;
    int min_ = 0;
    int max_ = 10;
    int increment_ = 1;
    bool wrap_ = false;
};

} // namespace nw
