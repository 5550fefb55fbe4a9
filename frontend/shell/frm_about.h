// The About box, which also serves as the start-up splash: with
// ShowingSplash set it is shorter (no OK button in sight) and closes itself
// after four seconds. A click anywhere on it or any key closes either role.
#pragma once

#include "forms/form.h"

#include <QTimer>

class QLabel;
class QPushButton;

class frmAbout : public forms::Dialog {
    Q_OBJECT
  public:
    explicit frmAbout(QWidget* parent = nullptr);

    static QString ProgramTitle();

    QLabel* Image;
    QLabel* lblTitle;
    QLabel* lblAbout;
    QPushButton* cmdOK;
    QTimer tmrSplash;

    void cmdOK_Click();
    void tmrSplash_Timer();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    void Form_Load() override;
};
