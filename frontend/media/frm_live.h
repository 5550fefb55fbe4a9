// The live conversion panel: runs the engine on the live audio input through
// the bridge, on the request already written at TempProfile (no audio file),
// polls its status every 56 ms, shows the input level, the current note with
// its fine pitch or the current chord or drum, sets the input threshold,
// changes the instrument the engine plays, and stops the engine as it
// closes. Every way of closing it (its Close button, Escape, the window's
// close box) sends the stop command; the panel closes when the engine has
// stopped, or with a message when the engine is gone.
#pragma once

#include "media/level_meter.h"
#include "media/live_logic.h"
#include "shell/bridge_loader.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class frmMain;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QStatusBar;

namespace media {

// What the panel uses of the main window and the shell's tools.
struct LiveShell {
    std::function<void(const QString&)> SetMainStatus; // the main window's status text
    std::function<void()> CloseMainWindow;             // after a failed start: the program ends
    std::function<void()> OpenRecordingMixer;
};

class frmLive final : public QDialog {
    Q_OBJECT
  public:
    frmLive(Global::EngineBridge& bridge, LiveShell shell, QWidget* parent = nullptr);
    ~frmLive() override;

    QLabel* lblLive;
    LevelMeter* fraLevel;
    QGroupBox* fraNote;
    QLabel* lblNote;
    QSlider* sldNote;
    QLabel* imgDrum;
    QLabel* lblPatch;
    QComboBox* cboPatch;
    QPushButton* cmdThres;
    QPushButton* cmdMixer;
    QPushButton* cmdHelp;
    QPushButton* cmdClose;
    QStatusBar* StatusBar;
    QTimer tmrStatus;
    QTimer tmrClose;

    // The level of the latest poll, and of the last poll that changed the display.
    Long InputLevel = 0;
    Long LastLevel = 0;

    // Lays the panel out for the project and starts the engine. False when the
    // instrument list cannot be read (LoadError() says why): the engine is not
    // started and the request is removed.
    bool Form_Load();
    QString LoadError() const { return loadError_; }

    void Initialize();
    void Deinitialize();
    QString ValToKey(Long Value) const;

    void tmrStatus_Timer();
    void tmrClose_Timer();
    void cmdThres_Click();
    void cboPatch_Click(int index);
    void cmdClose_Click();
    void cmdMixer_Click();
    void cmdHelp_Click();

    // True once the panel has unloaded (run over, failed start or failed load).
    bool Finished() const { return finished_; }
    QString StatusText() const;
    NoteDisplayMode DisplayMode() const { return mode_; }
    int MeterSpan() const { return fraLevel->MeterSpan(); }

  protected:
    // Escape and the close box stop the engine; the panel closes when it has stopped.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void LayOutNoteDisplay();
    bool FillPatchList();
    void ShowNoteView(const NoteView& view);
    void ReportEngineError(float progress);
    void SetStatusText(const QString& text);
    void SetMainStatus(const QString& text) const;
    void Unload();
    void Form_Unload();

    Global::EngineBridge& bridge_;
    LiveShell shell_;
    NoteDisplayMode mode_ = NoteDisplayMode::None;
    NoteDisplaySettings display_;
    QLabel* statusText_;
    bool running_ = false; // the engine was started and its end not yet read
    bool finished_ = false;
    QString loadError_;
};

// Shows the panel modally on the request at TempProfile. A panel that cannot
// load is reported ("Error accessing MIDI File information: ...", "Converter").
void RunLiveWindow(Global::EngineBridge& bridge, const LiveShell& shell, QWidget* owner);

// The panel of the program: the bridge in force, the main window's status
// text and closing, and the shell's recording mixer.
void ShowLiveWindow(frmMain* main);

} // namespace media
