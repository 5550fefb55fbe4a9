// The results window: after a one-file conversion it shows where the MIDI
// file is and what the engine estimated about the music, and offers six next
// steps. Four run at once; "convert again" (2) and "build a score" (5) close
// the window and leave the choice in ResultsAction for the conversion driver.
#pragma once

#include "forms/conversion_windows.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmResults final : public forms::Dialog, public forms::frmResults {
    Q_OBJECT
  public:
    explicit frmResults(QWidget* parent = nullptr);
    ~frmResults() override;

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
    bool ClosedByChoice() const override { return closedByChoice_; }

  protected:
    void Form_Load() override;
    // The close box and Escape close without a next step.
    void Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool closedByChoice_ = false;
};
