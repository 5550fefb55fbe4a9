/*
 * Runs the decodes behind the decoder windows and reports the outcome through Global::AudioReady.
 * MP3 goes to a separate process watched through a status file, WMA and AAC to a decoder that
 * reports from its own thread, and AIFF to a call that blocks the window. Loading first checks the
 * room for the WAV file, then starts the decode. Success must set AudioReady to -1 before Unload,
 * because Form_Unload and the clean-up it calls read that value to tell a finished decode from a
 * cancelled or failed one.
 */
#include "media/decoders/frm_decoders.h"

#include "core/global_state.h"
#include "media/decoders/decoder_rules.h"
#include "outside/bridge_loader.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include "decoders/aiff_decoder.h"
#include "decoders/decoded_size.h"
#include "nw_tempdir.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <cerrno>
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
    QString line = QString::fromUtf8(f.readLine());
    // Handles both line endings: "DONE\r\n" takes two passes to become "DONE".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Positions are in twips, 1440 to the inch: the label spans 120 to 4575 of a window 4710 wide. The
// parent owns the label and deletes it, as it does the button below.
QLabel* CentredLabel(QWidget* parent, const QString& text, int top) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(nw::TwipsRect(120, top, 4455, 375));
    return label;
}

QPushButton* CancelButton(QWidget* parent, int top) {
    auto* button = new QPushButton("&Cancel", parent);
    // An auto-default button in a QDialog can be pressed by Enter, which would cancel the decode
    // by accident.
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
    // With no mp3towav found, the first folder is still returned, so the caller's own check of the
    // program fails and reports it. front() needs the list to have at least one entry.
    return folders.front() + "/";
}

// ---- DecoderWindow ----------------------------------------------------------

DecoderWindow::DecoderWindow(QWidget* parent)
    : forms::Dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint) {
    // Opened by the conversion and by the project editor while it loads alike.
    StartUpPosition = nw::WindowPlace::CentreOfScreen;
}

bool DecoderWindow::RoomForDecode(std::optional<quint64> needed) {
    // Starts from nothing known, so WriteFailure cannot quote figures from an earlier check.
    room_ = DecodeRoom{};
    if (Global::DecodedWaveFile.isEmpty()) {
        ShowError(this, NoAudioFolderText(Global::SourceAudioFile, Global::AudioDirError), "Decode Error",
                  kHelpDecodeError);
        return false;
    }
    room_.folder = QFileInfo(Global::DecodedWaveFile).absolutePath();
    // The root folder "/" already ends in a slash; others get one, as DecodeRoom::folder requires.
    if (!room_.folder.endsWith('/')) room_.folder += '/';
    // If the free space cannot be read, it stays unset and the decode is not refused for lack of
    // room.
    if (const auto free = nw::platform::free_space(room_.folder.toStdString())) room_.free = *free;
    room_.needed = needed;
    // A WAV file left by an earlier decode is replaced: its bytes are room too.
    if (room_.free) {
        const QFileInfo earlier(Global::DecodedWaveFile);
        if (earlier.isFile()) *room_.free += static_cast<quint64>(earlier.size());
    }
    // Refuses only when both sizes are known and the need is greater; an exact fit passes. With 40
    // MB free, an earlier WAV file of 20 MB and 50 MB needed, the room counts as 60 MB and the
    // decode goes ahead.
    if (room_.free && room_.needed && *room_.needed > *room_.free) {
        ShowError(this, NoRoomText(Global::SourceAudioFile, room_), "Decode Error", kHelpDecodeError);
        return false;
    }
    return true;
}

QString DecoderWindow::WriteFailure(const QString& decoderText, int error) const {
    return WriteFailureText(decoderText, room_, error);
}

// finished_ is set first, so that decoder reports still queued in the event loop are ignored from
// here on. The unnamed parameter is left alone: this step never refuses the unload.
void DecoderWindow::Form_Unload(bool&) {
    finished_ = true;
    StopDecoding();
    CloseResult = Global::AudioReady == -1 ? QDialog::Accepted : QDialog::Rejected;
}

// ---- frmMP3 -----------------------------------------------------------------

frmMP3::frmMP3(QWidget* parent, const QString& decoderProgram)
    : DecoderWindow(parent), decoderProgram_(decoderProgram) {
    setObjectName("frmMP3");
    setWindowTitle("MP3 Decoder");
    setFixedSize(QSize(nw::Twips(4710), nw::Twips(1545)));
    lblStatus = CentredLabel(this, "Analyzing MP3 file... Please Wait", 240);
    cmdCancel = CancelButton(this, 840);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMP3::cmdCancel_Click);
    tmrStatus.setInterval(500);
    connect(&tmrStatus, &QTimer::timeout, this, &frmMP3::tmrStatus_Timer);
}

frmMP3::~frmMP3() {
    // Unloading has to happen here, while this class is still whole: once the base destructor
    // runs, a virtual call no longer reaches this StopDecoding, and the process and status file
    // would be left behind.
    if (Loaded()) Unload(forms::UnloadMode::Released);
}

void frmMP3::Form_Load() {
    Global::AudioReady = 0;
    statusFile_ = Global::TempDir + "~stat.txt";
    // A status file left by an earlier decode must not pass for this one's.
    QFile::remove(statusFile_);
    // The room check comes before the start, so a refused decode never launches the program. Its
    // message has already been shown when it returns false.
    if (!RoomForDecode(nw::decoders::stream_wav_bytes(Global::SourceAudioFile.toStdString()))) {
        Unload();
        return;
    }
    const QString program = decoderProgram_.isEmpty() ? HelperProgramFolder() + "mp3towav" : decoderProgram_;
    nw::platform::StartResult started;
    // A missing program is turned into a failed start with ENOENT, so both cases share the message
    // below.
    if (QFileInfo(program).isFile()) {
        started = nw::platform::start_detached(program.toStdString(), {Global::SourceAudioFile.toStdString(),
                                                                       Global::DecodedWaveFile.toStdString(),
                                                                       statusFile_.toStdString()});
    } else {
        started.error = ENOENT;
    }
    if (!started.ok()) {
        ShowError(this, "Unable to run decoder.", "Converter", kHelpDecoderStart);
        Unload();
        return;
    }
    // Kept so that the timer can notice a decoder that ended silently and StopDecoding can end one
    // still running.
    decoder_ = started.process;
    tmrStatus.start();
}

void frmMP3::cmdCancel_Click() {
    // Unloading is all a cancel needs: AudioReady is still 0, so StopDecoding ends the process and
    // removes the WAV file, and the result is Rejected.
    Unload();
}

// Each tick, every 500 ms, reads the first line of the status file afresh. An unreadable or empty
// file reads as Running, which leads on to the check that the process is still alive.
void frmMP3::tmrStatus_Timer() {
    const DecoderStatus status = ReadDecoderStatusLine(FirstLineOf(statusFile_));
    switch (status.state) {
    case DecoderStatus::Done:
        // Must precede Unload: with any other value StopDecoding would delete the WAV file just
        // completed.
        Global::AudioReady = -1;
        Unload();
        return;
    case DecoderStatus::Failed: {
        // Stopped before the message is shown, so that a tick arriving while it is open cannot
        // report the same failure again.
        tmrStatus.stop();
        // The decoder names no reason for a WAV file it could not write: the
        // folder and its room are what the user can act on.
        const bool notWritten = status.errorText.contains("Cannot write the WAV file") ||
                                status.errorText.contains("Cannot create the WAV file");
        ShowError(this, notWritten ? WriteFailure(status.errorText, 0) : status.errorText, "Decode Error",
                  kHelpDecodeError);
        Unload();
        return;
    }
    case DecoderStatus::Running:
        CheckDecoderProcess();
        return;
    }
}

// A decoder that has ended without its final word has failed. Its last line is read
// once more, since it may have finished between the read and the check.
void frmMP3::CheckDecoderProcess() {
    if (decoder_.running()) return;
    // A final word found here is left to the next tick: the timer is still running, and
    // tmrStatus_Timer then handles Done or Failed in the usual way.
    if (ReadDecoderStatusLine(FirstLineOf(statusFile_)).state != DecoderStatus::Running) return;
    tmrStatus.stop();
    ShowError(this, "Unable to run decoder: Decoder failure.", "Converter", kHelpDecoderStart);
    Unload();
}

// Reached through Form_Unload on success, failure and cancel alike. AudioReady decides whether the
// WAV file is kept; the status file goes in each case.
void frmMP3::StopDecoding() {
    tmrStatus.stop();
    if (Global::AudioReady != -1) {
        // A cancelled or failed decode is ended, and what it wrote is removed.
        if (decoder_.running()) {
            ::kill(decoder_.pid(), SIGTERM);
            // The decoder gets up to about a second to end, checked every 5 ms, so that it is
            // normally gone before its output is removed. The window's thread is blocked
            // meanwhile, and after the second the removal goes ahead regardless.
            QElapsedTimer waited;
            waited.start();
            while (decoder_.running() && waited.elapsed() < 1000)
                QThread::msleep(5);
        }
        QFile::remove(Global::DecodedWaveFile);
    }
    QFile::remove(statusFile_);
}

// ---- WMA and AAC ------------------------------------------------------------

StreamDecoderWindow::StreamDecoderWindow(QWidget* parent, const QString& caption, const QString& format,
                                         Decoding decoding)
    : DecoderWindow(parent), decoding_(decoding) {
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

StreamDecoderWindow::~StreamDecoderWindow() {
    // Done at this level because decoder_ and the StopDecoding override still exist here; the base
    // destructor could reach neither.
    if (Loaded()) Unload(forms::UnloadMode::Released);
}

// May be called repeatedly, as frmWMA's timer does. The decoder is created and wired up on the
// first real start, and later calls only start the same object again. Every call sets AudioReady
// back to 0, so none may follow a completed decode.
void StreamDecoderWindow::StartDecoder() {
    Global::AudioReady = 0;
    ++StartCount;
    // StartCount has already gone up, so the starts can be counted even when no decoder is run.
    if (decoding_ == Decoding::ByHand) return;
    if (!decoder_) {
        decoder_ = std::make_unique<nw::decoders::StreamDecoder>();
        decoder_->set_input_file(Global::SourceAudioFile.toStdString());
        decoder_->set_output_file(Global::DecodedWaveFile.toStdString());
        // The decoder reports from its own thread; the window handles the reports on its own.
        decoder_->set_progress_handler([this](double percent) {
            QMetaObject::invokeMethod(
                this, [this, percent] { Decoder_Progress(percent); }, Qt::QueuedConnection);
        });
        decoder_->set_error_handler([this](int code) {
            QMetaObject::invokeMethod(
                this, [this, code] { Decoder_Error(code); }, Qt::QueuedConnection);
        });
    }
    decoder_->start();
}

void StreamDecoderWindow::cmdCancel_Click() {
    Unload();
}

void StreamDecoderWindow::Decoder_Progress(double percent) {
    // Reports queued before the unload can still arrive after it. Values outside 0 to 100 are
    // dropped before OnUsableProgress, so they do not count as a sign of life from the decoder.
    if (Finished() || percent < 0 || percent > 100) return;
    // Comes before the test for 100: it stops frmWMA's restart timer, whose next tick would
    // otherwise set AudioReady back to 0.
    OnUsableProgress();
    // The bar cuts the fraction off while the label rounds: 38.7 sets the bar to 38 and the text
    // to "39% completed".
    ProgressBar->setValue(static_cast<int>(percent));
    lblStatus->setText(ProgressText(percent));
    // Only exactly 100 completes the decode; 99.6 shows "100% completed" but the window goes on
    // waiting.
    if (percent == 100) {
        Global::AudioReady = -1;
        Unload();
    }
}

void StreamDecoderWindow::Decoder_Error(int code) {
    if (Finished()) return;
    // A write failure gets the folder, its room and the system's reason added. decoder_ is null
    // when events are delivered by hand, and 0 then stands for an unknown reason.
    const QString text = code == nw::decoders::kStreamErrorWrite
                             ? WriteFailure(ErrorText(code), decoder_ ? decoder_->write_error() : 0)
                             : ErrorText(code);
    ShowError(this, text, "Decode Error", 0);
    Unload();
}

void StreamDecoderWindow::StopDecoding() {
    // Stopping also removes an unfinished WAV file; reports still queued are ignored.
    if (decoder_) decoder_->stop();
}

frmWMA::frmWMA(QWidget* parent, Decoding decoding)
    : StreamDecoderWindow(parent, "WMA Decoder", "WMA", decoding) {
    setObjectName("frmWMA");
    tmrWMA.setInterval(250);
    connect(&tmrWMA, &QTimer::timeout, this, &frmWMA::tmrWMA_Timer);
}

void frmWMA::Form_Load() {
    if (!RoomForDecode(nw::decoders::stream_wav_bytes(Global::SourceAudioFile.toStdString()))) {
        Unload();
        return;
    }
    // The first start follows at once and the timer repeats it about every 250 ms until usable
    // progress arrives. If that comes after 600 ms, starts were made at about 0, 250 and 500 ms
    // and StartCount is 3.
    tmrWMA.start();
    StartDecoder();
}

// Until the decoder has said anything, it is started again.
void frmWMA::tmrWMA_Timer() {
    StartDecoder();
}

void frmWMA::OnUsableProgress() {
    // Called for every usable report, not just the first; stopping a stopped timer does nothing.
    tmrWMA.stop();
}

QString frmWMA::ErrorText(int code) const {
    return WmaErrorText(code);
}

frmAAC::frmAAC(QWidget* parent, Decoding decoding)
    : StreamDecoderWindow(parent, "AAC Decoder", "AAC", decoding) {
    setObjectName("frmAAC");
}

void frmAAC::Form_Load() {
    if (!RoomForDecode(nw::decoders::stream_wav_bytes(Global::SourceAudioFile.toStdString()))) {
        Unload();
        return;
    }
    // Started once only: unlike frmWMA, this window has no restart timer and keeps the empty
    // OnUsableProgress.
    StartDecoder();
}

QString frmAAC::ErrorText(int code) const {
    return AacErrorText(code);
}

// ---- frmAIFF ----------------------------------------------------------------

frmAIFF::frmAIFF(QWidget* parent) : DecoderWindow(parent) {
    setObjectName("frmAIFF");
    setWindowTitle("AIFF Decoder");
    // CustomizeWindowHint drops the default title bar buttons, and no close button is asked for,
    // since this decode cannot be cancelled.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint);
    setFixedSize(QSize(nw::Twips(4710), nw::Twips(1065)));
    lblStatus = CentredLabel(this, "Analyzing AIFF file... Please Wait", 240);
    tmrStatus.setInterval(1);
    // Single shot, so each further wait for the first paint has to start the timer again
    // explicitly.
    tmrStatus.setSingleShot(true);
    connect(&tmrStatus, &QTimer::timeout, this, &frmAIFF::tmrStatus_Timer);
}

void frmAIFF::Form_Load() {
    Global::AudioReady = 0;
    if (!RoomForDecode(nw::decoders::aiff_wav_bytes(Global::SourceAudioFile.toStdString()))) {
        Unload();
        return;
    }
    // The decode runs from the timer so that the window is on screen before it blocks.
    tmrStatus.start();
}

void frmAIFF::paintEvent(QPaintEvent* event) {
    DecoderWindow::paintEvent(event);
    painted_ = true;
}

void frmAIFF::tmrStatus_Timer() {
    tmrStatus.stop();
    // A window on screen waits for its first paint (a window's first expose
    // comes after it is shown), for a quarter of a second at most; a window
    // loaded hidden decodes at once.
    constexpr int kMostPaintWaits = 250;
    // The order of the tests matters: a wait is counted only while the window is visible and
    // unpainted. 250 waits of 1 ms make the quarter of a second, after which the decode runs even
    // without a paint.
    if (isVisible() && !painted_ && paintWaits_++ < kMostPaintWaits) {
        tmrStatus.start();
        return;
    }
    int writeError = 0;
    // Blocks this thread until the decode is over, so the window neither repaints nor handles
    // input meanwhile. Zero means a complete WAV file.
    const int result = nw::decoders::decode_aiff(Global::SourceAudioFile.toStdString(),
                                                 Global::DecodedWaveFile.toStdString(), &writeError);
    if (result == 0) {
        Global::AudioReady = -1;
    } else if (result == nw::decoders::kAiffCannotCreateWave) {
        ShowError(this, WriteFailure(AiffErrorText(result), writeError), "Decode Error", 0);
    } else {
        ShowError(this, AiffErrorText(result), "Decode Error", 0);
    }
    Unload();
}

void frmAIFF::Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) {
    // Only these two ways of closing are refused; other unload modes pass through.
    if (mode == forms::UnloadMode::CloseBox || mode == forms::UnloadMode::Escape) Cancel = true;
}

} // namespace media
