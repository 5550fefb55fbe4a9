// The "hh:mm:ss" time box: a masked box of two-digit hours, minutes and
// seconds. Its text is what the box shows, blanks ("_") included, so that a
// partly filled entry reaches the window's checks as it stands (text() would
// drop the blanks and shift the digits). GotFocus selects the whole text;
// LostFocus follows the focus rules of every box (no LostFocus when a message
// box or menu takes the activation for a while), so it also fires for a
// partly filled box, which editingFinished would not.
#pragma once

#include <QLineEdit>

namespace nw {

class TimeBox : public QLineEdit {
    Q_OBJECT
  public:
    static constexpr const char* kMask = "99:99:99;_";

    explicit TimeBox(QWidget* parent = nullptr);

    QString Text() const { return displayText(); }
    void SetText(const QString& time) { setText(time); }

    // Takes the focus back once the current focus change has settled: what a
    // LostFocus handler does after reporting an entry it cannot accept.
    void ReturnFocus();

  signals:
    void GotFocus();
    void LostFocus();
};

} // namespace nw
