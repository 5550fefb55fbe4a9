// The live conversion panel: runs the engine on the live audio input through
// the bridge, on the request already written at TempProfile (no audio file),
// polls its status every 56 ms, shows the input level, the current note with
// its fine pitch or the current chord or drum, sets the input threshold,
// changes the instrument the engine plays, and stops the engine as it
// closes. Every way of closing it (its Close button, Escape, the window's
// close box) sends the stop command; the panel closes when the engine has
// stopped, or with a message when the engine is gone.
#pragma once

#include "forms/media_windows.h"
#include "media/level_meter.h"
#include "media/live/live_logic.h"
#include "outside/bridge_loader.h"

#include <QTimer>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QStatusBar;

namespace media {

class frmLive final : public forms::Dialog, public forms::frmLive {
    Q_OBJECT
  public:
    explicit frmLive(Global::EngineBridge& bridge, QWidget* parent = nullptr);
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

    // Why the panel unloaded while loading: the instrument list could not be read.
    QString LoadError() const override { return loadError_; }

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
    // Lays the panel out for the project and starts the engine. When the
    // instrument list cannot be read (LoadError() says why) the engine is not
    // started, the request is removed and the panel unloads.
    void Form_Load() override;
    // Escape and the close box stop the engine; the panel closes when it has stopped.
    void Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) override;
    void Form_Unload(bool& Cancel) override;

  private:
    void LayOutNoteDisplay();
    bool FillPatchList();
    void PlacePatchRow();
    void ShowNoteView(const NoteView& view);
    void ReportEngineError(float progress);
    void SetStatusText(const QString& text);
    void SetMainStatus(const QString& text) const;

    Global::EngineBridge& bridge_;
    NoteDisplayMode mode_ = NoteDisplayMode::None;
    NoteDisplaySettings display_;
    QLabel* statusText_;
    bool running_ = false; // the engine was started and its end not yet read
    bool finished_ = false;
    QString loadError_;
};

} // namespace media
