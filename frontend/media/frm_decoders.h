// The four decoder windows. Each decodes SourceAudioFile into DecodedWaveFile as it
// loads, sets AudioReady to -1 only when the WAV file is complete, tells the user of a
// failure itself and closes itself. A window that fails while it loads is finished
// before it is shown: DecodeWithWindow() then does not show it at all.
#pragma once

#include "decoders/stream_decoder.h"
#include "nw_process.h"

#include <QDialog>
#include <QTimer>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace media {

// The decoder contract for callers: with SourceAudioFile and DecodedWaveFile set,
// shows a fresh decoder window chosen by the file's extension, modally, and returns
// AudioReady (-1 decoded, 0 failed or cancelled; the user has been told).
int DecodeWithWindow(QWidget* owner = nullptr);

// The folder of the decoder program mp3towav, which is installed beside the bridge.
QString HelperProgramFolder();

class DecoderWindow : public QDialog {
    Q_OBJECT
public:
    // True once the window has closed itself (possibly while loading).
    bool Finished() const { return finished_; }

protected:
    explicit DecoderWindow(QWidget* parent);
    // Ends the window; its result is Accepted when AudioReady is set.
    void CloseWindow();
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    // Runs once as the window closes, whatever the cause.
    virtual void Form_Unload() {}

private:
    bool finished_ = false;
};

class frmMP3 final : public DecoderWindow {
    Q_OBJECT
public:
    // The decoder program; tests put a scripted stand-in here.
    static QString DecoderProgram;

    explicit frmMP3(QWidget* parent = nullptr);
    ~frmMP3() override;

    QLabel* lblStatus;
    QPushButton* cmdCancel;
    QTimer tmrStatus;

    void cmdCancel_Click();
    void tmrStatus_Timer();
    QString StatusFile() const { return statusFile_; }

protected:
    void Form_Unload() override;

private:
    void Form_Load();
    void CheckDecoderProcess();

    QString statusFile_;
    nw::platform::DetachedProcess decoder_;
};

// The WMA and AAC windows share a layout and a decoder; they differ in their texts,
// in WMA's restart timer and in the messages of error codes.
class StreamDecoderWindow : public DecoderWindow {
    Q_OBJECT
public:
    ~StreamDecoderWindow() override;

    // Tests drive the decoder's events by hand: with this off no decoder runs, and
    // StartCount counts the starts the window asked for.
    static bool RunDecoders;
    int StartCount = 0;

    QLabel* lblStatus1;
    QProgressBar* ProgressBar;
    QLabel* lblStatus;
    QPushButton* cmdCancel;

    void cmdCancel_Click();
    // The decoder's events, delivered on the window's thread.
    void Decoder_Progress(double percent);
    void Decoder_Error(int code);

protected:
    StreamDecoderWindow(QWidget* parent, const QString& caption, const QString& format);
    void StartDecoder();
    void Form_Unload() override;
    virtual QString ErrorText(int code) const = 0;
    virtual void OnUsableProgress() {}

private:
    std::unique_ptr<nw::decoders::StreamDecoder> decoder_;
};

class frmWMA final : public StreamDecoderWindow {
    Q_OBJECT
public:
    explicit frmWMA(QWidget* parent = nullptr);

    QTimer tmrWMA;

    void tmrWMA_Timer();

protected:
    QString ErrorText(int code) const override;
    void OnUsableProgress() override;
};

class frmAAC final : public StreamDecoderWindow {
    Q_OBJECT
public:
    explicit frmAAC(QWidget* parent = nullptr);

protected:
    QString ErrorText(int code) const override;
};

class frmAIFF final : public DecoderWindow {
    Q_OBJECT
public:
    explicit frmAIFF(QWidget* parent = nullptr);

    QLabel* lblStatus;
    QTimer tmrStatus;

    void tmrStatus_Timer();

protected:
    // The decode cannot be cancelled: the window ignores Escape and its close box.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;
};

} // namespace media
