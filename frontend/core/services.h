// The two outside services the shared procedures need: message boxes and the
// MIDI output. The program installs the real ones at start-up (the Qt message
// boxes of the form toolkit, the process-wide MIDI output layer); tests
// install fakes. Nothing here needs a window.
#pragma once

#include <QString>
#include <cstdint>

namespace Global {

enum class MessageIcon { Critical, Exclamation, Question, Information };

// A modal message box with an OK button, and a Help button that opens the
// help topic `helpContext` when it is not 0.
class MessageService {
  public:
    virtual ~MessageService() = default;
    virtual void ShowMessage(const QString& text, MessageIcon icon, const QString& title,
                             std::int32_t helpContext = 0) = 0;
};

// One short MIDI message on an open output; returns the output layer's result
// code (0 success, 5 invalid handle, 67 busy ...).
class MidiShortMessageOutput {
  public:
    virtual ~MidiShortMessageOutput() = default;
    virtual std::int32_t ShortMsg(std::int32_t handle, std::uint32_t message) = 0;
};

// Installs the services; nullptr restores the defaults (messages written to
// standard error; MIDI through the process-wide MIDI output layer, below).
void SetMessageService(MessageService* service);
void SetMidiOutput(MidiShortMessageOutput* output);
MessageService& Messages();
MidiShortMessageOutput& MidiOutput();

// MIDI output handles of the front end (MidiOutHandle) over the MIDI output
// layer, with the layer's result codes. MidiOutOpen opens `Device` (-1 the
// default) and puts a new handle (never 0) into `Handle`; the default
// MidiOutput() sends on these handles, and an unknown handle gives 5.
std::int32_t MidiOutOpen(std::int32_t& Handle, std::int32_t Device);
std::int32_t MidiOutReset(std::int32_t Handle);
std::int32_t MidiOutClose(std::int32_t Handle);
// The words for a failed MidiOutOpen, by its result code.
QString MidiOpenErrorText(std::int32_t code);

// Hands the chosen soundfont ("" the default) to the built-in synthesizer, of
// this program and of the engines it starts. A chosen soundfont that cannot be
// loaded gives way to the default: the next MidiOutOpen of the synthesizer
// then tells the user so through the message service.
void UseSoundfont(const QString& path);

} // namespace Global
