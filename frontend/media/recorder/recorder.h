// The recorder's logic without its window: one take at a time from the
// default audio input into the private temporary folder's "~temp.wav"
// (44100 Hz, 16-bit, stereo), played back, saved under a chosen name and
// handed over to the project editor with the tempo, meter, key and master
// file; the counter, the metronome and the input level meter around it.
// The form binds its controls to this class and calls Tick() from a 1 ms timer.
#pragma once

#include "audio/capture.h"
#include "audio/playback.h"
#include "core/global_state.h"
#include "decoders/pcm_wav_writer.h"
#include "media/devices.h"
#include "media/recorder/master_file.h"
#include "media/recorder/metronome.h"
#include "nw_clock.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace media::recorder {

// What the recorder reads from and writes into the project editor's controls.
class RecorderEditor {
  public:
    virtual ~RecorderEditor() = default;
    virtual Single TempTempo() const = 0;
    virtual void SetTempTempo(Single tempo) = 0;
    virtual void SetTempoText(const QString& text) = 0;
    virtual QString TimeNumText() const = 0;
    virtual void SetTimeNumText(const QString& text) = 0;
    virtual int TimeDenomEntry() const = 0; // the beat value's power of two
    virtual void SetTimeDenomEntry(int entry) = 0;
    virtual int KeyEntry() const = 0; // 8 - key signature
    virtual void SetKeyEntry(int entry) = 0;
    virtual int MajorMinor() const = 0; // 0 major, 1 minor
    virtual void SetMajorMinor(int mode) = 0;
    virtual QString WaveFile() const = 0;
    virtual void SetWaveFile(const QString& path) = 0;
    virtual int AudioFileCount() const = 0;
    virtual QString MidiFile() const = 0;
    virtual void SetMidiFile(const QString& path) = 0;
    virtual bool AutoName() const = 0;
    // The input threshold (minus the threshold slider's value) and setting it.
    virtual Long InputThreshold() const = 0;
    virtual void SetInputThreshold(Long threshold) = 0;
    virtual void SetTempoDetect(bool checked) = 0;
    // Forgets the previous inspection and inspects `path` (empty: no audio).
    virtual void InspectAudio(const QString& path) = 0;
    // Adds the current audio file to the editor's lists (the wizard's saves).
    virtual void AddToFileList() = 0;
};

// The master file playing along; the recorder works without one.
class MasterPlayer {
  public:
    virtual ~MasterPlayer() = default;
    // 0 when done, else a code with ErrorText() saying why.
    virtual Long Open(const QString& path) = 0;
    virtual Long Play() = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
    virtual QString ErrorText() const = 0;
};

// The level bands of the meter's bar (the same bands as the live panel's meter).
enum class LevelBand { Red, Yellow, Green };
// Red below the threshold or from 32512 up (clipping), yellow below 8192, else green.
LevelBand LevelBandOf(Long level, Long threshold);

// A file dialog as the form shows it.
struct FileDialogSetup {
    QString title;
    QString filter;
    QString defaultSuffix;
    QString folder;
    QString fileName;
};

class Recorder {
  public:
    struct Devices {
        nw::Clock* clock = nullptr;     // default: the system clock
        MidiSink* midi = nullptr;       // default: the shared MIDI output
        LevelSource* level = nullptr;   // default: a capture's level
        MasterPlayer* master = nullptr; // default: none
        int recordDevice = -1;          // the default input
        int playDevice = -1;            // the default output
    };
    Recorder(RecorderEditor& editor, Devices devices);
    ~Recorder();

    // The window's loading: settings from the editor, master file scan, level meter.
    void Load();
    // One 1 ms timer tick: the end of playback, the counter or metronome, the take's frames, the level.
    void Tick();

    // The three transport buttons.
    void RecordClick();
    void StopClick();
    void PlayClick();

    // Save: PrepareSave ends a running take and tells the dialog; SaveTo
    // (after the dialog's OK) copies the take and hands it over. A failed
    // copy is reported and keeps the take; false then.
    FileDialogSetup PrepareSave();
    bool SaveTo(const QString& path);

    // Closing: BeginClose ends a running take and says whether an unsaved
    // take asks for the save dialog; FinishClose (after it, saved or not)
    // cleans up.
    bool BeginClose();
    void FinishClose();

    void TestClick();
    void ToggleMetronomePanel();
    void KeepSettings();
    void SetThreshold();

    // The master file box: its change handling, and a chosen file.
    void SetMasterText(const QString& text);
    void ChooseMasterFile(const QString& path);
    FileDialogSetup MasterBrowseSetup() const;

    // The Stop that the recorder runs itself, when playback reaches the
    // take's end or the input is lost during a take; by default StopClick.
    // (The window routes it through the wizard, which mirrors the buttons.)
    std::function<void()> runStop;

    MetronomeSettings& Settings() { return settings_; }
    const RecorderTiming& Timing() const { return timing_; }
    RecState State() const { return state_; }
    const QString& Status() const { return status_; }
    bool RecordEnabled() const { return recordEnabled_; }
    bool PlayEnabled() const { return playEnabled_; }
    bool StopEnabled() const { return stopEnabled_; }
    bool SaveEnabled() const { return saveEnabled_; }
    bool MetronomeFrameEnabled() const { return metronomeFrameEnabled_; }
    bool MasterButtonsEnabled() const { return !timing_.MetronomeRunning(); }
    bool Expanded() const { return expanded_; }
    QString MetronomeCaption() const;
    QString TestCaption() const;
    Global::Flag TakeSaved() const { return takeSaved_; }
    const QString& TakeMode() const { return takeMode_; }
    const QString& TempWaveFile() const { return tempWaveFile_; }
    const QString& FileNameText() const { return fileNameText_; }
    // Frames of the take written so far.
    std::uint64_t FramesRecorded() const { return nextFrame_; }

    const QString& MasterFile() const { return masterFile1_; }
    const QString& MasterText() const { return masterText_; }
    const MasterFileView& MasterView() const { return masterView_; }
    int TimeDenom() const { return timeDenom_; }
    Long KeySignature() const { return keySig_; }
    Long MajorMinor() const { return majorMinor_; }

    bool LevelRunning() const { return levelOpen_; }
    bool ThresholdEnabled() const { return levelOpen_; }
    Long InputLevel() const { return inputLevel_; }
    LevelBand Band() const { return band_; }
    bool BarVisible() const { return barVisible_; }
    // Whether the quarter mark shows: only while the threshold lies under it.
    bool QuarterMarkVisible() const;

  private:
    void StartRecording();
    void StartLevelMeter();
    void StopLevelMeter();
    void LevelTick();
    void StopMetronome();
    void StartMetronomeReporting();
    void PumpCapture();
    void WatchTakeInput();
    void WatchPlayback();
    void FinishTake();
    void DeleteTake();
    void Report(const QString& title, const QString& text);
    void ResetBar();

    RecorderEditor& editor_;
    std::unique_ptr<MidiSink> ownMidi_;
    std::unique_ptr<LevelSource> ownLevel_;
    nw::Clock& clock_;
    MidiSink& midi_;
    LevelSource& level_;
    MasterPlayer* master_;
    int recordDevice_;
    int playDevice_;

    MetronomeSettings settings_;
    RecState state_ = RecState::Idle;
    RecorderTiming timing_;

    QString status_ = QStringLiteral("Ready to Record");
    bool recordEnabled_ = true;
    bool playEnabled_ = false;
    bool stopEnabled_ = false;
    bool saveEnabled_ = false;
    bool metronomeFrameEnabled_ = true;
    bool expanded_ = false;
    Global::Flag takeSaved_ = -1;
    QString takeMode_ = QStringLiteral("N");
    QString tempWaveFile_;
    QString fileNameText_;
    bool inspectedTake_ = false; // the editor inspects the unsaved take
    bool takeInTemp_ = false;    // the temporary WAV holds a take, no decoder's result

    QString masterFile1_;
    QString masterText_ = QStringLiteral("<NONE>");
    MasterFileView masterView_;
    int timeDenom_ = 2;
    Long keySig_ = 8;
    Long majorMinor_ = 0;

    nw::audio::Capture capture_;
    nw::decoders::PcmWavWriter writer_;
    std::uint64_t nextFrame_ = 0;
    std::vector<std::int16_t> buffer_;
    bool writeFailed_ = false;
    bool inputLost_ = false; // the take ended because its input was lost: Stop keeps the meter closed
    nw::audio::Playback playback_;

    bool levelOpen_ = false;
    Long inputLevel_ = 0;
    Long lastLevel_ = 0;
    bool firstLevel_ = false;
    bool barVisible_ = false;
    LevelBand band_ = LevelBand::Red;
};

} // namespace media::recorder
