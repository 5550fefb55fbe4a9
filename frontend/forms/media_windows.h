// The windows of audio capture and media as the shell, the conversion, the
// project editor and the wizard use them.
#pragma once

#include "forms/form.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;

namespace forms {

// The decoder windows. With SourceAudioFile and DecodedWaveFile set, each
// clears AudioReady as it loads, decodes, sets AudioReady to -1 only when the
// WAV file is complete, tells the user of a failure itself and unloads
// itself. The opener reads only AudioReady after the modal show.
class frmDecoder : public virtual Form {};
class frmMP3 : public virtual frmDecoder {};
class frmWMA : public virtual frmDecoder {};
class frmAAC : public virtual frmDecoder {};
class frmAIFF : public virtual frmDecoder {};

// frmLive: the live conversion panel on the request at TempProfile. A panel
// that cannot load its instrument list unloads while loading; LoadError says why.
class frmLive : public virtual Form {
  public:
    virtual QString LoadError() const = 0;
};

// frmCustomize, the Options dialog: Apply stores the dialog's settings in the
// shared variables. Loaded hidden (by the results window) it only fills its
// controls and disables Apply.
class frmCustomize : public virtual Form {
  public:
    // The MIDI editor's file dialog; a chosen file enables Apply.
    virtual void cmdMidi_Click() = 0;
    // Applies when Apply is enabled, then unloads.
    virtual void cmdOK_Click() = 0;
};

// frmRecord, the recorder: writes its take into the project editor.
class frmRecord : public virtual Form {
  public:
    // The recorder's working master MIDI file.
    QString TempMasterFile1;
    // Keep Settings: the recorder's tempo and beats into the project editor.
    virtual void cmdKeep_Click() = 0;
    // Save: the take to a file of the user's choice, into the project editor.
    virtual void cmdSave_Click() = 0;
};

// The controls of the wizard's CD step that the CD window writes while
// WizardMode is set: the wizard mirrors the hidden window through them.
class CdWizardMirror {
  public:
    virtual ~CdWizardMirror() = default;
    virtual void SetFileName(const QString& text) = 0;     // lblFileNameCD
    virtual void SetDrives(const QStringList& drives) = 0; // cboDrives, first entry selected
    virtual void SetTrackList(const QStringList& entries, bool enabled) = 0; // lstTracks
    virtual void SelectTrack(int index) = 0;                                 // lstTracks, -1 for none
    virtual void SetPosition(const QString& text) = 0;                       // lblPosition
    virtual void SetPlayBar(bool shown, int percent) = 0;                    // pbPlay
    virtual void SetRipButton(bool enabled, const QString& caption) = 0;     // cmdRip
    virtual void SetStatus(const QString& text) = 0;                         // StatusBarCD
    virtual void SetProgress(bool shown, int percent) = 0;                   // ProgressBar
    virtual void SetTransportEnabled(bool enabled) = 0;                      // the whole mmCD
    virtual void SetTransportButtons(bool play, bool stop, bool prev, bool next) = 0;
};

// frmCD, the CD transfer window: transfers a track into a WAV file, writes
// it into the project editor's txtWaveFile and sets FromCD. Closing it during
// a transfer aborts the transfer and removes the partial file.
class frmCD : public virtual Form {
  public:
    // The wizard's CD step, written only while WizardMode is set (may be null).
    CdWizardMirror* WizardMirror = nullptr;

    QComboBox* cboDrives = nullptr;
    QListWidget* lstTracks = nullptr;

    virtual void cboDrives_Click() = 0;
    virtual void cmdMixer_Click() = 0;
    // Starts a transfer of the selected track, or aborts the running one.
    virtual void cmdRip_Click() = 0;
    virtual void lstTracks_Click() = 0;
    virtual void mmCD_PrevClick(bool& Cancel) = 0;
    virtual void mmCD_NextClick(bool& Cancel) = 0;
    virtual void mmCD_PlayClick(bool& Cancel) = 0;
    virtual void mmCD_StopClick(bool& Cancel) = 0;
    virtual void mmCD_EjectClick(bool& Cancel) = 0;
    virtual void UpdateWizardTrackList() = 0;
    // The status text, which the wizard's navigation reads ("Transferring..." holds it back).
    virtual QString StatusText() const = 0;
};

// frmPlayer, the SyncPlayer: plays the audio and the MIDI file together.
class frmPlayer : public virtual Form {};

} // namespace forms
