/*
 * Decodes the source audio file into a WAV file behind a modal window and leaves the outcome in
 * Global::AudioReady: -1 when done, otherwise 0. MP3 runs as a separate process polled through a
 * status file, WMA and AAC use a stream decoder that reports from its own thread, and AIFF blocks
 * the window's own thread. Each ends in CloseWindow, which runs Form_Unload once and takes the
 * dialog result from AudioReady. A success must therefore set AudioReady before CloseWindow, since
 * the MP3 cleanup deletes the WAV file otherwise.
 */
#include "media/frm_decoders.h"

#include "media/decoder_rules.h"
#include "shell/bridge_loader.h"
#include "core/global_state.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include "decoders/aiff_decoder.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <csignal>

namespace media {
namespace {

constexpr int kHelpDecoderStart = 169;
constexpr int kHelpDecodeError = 170;

void ShowError(QWidget* owner, const QString& text, const QString& title, int helpContext) {
    nw::MsgBox(text, nw::MsgIcon::Stop, nw::MsgButtons::OK, title, helpContext, owner);
}

// "" while the file cannot be read (the decoder has not written it yet).
QString FirstLineOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // A line without a line ending yet is returned as it stands; LF and CRLF endings are both
    // stripped.
    QString line = QString::fromUtf8(f.readLine());
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return line;
}

QLabel* CentredLabel(QWidget* parent, const QString& text, int top) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(nw::TwipsRect(120, top, 4455, 375));
    return label;
}

QPushButton* CancelButton(QWidget* parent, int top) {
    auto* button = new QPushButton("&Cancel", parent);
    // Push buttons in a QDialog are auto-default, so Enter could otherwise cancel the decode.
    button->setAutoDefault(false);
    button->setGeometry(nw::TwipsRect(1740, top, 1215, 375));
    return button;
}

} // namespace

QString HelperProgramFolder() {
    // The decoder program is installed with the engine, beside the bridge.
    const QStringList folders = Global::BridgeFolders(QCoreApplication::applicationDirPath());
    for (const QString& folder : folders)
        if (QFileInfo::exists(folder + "/mp3towav")) return folder + "/";
    // If no folder holds the program, the first one is returned all the same; frmMP3 then finds no
    // file there and reports that the decoder cannot run. The list must have at least one entry.
    return folders.front() + "/";
}

int DecodeWithWindow(QWidget* owner) {
    Global::AudioReady = 0;
    std::unique_ptr<DecoderWindow> window;
    switch (DecoderForFile(Global::SourceAudioFile)) {
    case DecoderKind::MP3: window = std::make_unique<frmMP3>(owner); break;
    case DecoderKind::WMA: window = std::make_unique<frmWMA>(owner); break;
    case DecoderKind::AAC: window = std::make_unique<frmAAC>(owner); break;
    case DecoderKind::AIFF: window = std::make_unique<frmAIFF>(owner); break;
    }
    // The constructor may already have ended the decode, as frmMP3 does when its program is
    // missing. Shown then, the dialog would stay up after Escape, because CloseWindow returns at
    // once when finished.
    if (!window->Finished()) nw::ModalWindows().ShowModal(*window);
    return Global::AudioReady;
}

// ---- DecoderWindow ----------------------------------------------------------

DecoderWindow::DecoderWindow(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
}

void DecoderWindow::CloseWindow() {
    // Cancel, success, failure, the close box and the destructors all lead here. The flag is set
    // before the cleanup, so a second or nested call does nothing.
    if (finished_) return;
    finished_ = true;
    Form_Unload();
    done(Global::AudioReady == -1 ? QDialog::Accepted : QDialog::Rejected);
}

// QDialog turns Escape into reject(), so it gets the same cleanup as the Cancel button.
void DecoderWindow::reject() { CloseWindow(); }

void DecoderWindow::closeEvent(QCloseEvent* event) {
    CloseWindow();
    event->accept();
}

// ---- frmMP3 -----------------------------------------------------------------

QString frmMP3::DecoderProgram;

frmMP3::frmMP3(QWidget* parent) : DecoderWindow(parent) {
    setObjectName("frmMP3");
    setWindowTitle("MP3 Decoder");
    setFixedSize(QSize(nw::Twips(4710), nw::Twips(1545)));
    lblStatus = CentredLabel(this, "Analyzing MP3 file... Please Wait", 240);
    cmdCancel = CancelButton(this, 840);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMP3::cmdCancel_Click);
    tmrStatus.setInterval(500);
    connect(&tmrStatus, &QTimer::timeout, this, &frmMP3::tmrStatus_Timer);
    // Comes last because it may report an error and close the window at once, or start the timer
    // connected above.
    Form_Load();
}

// Called here and not left to the base destructor: by then the call to Form_Unload would no longer
// reach this class, and its timer and process members would be gone.
frmMP3::~frmMP3() { CloseWindow(); }

void frmMP3::Form_Load() {
    Global::AudioReady = 0;
    statusFile_ = Global::TempDir + "~stat.txt";
    // A status file left by an earlier decode must not pass for this one's.
    QFile::remove(statusFile_);
    const QString program = DecoderProgram.isEmpty() ? HelperProgramFolder() + "mp3towav" : DecoderProgram;
    nw::platform::StartResult started;
    if (QFileInfo(program).isFile()) {
        // The decoder gets three separate arguments in this order: source, output, status file.
        // Blanks in a path need no quoting.
        started = nw::platform::start_detached(
            program.toStdString(), {Global::SourceAudioFile.toStdString(), Global::DecodedWaveFile.toStdString(),
                                    statusFile_.toStdString()});
    } else {
        // A missing program is given an error code too, so the check below reports it like a
        // failed start.
        started.error = ENOENT;
    }
    if (!started.ok()) {
        ShowError(this, "Unable to run decoder.", "Converter", kHelpDecoderStart);
        CloseWindow();
        return;
    }
    decoder_ = started.process;
    tmrStatus.start();
}

void frmMP3::cmdCancel_Click() { CloseWindow(); }

void frmMP3::tmrStatus_Timer() {
    const DecoderStatus status = ReadDecoderStatusLine(FirstLineOf(statusFile_));
    switch (status.state) {
    case DecoderStatus::Done:
        // Must come before CloseWindow: Form_Unload removes the WAV file unless this is -1.
        Global::AudioReady = -1;
        CloseWindow();
        return;
    case DecoderStatus::Failed:
        // Stopped before the message, because events can be handled while it is up and another
        // tick would report the same failure again.
        tmrStatus.stop();
        ShowError(this, status.errorText, "Decode Error", kHelpDecodeError);
        CloseWindow();
        return;
    case DecoderStatus::Running:
        CheckDecoderProcess();
        return;
    }
}

// A decoder that has ended without its final word has failed. Its last line is read
// once more, since it may have finished between the read and the check.
void frmMP3::CheckDecoderProcess() {
    if (decoder_.running()) return;
    // A final word found here is not handled at once: the timer is still running, and its next
    // tick reads the line again and acts on it.
    if (ReadDecoderStatusLine(FirstLineOf(statusFile_)).state != DecoderStatus::Running) return;
    tmrStatus.stop();
    ShowError(this, "Unable to run decoder: Decoder failure.", "Converter", kHelpDecoderStart);
    CloseWindow();
}

void frmMP3::Form_Unload() {
    tmrStatus.stop();
    if (Global::AudioReady != -1) {
        // A cancelled or failed decode is ended, and what it wrote is removed.
        if (decoder_.running()) {
            ::kill(decoder_.pid(), SIGTERM);
            // Waits up to one second in steps of 5 ms, so that the process can stop writing before
            // its output is removed. After that the removal goes ahead even if it is still
            // running.
            QElapsedTimer waited;
            waited.start();
            while (decoder_.running() && waited.elapsed() < 1000) QThread::msleep(5);
        }
        QFile::remove(Global::DecodedWaveFile);
    }
    // Removed after a success as well, so no old status is left for the next decode.
    QFile::remove(statusFile_);
}

// ---- WMA and AAC ------------------------------------------------------------

StreamDecoderWindow::StreamDecoderWindow(QWidget* parent, const QString& caption, const QString& format)
    : DecoderWindow(parent) {
    setWindowTitle(caption);
    setFixedSize(QSize(nw::Twips(4710), nw::Twips(2250)));
    lblStatus1 = CentredLabel(this, "Analyzing " + format + " file... Please Wait", 120);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(nw::TwipsRect(240, 600, 4215, 255));
    lblStatus = CentredLabel(this, "Initializing...", 960);
    cmdCancel = CancelButton(this, 1440);
    connect(cmdCancel, &QPushButton::clicked, this, &StreamDecoderWindow::cmdCancel_Click);
}

StreamDecoderWindow::~StreamDecoderWindow() { CloseWindow(); }

// When false, StartDecoder still resets AudioReady and counts the start but runs no decoder, so
// reports can be made by calling Decoder_Progress and Decoder_Error directly.
bool StreamDecoderWindow::RunDecoders = true;

void StreamDecoderWindow::StartDecoder() {
    Global::AudioReady = 0;
    ++StartCount;
    if (!RunDecoders) return;
    // Made on the first start only. Later starts, such as those from the WMA timer, reuse the same
    // decoder with its paths and handlers.
    if (!decoder_) {
        decoder_ = std::make_unique<nw::decoders::StreamDecoder>();
        decoder_->set_input_file(Global::SourceAudioFile.toStdString());
        decoder_->set_output_file(Global::DecodedWaveFile.toStdString());
        // The decoder reports from its own thread; the window handles the reports on its own.
        decoder_->set_progress_handler([this](double percent) {
            // The window is the context of the queued call, so Qt drops a report that is still
            // waiting when the window is destroyed. The percentage is copied because the handler
            // has returned by the time it is used.
            QMetaObject::invokeMethod(this, [this, percent] { Decoder_Progress(percent); }, Qt::QueuedConnection);
        });
        decoder_->set_error_handler([this](int code) {
            QMetaObject::invokeMethod(this, [this, code] { Decoder_Error(code); }, Qt::QueuedConnection);
        });
    }
    decoder_->start();
}

void StreamDecoderWindow::cmdCancel_Click() { CloseWindow(); }

void StreamDecoderWindow::Decoder_Progress(double percent) {
    // A value out of range does not reach OnUsableProgress either, so it does not stop the WMA
    // restarts. Reports queued before the window closed end here too.
    if (Finished() || percent < 0 || percent > 100) return;
    OnUsableProgress();
    // The bar drops the fraction while the caption rounds: 37.5 sets the bar to 37 and reads "38%
    // completed".
    ProgressBar->setValue(static_cast<int>(percent));
    lblStatus->setText(ProgressText(percent));
    // Only exactly 100 ends the decode; 99.6 already reads "100% completed" but leaves the window
    // open.
    if (percent == 100) {
        Global::AudioReady = -1;
        CloseWindow();
    }
}

void StreamDecoderWindow::Decoder_Error(int code) {
    if (Finished()) return;
    ShowError(this, ErrorText(code), "Decode Error", 0);
    // AudioReady is still 0 from StartDecoder, so the dialog ends as rejected.
    CloseWindow();
}

void StreamDecoderWindow::Form_Unload() {
    // Stopping also removes an unfinished WAV file; reports still queued are ignored.
    if (decoder_) decoder_->stop();
}

frmWMA::frmWMA(QWidget* parent) : StreamDecoderWindow(parent, "WMA Decoder", "WMA") {
    setObjectName("frmWMA");
    tmrWMA.setInterval(250);
    connect(&tmrWMA, &QTimer::timeout, this, &frmWMA::tmrWMA_Timer);
    tmrWMA.start();
    StartDecoder();
}

// Until the decoder has said anything, it is started again.
void frmWMA::tmrWMA_Timer() { StartDecoder(); }

// The first report in range, even 0, shows that the decoder is working, and another start would
// only disturb it.
void frmWMA::OnUsableProgress() { tmrWMA.stop(); }

QString frmWMA::ErrorText(int code) const { return WmaErrorText(code); }

frmAAC::frmAAC(QWidget* parent) : StreamDecoderWindow(parent, "AAC Decoder", "AAC") {
    setObjectName("frmAAC");
    StartDecoder();
}

QString frmAAC::ErrorText(int code) const { return AacErrorText(code); }

// ---- frmAIFF ----------------------------------------------------------------

frmAIFF::frmAIFF(QWidget* parent) : DecoderWindow(parent) {
    setObjectName("frmAIFF");
    setWindowTitle("AIFF Decoder");
    // Replaces the flags set by the base class and leaves out the close button, since this decode
    // cannot be cancelled.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(QSize(nw::Twips(4710), nw::Twips(1065)));
    lblStatus = CentredLabel(this, "Analyzing AIFF file... Please Wait", 240);
    Global::AudioReady = 0;
    // The decode runs from the timer so that the window is on screen before it blocks.
    tmrStatus.setInterval(1);
    // One shot, because the decode must run only once.
    tmrStatus.setSingleShot(true);
    connect(&tmrStatus, &QTimer::timeout, this, &frmAIFF::tmrStatus_Timer);
    tmrStatus.start();
}

void frmAIFF::tmrStatus_Timer() {
    tmrStatus.stop();
    // Runs on the window's own thread, so no click, key or repaint is handled until it returns.
    const int result =
        nw::decoders::decode_aiff(Global::SourceAudioFile.toStdString(), Global::DecodedWaveFile.toStdString());
    if (result == 0) {
        Global::AudioReady = -1;
    } else {
        // The text turns the sign of the code: -99 becomes "Error 99: Not a valid AIFF file."
        ShowError(this, AiffErrorText(result), "Decode Error", 0);
    }
    CloseWindow();
}

void frmAIFF::closeEvent(QCloseEvent* event) {
    // The base class would take a close as a cancel. Here it is refused until CloseWindow has
    // marked the window as finished.
    if (Finished()) event->accept();
    else event->ignore();
}

} // namespace media
