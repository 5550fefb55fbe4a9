// The windows of audio capture and media as the shell, the conversion, the
// project editor and the wizard use them.
#pragma once

#include "core/global_state.h"
#include "forms/form.h"

#include <QColor>
#include <QPixmap>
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

// The recorder's displays as the wizard copies them after each command.
struct RecordDisplay {
    bool recordEnabled = true; // the transport's Record, Play and Stop
    bool playEnabled = false;
    bool stopEnabled = false;
    bool saveEnabled = false;       // cmdSave
    bool levelMeterEnabled = false; // the input level can be monitored
    QString status;                 // the status bar's text
    QString testCaption;            // cmdTest: "&Test" or "S&top"
    QString fileName;               // lblFileName
    QString counter;                // lblCounter
    bool counterRed = false;
    QString tempoText;              // txtTempo
    QString timeNumText;            // txtTimeNum
    Global::Single tempTempo = 120; // the working tempo
    int dialValue = 120;            // the tempo rounded, at most 235
    int beats = 0;                  // beats per measure, 0 for "Auto"
    QString masterText;             // txtMasterFile: "<NONE>" or the master file's name
    bool keyShown = false;          // lblKey and lblKey1
    QString keyName;                // lblKey1
    QStringList channels;           // lstChannels
};

// The controls of the wizard's recorder steps that the recorder writes while
// WizardMode is set, as they change between the wizard's own handlers.
class RecordWizardMirror {
  public:
    virtual ~RecordWizardMirror() = default;
    virtual void SetRecordCounter(const QString& text, bool red) = 0; // lblCounter
    virtual void SetRecordStatus(const QString& text) = 0;            // StatusBar
    virtual void SetRecordSaveEnabled(bool enabled) = 0;              // cmdSave
    virtual void SetMetronomeLamp(const QPixmap& picture) = 0;        // picMetronome, picMetronome1
    // The level bar and the threshold mark, in parts of full scale (0 to 1).
    virtual void SetRecordLevel(const QColor& colour, double level, double threshold, bool quarterMark) = 0;
    // The recorder stops by itself: the take's playback has reached its
    // end, or the input was lost during a take. The wizard runs its Stop.
    virtual void MMControl_StopClick() = 0;
};

// frmRecord, the recorder: writes its take into the project editor.
class frmRecord : public virtual Form {
  public:
    // The recorder's working master MIDI file.
    QString TempMasterFile1;
    // The wizard's recorder steps, written only while WizardMode is set (may be null).
    RecordWizardMirror* WizardMirror = nullptr;

    // Keep Settings: the recorder's tempo and beats into the project editor.
    virtual void cmdKeep_Click() = 0;
    // Save: the take to a file of the user's choice, into the project editor.
    virtual void cmdSave_Click() = 0;

    // What the recorder shows now.
    virtual RecordDisplay Display() const = 0;
    // The metronome frame's boxes and buttons. A typed change is checked when
    // the box is left (LostFocus); KeyPress drops a key by setting KeyAscii to 0.
    virtual void txtTempo_GotFocus() = 0;
    virtual void txtTempo_KeyPress(int& KeyAscii) = 0;
    virtual void txtTempo_Change(const QString& text) = 0;
    virtual void txtTempo_LostFocus() = 0;
    virtual void txtTimeNum_GotFocus() = 0;
    virtual void txtTimeNum_KeyPress(int& KeyAscii) = 0;
    virtual void txtTimeNum_Change(const QString& text) = 0;
    virtual void txtTimeNum_LostFocus() = 0;
    virtual void spnTempo_DownClick() = 0;
    virtual void spnTempo_UpClick() = 0;
    virtual void cmdTest_Click() = 0;
    // Recording starts with a one-measure count-in (the metronome panel open) or at once.
    virtual void SetCountIn(bool countIn) = 0;
    virtual void MMControl_RecordClick() = 0;
    virtual void MMControl_StopClick() = 0;
    virtual void MMControl_PlayClick() = 0;
    virtual void cmdDevice_Click() = 0;
    virtual void cmdMixer_Click() = 0;
    virtual void cmdCDPlayer_Click() = 0;
    virtual void cmdMasterBrowse_Click() = 0;
    virtual void cmdMasterEdit_Click() = 0;
    // The master file box's change: an empty text drops the master file.
    virtual void txtMasterFile_Change(const QString& text) = 0;
    // The closing work without closing: ends a running take, offers to save
    // an unsaved one once, deletes the temporary take and stops the
    // metronome and the level meter. The window stays loaded.
    virtual void CloseTake() = 0;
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
    // The current audio file box.
    virtual QString FileNameText() const = 0;
    // A track is being transferred (Transfer Track aborts it).
    virtual bool Transferring() const = 0;
};

// frmPlayer, the SyncPlayer: plays the audio and the MIDI file together.
class frmPlayer : public virtual Form {};

} // namespace forms
