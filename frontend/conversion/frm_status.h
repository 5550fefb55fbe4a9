// The progress window: runs one engine conversion of the request at
// TempProfile through the bridge, polls the engine's status every 56 ms,
// shows progress and time estimates, reports the outcome in the main
// window's status text ("Finished", "User abort", "Error") or, in an
// unattended run, in the log; and takes the detected results into the
// project as it closes.
#pragma once

#include "conversion/progress_logic.h"
#include "forms/conversion_windows.h"
#include "nw_bridge.h"
#include "nw_clock.h"

#include <QTimer>
#include <chrono>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Global {
class EngineBridge;
}

class frmStatus final : public forms::Dialog, public forms::frmStatus {
    Q_OBJECT
  public:
    // The bridge and the clock default to the program's own.
    explicit frmStatus(QWidget* parent = nullptr, Global::EngineBridge* bridge = nullptr,
                       nw::Clock* clock = nullptr);
    ~frmStatus() override;

    QProgressBar* ProgressBar;
    QLabel* lblStatus;
    QLabel* lblstTimeElapsed;
    QLabel* lblstEstTimeRemain;
    QLabel* lblstEstTotTime;
    QLabel* lblTimeElapsed;
    QLabel* lblEstTimeRemain;
    QLabel* lblEstTotTime;
    QPushButton* cmdCancel;
    QTimer tmrStatus;

    void tmrStatus_Timer();
    void cmdCancel_Click();

    // True once the window has closed itself (run over, or failed to start).
    bool Finished() const { return finished_; }
    Outcome Result() const override { return outcome_; }
    float LastReport() const override { return lastReport_; }
    bool ProgramClosing() const override { return programClosing_; }

  protected:
    // Starts the engine; a window that fails here unloads before it is shown.
    void Form_Load() override;
    // Escape and the close box stop the run; the window closes when the engine has stopped.
    void Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) override;
    // Removes the request and takes a finished run's results into the project.
    void Form_Unload(bool& Cancel) override;

  private:
    void ReportEnd(float progress);
    void SetMainStatus(const QString& text) const;
    void SetMainCaption(const QString& text) const;
    void HideTimes();
    bool SingleFile() const;

    Global::EngineBridge& bridge_;
    nw::Clock& clock_;
    bool firstProgress_ = false;
    nw::Clock::time_point startTime_{};
    Global::DetectedResults detected_;
    QString savedCaption_;
    bool finished_ = false;
    bool programClosing_ = false;
    Outcome outcome_ = Outcome::NotStarted;
    float lastReport_ = 0;
};

// A progress window's run, read after it has closed.
struct ProgressRun {
    frmStatus::Outcome outcome = frmStatus::Outcome::NotStarted;
    float report = 0;
    bool programClosing = false;
};
