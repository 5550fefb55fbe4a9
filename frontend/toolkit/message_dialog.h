// The message box window: icon, text and buttons. Its Help button opens the
// box's help topic and leaves the box open, which QMessageBox cannot do.
#pragma once

#include "toolkit/services.h"

#include <QDialog>
#include <map>
#include <optional>

class QAbstractButton;
class QDialogButtonBox;
class QLabel;

namespace nw {

class MessageDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MessageDialog(const Message& message, QWidget* parent = nullptr);

    MsgAnswer Answer() const { return answer_; }
    QAbstractButton* Button(MsgAnswer answer) const;
    QAbstractButton* HelpButton() const { return help_; }
    QLabel* TextLabel() const { return text_; }

    // Escape and the close button answer Cancel, or OK in a box with OK alone;
    // a Yes/No box must be answered.
    void reject() override;

  protected:
    // A letter alone answers as its button's access key does with Alt.
    void keyPressEvent(QKeyEvent* event) override;
    // Over the window the user sees, also while its owner is being placed.
    void showEvent(QShowEvent* event) override;

  private:
    void Choose(MsgAnswer answer);

    Message message_;
    QDialogButtonBox* box_;
    QLabel* text_;
    QAbstractButton* help_ = nullptr;
    std::map<QAbstractButton*, MsgAnswer> answers_;
    MsgAnswer answer_;
    std::optional<MsgAnswer> escapeAnswer_;
};

} // namespace nw
