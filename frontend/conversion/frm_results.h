// The results window: after a one-file conversion it shows where the MIDI
// file is and what the engine estimated about the music, and offers six next
// steps. Four run at once; "convert again" (2) and "build a score" (5) close
// the window and leave the choice in ResultsAction for the conversion driver.
#pragma once

#include <QDialog>
#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmResults : public QDialog {
    Q_OBJECT
  public:
    explicit frmResults(QWidget* parent = nullptr);
    ~frmResults() override;

    // The results window that is open, if any.
    static frmResults* OpenWindow();

    QGroupBox* fraFile;
    QLineEdit* txtFile;
    QPushButton* cmdLocate;
    QGroupBox* fraSettings;
    QLabel* lblKey;
    QLabel* lblTuning;
    QLabel* lblTempo;
    QLabel* lblMeter;
    QLabel* lblKey1;
    QLabel* lblTuning1;
    QLabel* lblTempo1;
    QLabel* lblMeter1;
    QPushButton* cmdAdjust;
    QGroupBox* fraAction;
    std::array<QRadioButton*, 6> optAction{};
    std::array<QLabel*, 6> imgAction{};
    QPushButton* cmdSetMidiEditor;
    QPushButton* cmdClose;

    void Form_Load();
    void ShowEstimates();
    void cmdAdjust_Click();
    void cmdLocate_Click();
    void cmdSetMidiEditor_Click();
    // Clicking or double-clicking an option runs its step at once.
    void optAction_Click(int index);
    void cmdClose_Click();

    // The option that is selected (0..5).
    int SelectedAction() const;
    // True when the window closed through Close (or options 2 and 5): only
    // then does ResultsAction hold the step chosen in this window.
    bool ClosedByChoice() const { return closedByChoice_; }
    // Closes the window without choosing a step (the main window does so
    // before it starts a new conversion of its own).
    void Unload();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The close box and Escape close without a next step.
    void reject() override;

  private:
    bool closedByChoice_ = false;
};

// Shows the results window modally; true when a next step was chosen in it
// (ResultsAction).
bool RunResultsWindow(QWidget* owner);
