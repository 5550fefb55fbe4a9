// The Project Editor window: five tabs of every conversion setting of the
// open project. It copies the committed settings into its controls and
// working copies when it opens; Apply builds every new value and then commits
// them all at once; Cancel drops the working copies. Under the wizard it is
// loaded hidden and closing it only hides it.
#pragma once

#include "core/pitch_settings.h"
#include "core/player_copy.h"
#include "forms/form.h"
#include "forms/project_editor.h"
#include "project_editor/file_lists.h"
#include "project_editor/level_check.h"
#include "project_editor/tempo_tapping.h"
#include "project_editor/time_range.h"
#include "project_editor/wave_info.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>

class QGroupBox;
class QWidget;

namespace nw {
class Clock;
class FormTimer;
class FormLayout;
class NegatedSlider;
class NumericBox;
class OptionGroup;
class RangeSlider;
class TabControl;
class TimeBox;
class UpDown;
} // namespace nw

namespace nw::audio {
class Playback;
}

namespace forms {
class frmRecord;
}

namespace project_editor {

class frmProperties final : public forms::Dialog, public forms::frmProperties {
  public:
    // `checker` replaces the level checker and `clock` the clock of the taps
    // and the sound previews (tests); the window owns neither.
    explicit frmProperties(QWidget* owner = nullptr, LevelChecker* checker = nullptr,
                           nw::Clock* clock = nullptr);
    ~frmProperties() override;

    QWidget* Window() override { return this; }

    // ---- Controls besides those of the interface ----
    nw::TabControl* tabProperties = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;
    // Audio
    QGroupBox* fraTimeRange = nullptr;
    QPushButton* cmdWaveBrowse = nullptr;
    QPushButton* cmdWaveEdit = nullptr;
    QPushButton* cmdRecord = nullptr;
    QPushButton* cmdCD = nullptr;
    nw::TimeBox* txtStart = nullptr; // txtStartPoint as a time box
    nw::TimeBox* txtEnd = nullptr;   // txtEndPoint as a time box
    nw::UpDown* spnStartPoint = nullptr;
    nw::UpDown* spnEndPoint = nullptr;
    nw::RangeSlider* sldTimeRange = nullptr;
    QSlider* sldStereoPan = nullptr;
    QPushButton* cmdStereoPanZero = nullptr;
    QLabel* lblLeft = nullptr;
    QLabel* lblRight = nullptr;
    nw::NumericBox* txtReferencePitch = nullptr;
    // Pitch
    QCheckBox* chkAutoDetectNote = nullptr;
    QCheckBox* chkPitchBend = nullptr;
    QCheckBox* chkConstrain = nullptr;
    nw::NumericBox* txtOctaves = nullptr;
    nw::NumericBox* txtHalfSteps = nullptr;
    QComboBox* cboCCBright = nullptr;
    // Timing
    QCheckBox* chkTrackTempo = nullptr;
    QCheckBox* chkAutoTiming = nullptr;
    nw::NumericBox* txtSpeed = nullptr;
    QComboBox* cboChordRes = nullptr;
    QLabel* lblBeatCount = nullptr;
    // Dynamics
    QCheckBox* chkVelocityOn = nullptr;
    QCheckBox* chkVelocityOff = nullptr;
    QCheckBox* chkAGC = nullptr;
    QComboBox* cboCCVolume = nullptr;
    nw::NegatedSlider* sldGain = nullptr;
    QPushButton* cmdGainZero = nullptr;
    // MIDI
    QPushButton* cmdMidiBrowse = nullptr;
    QPushButton* cmdMidiEdit = nullptr;
    QGroupBox* fraFilter = nullptr;
    QLabel* lblChannel = nullptr;
    QLineEdit* txtChannel = nullptr;
    nw::UpDown* spnChannel = nullptr;
    QPushButton* cmdsndFilter = nullptr;
    QPushButton* cmdPatchMapEdit = nullptr;
    QPushButton* cmdDrumKitEdit = nullptr;

    // The control of this name (index for an element of a control array).
    QWidget* Control(const QString& name, int index = -1) const;

    // ---- Working copies besides the public ones ----
    Global::Single TempRefPitch = 440;
    Global::Long VirtualSampleRate = 44100;
    PitchRange pitchRange;
    TimeRange timeRange;
    FileLists lists;
    int AudioListIndex = -1;
    // The channel for which the patch list was last filled; 0 before the first fill.
    Global::Long LastChannel = 0;
    const WaveInfo& Wave() const { return inspector_.info; }

    // ---- The interface ----
    Global::Long KeyToVal(const QString& KeyStr) const override;
    QString ValToKey(Global::Long Value) const override;
    void PlaySound(int mode, int Index, Global::Long Program = -1) override;
    void cmdsndFilter_Click() override;
    void HideControls() override;

    void GetWaveInfo(const QString& WaveFileName1) override;
    void AddToFileList() override;
    void cboAudioFile_Click() override;
    void cboAudioFile_Change() override;
    void cboMidiFile_Click() override;
    // Typing in the lists: the audio list takes "." and Backspace only, the MIDI list nothing.
    void cboAudioFile_KeyPress(int& KeyAscii);
    void cboMidiFile_KeyPress(int& KeyAscii);
    void cmdWaveBrowse_Click() override;
    void cmdMidiBrowse_Click() override;
    void cmdWaveEdit_Click() override;
    QString MidiFile(int i) const override;
    void SetWaveParms() override;
    void cmdRecord_Click() override;
    void cmdCD_Click() override;

    void cmdPatchMapEdit_Click() override;
    void cmdDrumKitEdit_Click() override;
    void cmdPatchMapBrowse_Click() override;
    void LoadEnsembleFile(const QString& path) override;
    void AssignChannels() override;
    void txtKeyMin_LostFocus() override;
    void txtKeyMax_LostFocus() override;
    void optStereo_Click(int Index) override;
    void optBeatDetect_Click(int Index) override;
    void optFilter_Click(int Index) override;
    void cboMidiPatch_Click() override;

    void txtTempo_LostFocus() override;
    void txtPitchMode_KeyPress(int& KeyAscii) override;
    void txtPitchMode_LostFocus() override;
    void txtStartPoint_LostFocus() override;
    void txtEndPoint_LostFocus() override;
    void cmdPlay_Click() override;
    void cmdTempoTapper_Click() override;
    void cmdStop_Click() override;
    void CheckTempoStatus() override;
    void ExtendTaps() override;
    void MMControl_Done(int NotifyCode) override;
    void chkTempoDetect_Click() override;
    void cboRes_Click() override;

    void cmdOK_Click() override;

    // ---- The window's own handlers ----
    void cmdApply_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();
    void tabProperties_Click();
    void cmdMidiEdit_Click();
    void UpdateMidiFileEntry();
    void chkEntireRange_Click();
    void cmdStereoPanZero_Click();
    void cmdGainZero_Click();
    void txtTimeNum_Change();
    void txtTempo_Change();
    // Checks a tempo still being typed (out of range or no number yet) as leaving the box would.
    void SettleTypedTempo();
    void cboKey_Click();
    void sldNoteRange_MouseUp(bool shift);
    void chkAutoDetectNote_Click();
    void txtPitchMode_Change();
    void SetTempoGauge();
    void SetSpeedGauge();
    void cmdsndKey_Click() { PlaySound(0, -1); }
    void cmdsndKeyMax_Click() { PlaySound(1, -1); }
    void cmdsndKeyMin_Click() { PlaySound(2, -1); }
    void txtChannel_LostFocus();
    // The channel up-down: the box's value plus `delta`, then the box's leave rules.
    void spnChannel_Step(int delta);

    // ---- Playback and the sound previews ----
    // The preview timer: ends the sounding preview and closes the MIDI output.
    void tmrMidi_Timer();
    // One tick of the preview timer: runs tmrMidi_Timer once PreviewDuration has passed on the clock.
    void PollMidiPreview();
    bool MidiPreviewSounding() const { return midiDue_.has_value(); }
    // One tick of the playback watch: MMControl_Done once the audio has played to its end.
    void PollPlayback();
    bool AudioPlaying() const;

  protected:
    void Form_Load() override;
    void Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) override;
    void Form_Unload(bool& Cancel) override;

  private:
    void BuildWindow();
    void ConnectHandlers();
    void ConfigureNumericBox(nw::NumericBox* box, const char* name);
    void EnableApply();
    void ShowTimeRange();
    void ShowPitchRange();
    void FillList(QComboBox* list, const QStringList& lines, int chosen);
    void ChooseAudioLine(int line);
    void ChooseMidiLine(int line);
    void SetRealTimeMode(bool on);
    void RunDecoder(AudioSource source);
    // Runs the level check off the window's thread, showing its progress.
    void RunLevelCheck(const LevelCheck& check);
    void OpenEnsemble();
    // Instruments (or drums on channel 10) into the patch list, with its
    // label; selects `preferred` when the list holds it, else the default item.
    void FillPatchList(Global::Long channel, std::optional<Global::Long> preferred = std::nullopt);
    void SelectPatch(Global::Long number);
    void EnablePatchList(bool on);
    // The ensemble controls for "I know" (true) or the single channel and program (false).
    void EnableInstrumentChoice(bool known);
    // Captions, tips and edit buttons of the instrument frame for drums or instruments.
    void ShowInstrumentTexts(bool drums);
    void ShowDrumsOrPolyphony(bool drums);
    // Whether the user may name the instruments: a project of one part carries
    // no drum kit (the wizard's own steps decide under the wizard).
    bool EnsembleAllowed() const;
    // A project of one part (Chordane) with an ensemble: the channel box and the
    // patch list take the ensemble's first instrument; `tell` says what of the
    // ensemble cannot be converted.
    void ShowSinglePart(bool tell);
    // The ensemble or drum kit editor; true when the ensemble editor was applied.
    bool EditEnsemble();
    // Reads an ensemble or drum kit file into the editing ensemble; the
    // reason when the file exists but cannot be read (nothing changes then).
    std::optional<QString> ReadEnsembleInto(const QString& path);
    bool ApplyChanges();
    // Notes the recorder's master MIDI file for the take in txtWaveFile.
    void KeepRecorderMaster(const forms::frmRecord& recorder);
    // The recorder's master MIDI file for a new entry of txtWaveFile, "" for none.
    QString RecorderMasterFile();

    void ShowTempo();
    // The beat counter from BeatCountVal and the beats box, as it stands.
    void ShowBeatCounter();
    void ClosePlayback();

    std::unique_ptr<nw::FormLayout> layout_;
    std::unique_ptr<LevelChecker> ownChecker_;
    WaveInspector inspector_;
    std::unique_ptr<nw::OptionGroup> stereoGroup_;
    std::unique_ptr<nw::OptionGroup> beatDetectGroup_;
    std::unique_ptr<nw::OptionGroup> majorMinorGroup_;
    std::unique_ptr<nw::OptionGroup> filterGroup_;
    QString holdText_;      // the text a numeric box held when it got the focus
    QString channelHold_;   // the channel box's text when it got the focus
    bool removing_ = false; // a removal of the audio list runs: its own list changes are no edits
    // The last audio entry was removed: PrevWaveFile still names its file, so
    // that a file added next is no project's first file, but that file is no
    // longer the one inspected, and it is inspected again when it is added again.
    bool listEmptied_ = false;
    // The take the recorder handed over last and the master MIDI file it had
    // then: the take's MIDI file once the recorder has been released.
    QString handedTake_;
    QString handedMaster_;
    nw::Clock& clock_;
    TempoTapper tapper_;
    std::unique_ptr<nw::audio::Playback> playback_;
    // Why the file played last could not be read to its end: said again when
    // it ends there again.
    Global::PlayFailureMemory playFailure_;
    nw::FormTimer* tmrPlayback_ = nullptr;
    nw::FormTimer* tmrMidi_ = nullptr;
    std::optional<std::int64_t> midiDue_; // clock milliseconds at which the preview ends
};

} // namespace project_editor
