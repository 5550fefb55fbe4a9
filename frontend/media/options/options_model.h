// The Options dialog without its window: the device lists, the preferences
// and tool paths it edits, Apply into the shared variables, the input level
// lamp and the MIDI test note. The dialog never touches the settings store:
// the main window stores the shared variables when it closes.
#pragma once

#include "core/global_state.h"
#include "media/devices.h"

#include <QString>
#include <QStringList>

namespace media::options {

using Global::Long;

inline constexpr int kMinPreviewDuration = 250;
inline constexpr int kMaxPreviewDuration = 1250;
inline constexpr int kMinPreviewVelocity = 1;
inline constexpr int kMaxPreviewVelocity = 127;

// The entry a device list chooses for a stored device number: that entry
// when it exists, else the first, -1 for an empty list.
int ChooseDeviceEntry(Long stored, int count);

enum class LampColour { Idle, Red, Yellow, Green };

// The four outside tools the dialog names.
enum class Tool { AudioEditor, MidiEditor, CDPlayer, Mixer };

// A tool box's text as it is left: one double quote at each end removed.
QString LeaveToolBox(const QString& text);
// The warning for a tool box's text that names no existing file ("" for an
// empty box or an existing file), with its help context.
struct ToolWarning {
    QString text;
    int helpContext = 0;
};
ToolWarning ToolBoxWarning(Tool tool, const QString& text);
// The browse dialog for a tool: its title, the program filter, and where it
// starts: in the folder of the stored path with its file name, or in the
// program folder when nothing is stored.
struct ToolBrowse {
    QString title;
    QString filter;
    QString folder;
    QString fileName;
};
ToolBrowse ToolBrowseSetup(Tool tool, const QString& stored, const QString& programFolder);

// The warning for a soundfont box's text that names no soundfont file the
// synthesizer can read ("" for an empty box, which means the default).
QString SoundfontWarning(const QString& text);
// The browse dialog for the soundfont: in the folder of the stored one with
// its file name, or in the system's soundfont folder when none is stored.
ToolBrowse SoundfontBrowseSetup(const QString& stored);

class OptionsModel {
  public:
    struct Choices {
        QString audioEditor, midiEditor, cdPlayer, mixer;
        QString soundfont; // "" the default
        int userLevel = 1;
        bool playEdit = true;
        bool notate = true;
        int britishNames = 0;
        int previewDuration = 750;
        int previewVelocity = 127;
        bool autoPlay = false;
        int audioEntry = -1;
        int midiEntry = -1;
    };

    // `level` reads the lamp's input, `midi` plays the test note.
    OptionsModel(const DeviceCatalog& devices, LevelSource& level, MidiSink& midi);
    ~OptionsModel();

    // Fills everything from the shared variables and the devices. `shown`
    // false (the dialog loaded hidden) opens no device and shows no message.
    void Load(bool shown);
    // A dialog loaded hidden is shown after all: its level test starts.
    void Shown();
    // Stores every choice in its shared variable and hands the soundfont to
    // the synthesizer. The caller then lets FindDefaultTools fill tools that
    // name no program.
    void Apply();
    // Unloading: ends the level test and a sounding test note.
    void Unload();

    const QStringList& AudioInputs() const { return audioInputs_; }
    const QStringList& MidiOutputs() const { return midiOutputs_; }
    const Choices& Current() const { return choices_; }
    // Every change offers Apply; changing the audio input restarts the lamp.
    void Change(const Choices& choices);
    bool ApplyEnabled() const { return applyEnabled_; }
    bool MidiTestEnabled() const { return !midiOutputs_.isEmpty(); }

    // The lamp: shown when there is an input; its colour; "Please wait..." until the first reading.
    bool LampShown() const { return lampShown_; }
    LampColour Lamp() const { return lamp_; }
    bool WaitShown() const { return waitShown_; }
    bool LevelTestRunning() const { return levelRunning_; }
    // One tick of the lamp's timer.
    void LevelTick();

    // The test note on the chosen MIDI output; a failed open is reported
    // and sends nothing. NoteEnded() is called when the note's length has passed.
    void TestMidi();
    void NoteEnded();
    bool NoteSounding() const { return noteSounding_; }

  private:
    void StartLevelTest();
    void StopLevelTest();
    void EndNote();

    const DeviceCatalog& devices_;
    LevelSource& level_;
    MidiSink& midi_;
    QStringList audioInputs_;
    QStringList midiOutputs_;
    Choices choices_;
    bool applyEnabled_ = false;
    bool shown_ = false;
    bool lampShown_ = false;
    LampColour lamp_ = LampColour::Idle;
    bool waitShown_ = false;
    bool levelRunning_ = false;
    bool noteSounding_ = false;
};

} // namespace media::options
