// The New Project Wizard as the main window and the project editor use it.
// It loads the project editor, the recorder and the CD window hidden and
// drives them; in wizard mode they copy their displays into its controls.
#pragma once

#include "forms/form.h"

class QComboBox;

namespace forms {

class frmWizard : public virtual Form {
  public:
    // The wizard's copies of the editor's audio and MIDI file lists.
    QComboBox* cboAudioFile = nullptr;
    QComboBox* cboMidiFile = nullptr;
    // The instrument list: "<program> - <name>" items.
    QComboBox* cboFilter = nullptr;

    // Run by the project editor when playback ends in wizard mode.
    virtual void cmdStop_Click() = 0;
};

} // namespace forms
