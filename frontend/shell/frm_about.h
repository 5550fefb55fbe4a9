// The About box, which also serves as the start-up splash: with
// ShowingSplash set it is shorter (no OK button in sight) and closes itself
// after four seconds. A click anywhere on it or any key closes either role.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

class frmAbout : public QDialog {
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

private:
    void Form_Load();
};
