// The wizard's audio source steps that run the hidden recorder and CD window:
// the metronome, the recording, the CD transfer and the master file.
#pragma once

#include "forms/media_windows.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "wizard/step_engine.h"

class QWidget;

namespace wizard {

// What the source pages need of the wizard window.
class SourcePagesHost {
  public:
    virtual ~SourcePagesHost() = default;
    virtual QWidget* DialogParent() = 0;        // the wizard window, owner of messages/dialogs
    virtual forms::frmProperties* Editor() = 0; // the hidden project editor (loaded at form start)
    virtual Source CurrentSource() const = 0;   // step 1's choice
    virtual void RefreshNavigation() = 0;       // re-run the navigation buttons for the step on show
};

class SourcePages : public forms::CdWizardMirror {
  public:
    SourcePages(SourcePagesHost& host, forms::Registry& registry);
    ~SourcePages() override;

    void Build(int step, QWidget* panel);
    void Enter(int step);
    void Leave(int step);
    void SyncRecordPanel();
    void FinishRecordStep();
    QString CdStatusText() const;
    bool CdTransferEnabled() const;
    bool CdTransferring() const;
    void StartCdTransfer();
    void AbortCdTransfer();
    void CloseRecorderForNext();
    void MMControl_StopClick();
    void Unload();

    void SetFileName(const QString& text) override;
    void SetDrives(const QStringList& drives) override;
    void SetTrackList(const QStringList& entries, bool enabled) override;
    void SelectTrack(int index) override;
    void SetPosition(const QString& text) override;
    void SetPlayBar(bool shown, int percent) override;
    void SetRipButton(bool enabled, const QString& caption) override;
    void SetStatus(const QString& text) override;
    void SetProgress(bool shown, int percent) override;
    void SetTransportEnabled(bool enabled) override;
    void SetTransportButtons(bool play, bool stop, bool prev, bool next) override;

  private:
    SourcePagesHost& host_;
    forms::Registry& registry_;
};

} // namespace wizard
