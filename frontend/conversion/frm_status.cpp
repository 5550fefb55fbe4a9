/*
 * Runs one conversion on one timer. Form_Load starts the engine and then the timer; each tick
 * reads a status record, copies its timing into the project and lets the progress value decide
 * whether to wait, show, fail or finish. An ending found by a tick stops the timer, settles
 * outcome_ and then calls Unload, so that Form_Unload can tell from outcome_ alone what to restore
 * and whether to keep the detected results. Stop only asks the engine to end: polling goes on
 * until the engine's own report arrives. BatchMode replaces message boxes with log lines and
 * leaves the main window alone.
 */
#include "conversion/frm_status.h"

#include "conversion/unattended_run.h"
#include "core/global_state.h"
#include "core/procedures.h"
#include "forms/main_window.h"
#include "forms/registry.h"
#include "nw_edition.h"
#include "outside/bridge_loader.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace Global;
using nw::PlaceTwips;

namespace {

constexpr int kWidth = 5400;
constexpr int kHeight = 2460;
constexpr int kStatusInterval = 56; // ms: about the engine's own rate of status writes

const QString kProduct = QStringLiteral(NW_PRODUCT_NAME ": ");

// The rows of times: a caption at the left and its value at the right.
struct TimeRow {
    // Pointers to members let the constructor's loop create both labels of a row and store them in
    // the right fields; the table must name each field once, or HideTimes would meet a pointer
    // never set.
    QLabel* frmStatus::*caption;
    const char* captionName;
    const char* captionText;
    QLabel* frmStatus::*value;
    const char* valueName;
    // Rows are 270 twips apart and labels 255 high, so 15 stay free between them; the last row
    // ends at 1540 + 255 = 1795, above the button at 1920.
    int top; // twips
};
const TimeRow kTimeRows[] = {
    {&frmStatus::lblstTimeElapsed, "lblstTimeElapsed", "Time Elapsed:", &frmStatus::lblTimeElapsed,
     "lblTimeElapsed", 1000},
    {&frmStatus::lblstEstTimeRemain, "lblstEstTimeRemain",
     "Estimated Time Remaining:", &frmStatus::lblEstTimeRemain, "lblEstTimeRemain", 1270},
    {&frmStatus::lblstEstTotTime, "lblstEstTotTime", "Estimated Total Time:", &frmStatus::lblEstTotTime,
     "lblEstTotTime", 1540},
};

// The value column ends at 3000 + 2160 = 5160, which leaves the same margin of 240 as the captions
// have at the left.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int top, bool value) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (value) {
        PlaceTwips(label, 3000, top, 2160, 255);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
        PlaceTwips(label, 240, top, 2700, 255);
    }
    return label;
}

// Gives null in an unattended run, so each caller tests the pointer before it touches the main
// window.
forms::frmMain* MainWindow() {
    return BatchMode ? nullptr : forms::Forms().Get<forms::frmMain>();
}

} // namespace

// The bridge and the clock are held by reference: one passed in must outlive the window, because
// even the destructor may still call the bridge.
frmStatus::frmStatus(QWidget* parent, EngineBridge* bridge, nw::Clock* clock)
    : forms::Dialog(parent), ProgressBar(new QProgressBar(this)),
      lblStatus(new QLabel(QStringLiteral("Initializing..."), this)), bridge_(bridge ? *bridge : Bridge()),
      clock_(clock ? *clock : nw::system_clock()) {
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QStringLiteral("Converting..."));
    setFixedSize(nw::Twips(kWidth), nw::Twips(kHeight));

    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    PlaceTwips(ProgressBar, 240, 240, kWidth - 480, 300);

    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    PlaceTwips(lblStatus, 240, 630, kWidth - 480, 255);

    for (const TimeRow& row : kTimeRows) {
        this->*row.caption =
            MakeLabel(this, row.captionName, QString::fromLatin1(row.captionText), row.top, false);
        this->*row.value = MakeLabel(this, row.valueName, QString(), row.top, true);
    }

    cmdCancel = new QPushButton(QStringLiteral("&Stop"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Keeps Enter from pressing Stop, which a Qt dialog would otherwise let an auto-default button
    // do.
    cmdCancel->setAutoDefault(false);
    PlaceTwips(cmdCancel, (kWidth - 1215) / 2, 1920, 1215, 375);
    connect(cmdCancel, &QPushButton::clicked, this, &frmStatus::cmdCancel_Click);

    tmrStatus.setObjectName(QStringLiteral("tmrStatus"));
    tmrStatus.setInterval(kStatusInterval);
    connect(&tmrStatus, &QTimer::timeout, this, &frmStatus::tmrStatus_Timer);
}

// This has to happen in this class's own destructor: once its body ends, virtual calls no longer
// reach the Form_QueryUnload and Form_Unload below.
frmStatus::~frmStatus() {
    // A window released while its run still goes (its opener gave up on it)
    // stops the engine and removes the request.
    if (Loaded()) Unload(forms::UnloadMode::Released);
}

bool frmStatus::SingleFile() const {
    return NumFiles == 1;
}

void frmStatus::SetMainStatus(const QString& text) const {
    if (forms::frmMain* main = MainWindow()) main->SetStatusText(text);
}

void frmStatus::SetMainCaption(const QString& text) const {
    if (forms::frmMain* main = MainWindow()) main->SetCaption(text);
}

// Nothing here shows the labels again, so ticks that come after Stop may still set their texts
// without bringing them back.
void frmStatus::HideTimes() {
    for (QLabel* label : {lblstTimeElapsed, lblstEstTimeRemain, lblstEstTotTime, lblTimeElapsed,
                          lblEstTimeRemain, lblEstTotTime})
        label->hide();
}

// ---- Load ----------------------------------------------------------------------

// The window is not shown yet while it loads: its messages stand over its opener.
void frmStatus::Form_Load() {
    // File indexes start at 1: with a list of size 3, indexes 1 and 2 name a file, while 0 or 3
    // gives an empty name instead of a read outside the list.
    const QString audio = CurrentFileIndex >= 1 && CurrentFileIndex < AudioFiles.size()
                              ? AudioFiles[CurrentFileIndex]
                              : QString();
    setWindowTitle(QStringLiteral("Converting: ") + FileTitleOf(audio));
    if (BatchMode)
        setWindowState(Qt::WindowMinimized);
    else if (forms::frmMain* main = MainWindow())
        savedCaption_ = main->Caption();
    detected_ = DetectedResults{};

    // On this path outcome_ stays NotStarted and the timer never starts; Form_Unload still deletes
    // the request files and sets Rejected.
    if (!bridge_.Available()) {
        const QString text = QStringLiteral("Unable to run converter. Invalid install.");
        if (BatchMode)
            ReportUnattendedFailure(text);
        else
            nw::MsgBox(text, nw::MsgIcon::Stop, nw::MsgButtons::OK, QStringLiteral("Converter"), 98,
                       parentWidget());
        Unload();
        return;
    }
    const std::int32_t started = bridge_.BeginConvert(TempProfile);
    if (started != NW_BRIDGE_OK) {
        const QString text = QStringLiteral("Unable to run converter. Error: ") + QString::number(started);
        if (BatchMode) {
            ReportUnattendedFailure(text);
            Unload();
            return;
        }
        nw::MsgBox(text + QStringLiteral("\nNotewrighter must now close. Please try again."),
                   nw::MsgIcon::Stop, nw::MsgButtons::OK, QStringLiteral("Converter"), 98, parentWidget());
        // Set ahead of Unload, so that whoever reads ProgramClosing after this window has closed
        // finds it true.
        programClosing_ = true;
        Unload();
        // The program closes (the main window still asks about unsaved changes).
        if (forms::frmMain* main = MainWindow()) main->Unload();
        return;
    }

    // Set only once the engine has started, since Stop and the timer both act on this state. The
    // time measurement does not begin here but at the first progress other than 0.
    outcome_ = Outcome::Running;
    firstProgress_ = true;
    if (!BatchMode) {
        SetMainStatus(QStringLiteral("Converting..."));
        SetMainCaption(kProduct + lblStatus->text());
    }
    tmrStatus.start();
}

// ---- Polling ---------------------------------------------------------------------

void frmStatus::tmrStatus_Timer() {
    // UserAbort still polls, because the engine's answer to Stop has yet to be read; after Error
    // or Finished a late tick does nothing.
    if (outcome_ != Outcome::Running && outcome_ != Outcome::UserAbort) return;
    StatusRecord record{};
    const std::int32_t result = bridge_.GetStatus(record);
    if (result == NW_BRIDGE_NOT_RUNNING) {
        // The bridge has no run any more, so no end will ever be read: the
        // engine is gone. Never poll forever.
        ReportEnd(-static_cast<float>(NW_BRIDGE_ENGINE_STOPPED));
        return;
    }
    if (result != NW_BRIDGE_OK) return; // no status yet: try again at the next tick

    // Each record overwrites the last, unchecked: the range and key are tested only when the
    // closed run's results are adopted.
    detected_.lowest = record.lowest_note;
    detected_.highest = record.highest_note;
    if (SingleFile()) {
        detected_.key = record.key_signature;
        detected_.mode = record.mode;
    }
    // Comes before the progress tests, so the record that ends the run delivers its timing too.
    CopyTimingIntoProject(record, SingleFile());

    const float p = record.progress;
    lastReport_ = p;
    // Zero means nothing to show yet: the label keeps "Initializing..." and the start time stays
    // unset.
    if (p == 0) return;
    if (p < 0) {
        ReportEnd(p);
        return;
    }

    const auto now = clock_.now();
    Long elapsed = 0;
    // The first report above 0 sets the start and leaves elapsed at 0, so EstimateTimes gives no
    // estimate on that tick.
    if (firstProgress_) {
        firstProgress_ = false;
        startTime_ = now;
    } else {
        elapsed =
            static_cast<Long>(std::chrono::duration_cast<std::chrono::seconds>(now - startTime_).count());
    }
    // Reaching 100 is not yet the end: the window shows "Closing..." and disables the button, but
    // polling continues until IsRunDone accepts the value.
    if (p >= 100) {
        cmdCancel->setEnabled(false);
        lblStatus->setText(QStringLiteral("Closing..."));
        ProgressBar->setValue(100);
        if (!BatchMode) SetMainCaption(kProduct + QStringLiteral("Closing..."));
        HideTimes();
    } else {
        ProgressBar->setValue(ProgressPercent(p));
        lblStatus->setText(PercentText(p));
        if (!BatchMode) SetMainCaption(kProduct + lblStatus->text());
        lblTimeElapsed->setText(TimeText(elapsed));
    }

    if (!IsRunDone(p)) {
        if (!BatchMode) {
            if (const auto estimate = EstimateTimes(elapsed, p)) {
                lblEstTimeRemain->setText(TimeText(estimate->remaining));
                lblEstTotTime->setText(TimeText(estimate->total));
            }
        }
        return;
    }

    // The outcome must be set before Unload, which reads it. A run that completes although Stop
    // was pressed also counts as Finished, and its results are kept.
    tmrStatus.stop();
    outcome_ = Outcome::Finished;
    if (BatchMode)
        AppendUnattendedLog(BatchLogSuccessLine(QDateTime::currentDateTime(), ProjectFile));
    else
        SetMainStatus(QStringLiteral("Finished"));
    Unload();
}

void frmStatus::ReportEnd(float progress) {
    // No further tick may read the ended run while a message box is open.
    tmrStatus.stop();
    lastReport_ = progress;
    // After Stop, a report of -1 keeps UserAbort, while -3.015 becomes Error, because the engine
    // failed for another reason. The old outcome_ is needed here, so it is replaced only
    // afterwards.
    const bool userStop = outcome_ == Outcome::UserAbort && progress >= -1;
    outcome_ = userStop ? Outcome::UserAbort : Outcome::Error;
    const QString text = EngineErrorText(progress);
    if (BatchMode) {
        ReportUnattendedFailure(text);
    } else if (progress < -1) {
        // Every error but a user stop; Stop has already said "User abort".
        SetMainStatus(QStringLiteral("Error"));
        nw::MsgBox(text, nw::MsgIcon::Stop, nw::MsgButtons::OK, QStringLiteral("Conversion error"),
                   DescribeEngineReport(progress).helpTopic, this);
    }
    Unload();
}

// ---- Stop --------------------------------------------------------------------------

void frmStatus::cmdCancel_Click() {
    // A second press, or Escape after Stop, ends here, so the engine is asked to cancel once.
    if (outcome_ != Outcome::Running) return;
    bridge_.CancelConvert(); // the engine answers with its stop report at a later tick
    outcome_ = Outcome::UserAbort;
    if (!BatchMode) {
        SetMainStatus(QStringLiteral("User abort"));
        // Reads the label before it changes to "Closing...", so the main caption keeps the last
        // progress shown.
        SetMainCaption(kProduct + lblStatus->text());
    }
    lblStatus->setText(QStringLiteral("Closing..."));
    HideTimes();
}

// ---- Unload ---------------------------------------------------------------------------

void frmStatus::Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) {
    switch (mode) {
    case forms::UnloadMode::CloseBox:
    case forms::UnloadMode::Escape:
        // The run stops first; the window closes at the engine's stop report.
        cmdCancel_Click();
        Cancel = true;
        break;
    case forms::UnloadMode::Released:
        // A released window cannot wait for the stop report. After Stop the state is UserAbort and
        // the cancel has already been sent.
        if (outcome_ == Outcome::Running) bridge_.CancelConvert();
        break;
    case forms::UnloadMode::Code:
        break;
    }
}

void frmStatus::Form_Unload(bool&) {
    finished_ = true;
    CloseResult = outcome_ == Outcome::Finished ? QDialog::Accepted : QDialog::Rejected;
    tmrStatus.stop();
    // Both files go whatever the outcome; a file that does not exist only makes remove return
    // false, which is ignored.
    QFile::remove(TempProfile);
    QFile::remove(TempTaps);
    // An unattended run ends here: its range and key are not adopted, and only the timing copied
    // during the ticks stays in the project.
    if (BatchMode) return;
    forms::frmMain* main = MainWindow();
    // NotStarted means the caption was never changed, so there is nothing to put back.
    if (main && outcome_ != Outcome::NotStarted) main->SetCaption(savedCaption_);
    // Only a run that finished leaves its results in the project.
    if (outcome_ == Outcome::Finished) AdoptDetectedResults(detected_, SingleFile());
    // Must follow the adoption above, which may be what sets ProjectChanged.
    if (ProjectChanged && main) main->EnableSave(true);
}
