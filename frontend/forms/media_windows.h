// The windows of audio capture and media as the shell, the conversion, the
// project editor and the wizard use them.
#pragma once

#include "forms/form.h"

#include <QString>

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

// frmCD, the CD transfer window: writes the transferred file into the
// project editor and sets FromCD.
class frmCD : public virtual Form {};

// frmPlayer, the SyncPlayer: plays the audio and the MIDI file together.
class frmPlayer : public virtual Form {};

} // namespace forms
