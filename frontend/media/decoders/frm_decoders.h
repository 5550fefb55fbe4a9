// The four decoder windows. Each decodes SourceAudioFile into DecodedWaveFile once
// it has loaded, sets AudioReady to -1 only when the WAV file is complete, tells the
// user of a failure itself and unloads itself. A window that fails while it loads
// unloads before it is shown, and its opener shows nothing.
#pragma once

#include "decoders/stream_decoder.h"
#include "forms/media_windows.h"
#include "media/decoders/decoder_rules.h"
#include "nw_process.h"

#include <QTimer>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace media {

// The folder of the decoder program mp3towav, which is installed beside the bridge.
QString HelperProgramFolder();

class DecoderWindow : public forms::Dialog {
    Q_OBJECT
  public:
    // True once the window has unloaded (possibly while loading).
    bool Finished() const { return finished_; }

  protected:
    explicit DecoderWindow(QWidget* parent);
    // Checks, before a decode starts, that DecodedWaveFile has a folder and
    // room there for `needed` bytes (when known); shows why not and returns
    // false when it has not. Keeps what it found for WriteFailure.
    bool RoomForDecode(std::optional<quint64> needed);
    // A decoder's message about a WAV file it could not write, with the folder,
    // the system's reason (`error`, 0 when unknown) and the room found before.
    QString WriteFailure(const QString& decoderText, int error) const;
    // Stops what the decode left running; the window's result is Accepted when
    // AudioReady is set.
    void Form_Unload(bool& Cancel) override;
    // Runs once as the window unloads, whatever the cause.
    virtual void StopDecoding() {}

  private:
    bool finished_ = false;
    DecodeRoom room_;
};

class frmMP3 final : public DecoderWindow, public forms::frmMP3 {
    Q_OBJECT
  public:
    // `decoderProgram` replaces the installed mp3towav (tests give a scripted one).
    explicit frmMP3(QWidget* parent = nullptr, const QString& decoderProgram = QString());
    ~frmMP3() override;

    QLabel* lblStatus;
    QPushButton* cmdCancel;
    QTimer tmrStatus;

    void cmdCancel_Click();
    void tmrStatus_Timer();
    QString StatusFile() const { return statusFile_; }

  protected:
    void Form_Load() override;
    void StopDecoding() override;

  private:
    void CheckDecoderProcess();

    QString decoderProgram_;
    QString statusFile_;
    nw::platform::DetachedProcess decoder_;
};

// The WMA and AAC windows share a layout and a decoder; they differ in their texts,
// in WMA's restart timer and in the messages of error codes.
class StreamDecoderWindow : public DecoderWindow {
    Q_OBJECT
  public:
    ~StreamDecoderWindow() override;

    // The starts of the decoder the window asked for.
    int StartCount = 0;

    QLabel* lblStatus1;
    QProgressBar* ProgressBar;
    QLabel* lblStatus;
    QPushButton* cmdCancel;

    void cmdCancel_Click();
    // The decoder's events, delivered on the window's thread.
    void Decoder_Progress(double percent);
    void Decoder_Error(int code);

    // How the window's decoder runs: for real, or not at all while a test
    // delivers the decoder's events by hand.
    enum class Decoding { Real, ByHand };

  protected:
    StreamDecoderWindow(QWidget* parent, const QString& caption, const QString& format, Decoding decoding);
    void StartDecoder();
    void StopDecoding() override;
    virtual QString ErrorText(int code) const = 0;
    virtual void OnUsableProgress() {}

  private:
    Decoding decoding_;
    std::unique_ptr<nw::decoders::StreamDecoder> decoder_;
};

class frmWMA final : public StreamDecoderWindow, public forms::frmWMA {
    Q_OBJECT
  public:
    explicit frmWMA(QWidget* parent = nullptr, Decoding decoding = Decoding::Real);

    QTimer tmrWMA;

    void tmrWMA_Timer();

  protected:
    void Form_Load() override;
    QString ErrorText(int code) const override;
    void OnUsableProgress() override;
};

class frmAAC final : public StreamDecoderWindow, public forms::frmAAC {
    Q_OBJECT
  public:
    explicit frmAAC(QWidget* parent = nullptr, Decoding decoding = Decoding::Real);

  protected:
    void Form_Load() override;
    QString ErrorText(int code) const override;
};

class frmAIFF final : public DecoderWindow, public forms::frmAIFF {
    Q_OBJECT
  public:
    explicit frmAIFF(QWidget* parent = nullptr);

    QLabel* lblStatus;
    QTimer tmrStatus;

    void tmrStatus_Timer();
    // True once the window has been painted.
    bool Painted() const { return painted_; }

  protected:
    void Form_Load() override;
    // The decode cannot be cancelled: the window ignores Escape and its close box.
    void Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) override;
    // The decode blocks the window: it starts once the window has been painted.
    void paintEvent(QPaintEvent* event) override;

  private:
    bool painted_ = false;
    int paintWaits_ = 0;
};

} // namespace media
