/*
 * Keeps a private copy of the preferences between Load, which reads them from the Global
 * variables, and Apply, which writes them back, so dropping the model without Apply leaves those
 * variables alone. Change replaces the whole copy and is the path by which edits enter. Two device
 * activities run beside the copy, each guarded by its own flag: the input level test, advanced by
 * LevelTick, and the test note, ended by NoteEnded. Unload ends both and must come before the
 * level source and MIDI sink go away. The free functions at the top hold no state and supply
 * warnings and browse settings for the path boxes.
 */
#include "media/options/options_model.h"

#include "core/procedures.h"
#include "core/services.h"

#include "midiout/synth.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace media::options {

// The range check runs on the wide value before the cast. With two devices a stored 3 or -1 gives
// entry 0, and a stored 1 stays 1.
int ChooseDeviceEntry(Long stored, int count) {
    if (count <= 0) return -1;
    return stored >= 0 && stored < count ? static_cast<int>(stored) : 0;
}

QString LeaveToolBox(const QString& text) {
    return Global::StripQuotes(text);
}

ToolWarning ToolBoxWarning(Tool tool, const QString& text) {
    if (text.isEmpty()) return {};
    const QFileInfo file(text);
    // A folder exists too, so it is ruled out separately and gets the same warning as a missing
    // file.
    if (file.exists() && !file.isDir()) return {};
    switch (tool) {
    case Tool::AudioEditor:
        return {QStringLiteral("The Audio Editor file '") + text + QStringLiteral("' does not exist."), 84};
    case Tool::MidiEditor:
        return {QStringLiteral("The MIDI Editor file '") + text + QStringLiteral("' does not exist."), 87};
    case Tool::CDPlayer:
        return {QStringLiteral("The CD Player file '") + text + QStringLiteral("' does not exist."), 143};
    case Tool::Mixer:
        return {QStringLiteral("The Mixer file '") + text + QStringLiteral("' does not exist."), 145};
    }
    // Reached only when the value is none of the four enumerators; an empty text means no warning.
    return {};
}

ToolBrowse ToolBrowseSetup(Tool tool, const QString& stored, const QString& programFolder) {
    ToolBrowse browse;
    switch (tool) {
    case Tool::AudioEditor:
        browse.title = QStringLiteral("Select Audio File Editor");
        break;
    case Tool::MidiEditor:
        browse.title = QStringLiteral("Select MIDI Editor");
        break;
    case Tool::CDPlayer:
        browse.title = QStringLiteral("Select CD Player");
        break;
    case Tool::Mixer:
        browse.title = QStringLiteral("Select Mixer");
        break;
    }
    browse.filter = QStringLiteral("Program Files (*)|*");
    if (stored.isEmpty()) {
        browse.folder = programFolder;
    } else {
        browse.folder = Global::PathOf(stored);
        // PathOf keeps the trailing slash, so the rest of the string is the bare name:
        // "/usr/bin/rosegarden" gives the folder "/usr/bin/" of 9 characters, and mid(9) gives
        // "rosegarden".
        browse.fileName = stored.mid(browse.folder.size());
    }
    return browse;
}

QString SoundfontWarning(const QString& text) {
    if (text.isEmpty()) return {};
    // The leading space separates this sentence from the one it is appended to.
    const QString fallback = QStringLiteral(" The built-in synthesizer will use the default soundfont.");
    const QFileInfo file(text);
    if (!file.exists() || file.isDir())
        return QStringLiteral("The soundfont file '") + text + QStringLiteral("' does not exist.") + fallback;
    // Comes after the existence check, so a missing file is reported as missing and not as a wrong
    // format. The name is encoded the way the file system expects it.
    if (!nw::midiout::is_soundfont(QFile::encodeName(text).toStdString()))
        return QStringLiteral("The file '") + text + QStringLiteral("' is not a soundfont (.sf2 or .sf3).") +
               fallback;
    return {};
}

ToolBrowse SoundfontBrowseSetup(const QString& stored) {
    ToolBrowse browse;
    browse.title = QStringLiteral("Select Soundfont");
    browse.filter = QStringLiteral("Soundfonts (*.sf2;*.sf3)|*.sf2;*.sf3|All Files (*.*)|*.*");
    if (stored.isEmpty()) {
        browse.folder = Global::PathOf(QString::fromUtf8(nw::midiout::default_soundfont));
    } else {
        browse.folder = Global::PathOf(stored);
        browse.fileName = stored.mid(browse.folder.size());
    }
    return browse;
}

// Only references are kept, so all three objects must outlive the model; its destructor may still
// call the level source and the sink.
OptionsModel::OptionsModel(const DeviceCatalog& devices, LevelSource& level, MidiSink& midi)
    : devices_(devices), level_(level), midi_(midi) {}

// Harmless after an explicit Unload, because both flags are then already false.
OptionsModel::~OptionsModel() {
    Unload();
}

void OptionsModel::Load(bool shown) {
    shown_ = shown;
    choices_.audioEditor = Global::AudioEditor;
    choices_.midiEditor = Global::MidiEditor;
    choices_.cdPlayer = Global::CDPlayer;
    choices_.mixer = Global::Mixer;
    choices_.soundfont = Global::Soundfont;
    // Any stored value other than 0 becomes 1, so the choice can serve as an index into a pair of
    // buttons.
    choices_.userLevel = Global::UserLevel == 0 ? 0 : 1;
    choices_.britishNames = Global::BritishNames == 0 ? 0 : 1;
    choices_.playEdit = Global::UsagePlayback != 0;
    choices_.notate = Global::UsageNotate != 0;
    choices_.autoPlay = Global::AutoPlay != 0;
    // Only this dialog writes the preview values; a stored value outside the sliders is held to them.
    choices_.previewDuration =
        std::clamp<int>(Global::PreviewDuration, kMinPreviewDuration, kMaxPreviewDuration);
    choices_.previewVelocity =
        std::clamp<int>(Global::PreviewVelocity, kMinPreviewVelocity, kMaxPreviewVelocity);

    audioInputs_ = devices_.AudioInputs();
    choices_.audioEntry = ChooseDeviceEntry(Global::AudioDevice, static_cast<int>(audioInputs_.size()));
    if (!audioInputs_.isEmpty()) {
        // These defaults go in before the test starts, because a failed open replaces them with a
        // red lamp and no wait text.
        lamp_ = LampColour::Idle;
        lampShown_ = true;
        waitShown_ = true;
        if (shown_) StartLevelTest();
    }
    midiOutputs_ = devices_.MidiOutputs();
    choices_.midiEntry = ChooseDeviceEntry(Global::MidiDevice, static_cast<int>(midiOutputs_.size()));
    applyEnabled_ = false;
}

void OptionsModel::Shown() {
    // Without this return a dialog that was loaded visible would open its input a second time.
    if (shown_) return;
    shown_ = true;
    if (choices_.audioEntry >= 0) StartLevelTest();
}

void OptionsModel::Change(const Choices& choices) {
    // Compared before the copy is overwritten; afterwards the old entry is gone.
    const bool newInput = choices.audioEntry != choices_.audioEntry;
    choices_ = choices;
    choices_.previewDuration = std::clamp(choices_.previewDuration, kMinPreviewDuration, kMaxPreviewDuration);
    choices_.previewVelocity = std::clamp(choices_.previewVelocity, kMinPreviewVelocity, kMaxPreviewVelocity);
    applyEnabled_ = true;
    // While the dialog is hidden the new entry is just remembered, and Shown() opens it later.
    if (newInput && shown_ && choices_.audioEntry >= 0) StartLevelTest();
}

void OptionsModel::Apply() {
    Global::CDPlayer = choices_.cdPlayer;
    Global::Mixer = choices_.mixer;
    Global::AudioEditor = choices_.audioEditor;
    Global::MidiEditor = choices_.midiEditor;
    Global::Soundfont = choices_.soundfont;
    Global::UseSoundfont(Global::Soundfont);
    Global::UserLevel = choices_.userLevel;
    Global::BritishNames = choices_.britishNames;
    Global::UsagePlayback = choices_.playEdit ? 1 : 0;
    Global::UsageNotate = choices_.notate ? 1 : 0;
    Global::AutoPlay = choices_.autoPlay ? 1 : 0;
    Global::PreviewDuration = choices_.previewDuration;
    Global::PreviewVelocity = choices_.previewVelocity;
    // With no devices this writes -1, which ChooseDeviceEntry turns into the first entry once a
    // device appears.
    Global::AudioDevice = choices_.audioEntry;
    Global::MidiDevice = choices_.midiEntry;
    applyEnabled_ = false;
}

void OptionsModel::Unload() {
    StopLevelTest();
    if (noteSounding_) EndNote();
}

// ---- Level lamp ----------------------------------------------------------------------------

void OptionsModel::StartLevelTest() {
    StopLevelTest();
    // On failure levelRunning_ stays false, so later ticks leave the lamp red and no Close follows
    // the failed Open.
    const Long result = level_.Open(choices_.audioEntry);
    if (result != 0) {
        // The stored choice stays as it was until the user picks another input.
        Global::Messages().ShowMessage(
            QStringLiteral("ERROR %1: Unable to open audio device.").arg(result) + QStringLiteral("  (") +
                audioInputs_.value(choices_.audioEntry) + QLatin1Char(')'),
            Global::MessageIcon::Critical, QStringLiteral("Audio Device Test Error"), 172);
        lamp_ = LampColour::Red;
        waitShown_ = false;
        return;
    }
    lamp_ = LampColour::Idle;
    waitShown_ = true;
    levelRunning_ = true;
}

void OptionsModel::StopLevelTest() {
    // Pairs each Close with one successful Open.
    if (!levelRunning_) return;
    levelRunning_ = false;
    level_.Close();
    lamp_ = LampColour::Idle;
    waitShown_ = true;
}

void OptionsModel::LevelTick() {
    if (!levelRunning_) return;
    if (level_.Failed()) {
        // Must precede the two assignments below, since stopping sets the lamp to Idle and brings
        // the wait text back. The flag is also cleared before the message appears, so a tick
        // arriving meanwhile does nothing.
        StopLevelTest();
        lamp_ = LampColour::Red;
        waitShown_ = false;
        Global::Messages().ShowMessage(kLevelMonitorFailed, Global::MessageIcon::Exclamation,
                                       QStringLiteral("Audio Device Test Error"), kLevelMonitorFailedHelp);
        return;
    }
    const Long level = level_.Level();
    // The threshold itself counts as loud enough: at 384, a level of 383 is yellow and 384 is
    // green.
    lamp_ = level < Global::InputThreshold ? LampColour::Yellow : LampColour::Green;
    waitShown_ = false;
}

// ---- Test note ------------------------------------------------------------------------------

void OptionsModel::EndNote() {
    midi_.ResetAndClose();
    noteSounding_ = false;
}

void OptionsModel::TestMidi() {
    // Runs even when no note is sounding, so the sink is reset and closed before each open.
    EndNote();
    const Long result = midi_.Open(choices_.midiEntry);
    if (result != 0) {
        Global::Messages().ShowMessage(Global::MidiOpenErrorText(result) + QStringLiteral("  (") +
                                           midiOutputs_.value(choices_.midiEntry) + QLatin1Char(')'),
                                       Global::MessageIcon::Exclamation, QStringLiteral("Test MIDI"), 97);
        return;
    }
    // Program change on the first channel to program 0, then note-on for key 60, middle C. The
    // length is not sent: the caller times it and calls NoteEnded().
    midi_.Send(0xC0, 0, 0);
    midi_.Send(0x90, 60, static_cast<std::uint8_t>(std::clamp(choices_.previewVelocity, 0, 127)));
    noteSounding_ = true;
}

void OptionsModel::NoteEnded() {
    // A timer that fires after Unload finds the flag cleared and leaves the sink alone.
    if (noteSounding_) EndNote();
}

} // namespace media::options
