// The Project Editor frmProperties and the Tap Extender frmTapper, as the
// ensemble editors, the media windows and the wizard use them: the public
// procedures, variables and controls they read, set and run. Setting one of
// the editor's controls from code runs the same handling as the user's action.
#pragma once

#include "core/global_state.h"
#include "forms/form.h"

#include <QString>
#include <QVariant>
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace forms {

class frmProperties : public virtual Form {
  public:
    // ---- Public variables ----
    QString txtWaveFile;  // the current audio file, "" for none (Real Time Mode)
    QString txtMidiFile;  // the current MIDI file
    QString PrevWaveFile; // the audio file last inspected
    Global::Single TempTempo = 0;
    QByteArray TempDataStr;      // the working taps, two bytes per interval
    Global::Long TempFilter = 0; // 0 the ensemble, -1 one channel and program
    Global::Long TempMidiPatch = 0;
    Global::Long TapCount = 0;
    Global::Long BeatCountVal = 0;
    QVariant HoldVal; // the text a numeric box held when it got the focus
    // The Tap Extender's answer, for ExtendTaps.
    Global::Single ExtendStart = 0;
    Global::Single ExtendEnd = 0;

    // ---- Controls others read or set ----
    QComboBox* cboAudioFile = nullptr;
    QComboBox* cboMidiFile = nullptr;
    QComboBox* cboMidiPatch = nullptr;
    QComboBox* cboRes = nullptr;
    QComboBox* cboTimeDenom = nullptr;
    QComboBox* cboKey = nullptr;
    QLabel* lblMidiPatch = nullptr;
    QLabel* lblRes = nullptr;
    QLabel* lblPatchMap = nullptr;
    QPushButton* cmdPatchMapBrowse = nullptr;
    QLineEdit* txtPatchMap = nullptr;
    QLineEdit* txtKeyMin = nullptr;
    QLineEdit* txtKeyMax = nullptr;
    QLineEdit* txtPitchMode = nullptr;
    QLineEdit* txtTempo = nullptr;
    QLineEdit* txtTimeNum = nullptr;
    QLineEdit* txtStartPoint = nullptr;
    QLineEdit* txtEndPoint = nullptr;
    std::array<QRadioButton*, 4> optStereo{};
    std::array<QRadioButton*, 2> optMajorMinor{};
    std::array<QRadioButton*, 2> optBeatDetect{};
    std::array<QRadioButton*, 2> optFilter{};
    QGroupBox* fraStereo = nullptr;
    QCheckBox* chkAutoName = nullptr;
    QCheckBox* chkTempoDetect = nullptr;
    QCheckBox* chkEntireRange = nullptr;
    QSlider* sldInputThreshold = nullptr;
    QSlider* sldOutputThreshold = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdPlay = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdTempoTapper = nullptr;

    // ---- Notes and previews ----
    virtual Global::Long KeyToVal(const QString& KeyStr) const = 0;
    virtual QString ValToKey(Global::Long Value) const = 0;
    // Mode 3 sounds `Program` when it is not -1, else the track's program.
    virtual void PlaySound(int mode, int Index, Global::Long Program = -1) = 0;
    virtual void cmdsndFilter_Click() = 0;
    virtual void HideControls() = 0;

    // ---- Audio files ----
    virtual void GetWaveInfo(const QString& WaveFileName1) = 0;
    virtual void AddToFileList() = 0;
    virtual void cboAudioFile_Click() = 0;
    virtual void cboAudioFile_Change() = 0;
    virtual void cboMidiFile_Click() = 0;
    virtual void cmdWaveBrowse_Click() = 0;
    virtual void cmdMidiBrowse_Click() = 0;
    virtual void cmdWaveEdit_Click() = 0;
    virtual QString MidiFile(int i) const = 0;
    virtual void SetWaveParms() = 0;
    virtual void cmdRecord_Click() = 0;
    virtual void cmdCD_Click() = 0;

    // ---- Ensembles and drum kits ----
    virtual void cmdPatchMapEdit_Click() = 0;
    virtual void cmdDrumKitEdit_Click() = 0;
    virtual void cmdPatchMapBrowse_Click() = 0;
    virtual void LoadEnsembleFile(const QString& path) = 0;
    virtual void AssignChannels() = 0;
    virtual void txtKeyMin_LostFocus() = 0;
    virtual void txtKeyMax_LostFocus() = 0;
    virtual void optStereo_Click(int Index) = 0;
    virtual void optBeatDetect_Click(int Index) = 0;
    virtual void optFilter_Click(int Index) = 0;
    virtual void cboMidiPatch_Click() = 0;

    // ---- Timing and tempo tapping ----
    virtual void txtTempo_LostFocus() = 0;
    virtual void txtPitchMode_KeyPress(int& KeyAscii) = 0;
    virtual void txtPitchMode_LostFocus() = 0;
    virtual void txtStartPoint_LostFocus() = 0;
    virtual void txtEndPoint_LostFocus() = 0;
    virtual void cmdPlay_Click() = 0;
    virtual void cmdTempoTapper_Click() = 0;
    virtual void cmdStop_Click() = 0;
    virtual void CheckTempoStatus() = 0;
    virtual void ExtendTaps() = 0;
    virtual void MMControl_Done(int NotifyCode) = 0;
    virtual void chkTempoDetect_Click() = 0;
    virtual void cboRes_Click() = 0;

    // ---- Applying and closing ----
    // Stops playback, applies when Apply is enabled, and unloads.
    virtual void cmdOK_Click() = 0;
};

// frmTapper, the Tap Extender: sets frmProperties.ExtendStart and ExtendEnd.
class frmTapper : public virtual Form {};

} // namespace forms
