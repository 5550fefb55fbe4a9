// The progress window: runs one engine conversion of the request at
// TempProfile through the bridge, polls the engine's status every 56 ms,
// shows progress and time estimates, reports the outcome in the main
// window's status text ("Finished", "User abort", "Error") or, in an
// unattended run, in the log; and takes the detected results into the
// project as it closes.
#pragma once

#include "nw_bridge.h"
#include "shell/progress_logic.h"

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Global {
class EngineBridge;
}

class frmStatus : public QDialog {
    Q_OBJECT
  public:
    enum class Outcome {
        NotStarted, // the engine could not be started; nothing was converted
        Running,
        Finished,
        UserAbort,
        Error
    };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The bridge and the clock default to the program's own.
    explicit frmStatus(QWidget* parent = nullptr, Global::EngineBridge* bridge = nullptr, Clock clock = {});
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

    // Starts the engine; a window that fails here has closed itself before it
    // is shown (Finished()).
    void Form_Load();
    void tmrStatus_Timer();
    void cmdCancel_Click();

    // True once the window has closed itself (run over, or failed to start).
    bool Finished() const { return finished_; }
    Outcome Result() const { return outcome_; }
    // The engine's last progress value (its error report after a failure).
    float LastReport() const { return lastReport_; }
    // A failed start has asked the program to close: the caller ends its command.
    bool ProgramClosing() const { return programClosing_; }

  protected:
    // Escape and the close box stop the run; the window closes when the engine has stopped.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Unload();
    void Form_Unload();
    void ReportEnd(float progress);
    void SetMainStatus(const QString& text) const;
    void SetMainCaption(const QString& text) const;
    void HideTimes();
    bool SingleFile() const;

    Global::EngineBridge& bridge_;
    Clock clock_;
    bool firstProgress_ = false;
    std::chrono::steady_clock::time_point startTime_{};
    Global::DetectedResults detected_;
    QString savedCaption_;
    bool finished_ = false;
    bool programClosing_ = false;
    Outcome outcome_ = Outcome::NotStarted;
    float lastReport_ = 0;
};

// Runs the progress window on the request already written at TempProfile,
// modally, and returns it closed, for the caller to read its outcome.
struct ProgressRun {
    frmStatus::Outcome outcome = frmStatus::Outcome::NotStarted;
    float report = 0;
    bool programClosing = false;
};
ProgressRun RunProgressWindow(QWidget* owner);
