/*
 * Holds the current message and MIDI services behind two pointers that start at built-in defaults.
 * Callers reach them through Messages and MidiOutput, which dereference without a check, so the
 * pointers must never be null.
 */
#include "shell/core/services.h"

#include <cstdio>

namespace Global {
namespace {

class StandardErrorMessages final : public MessageService {
public:
    void ShowMessage(const QString& text, MessageIcon, const QString& title, std::int32_t) override {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    }
};

// Until the MIDI output layer is bound every handle is invalid.
class NoMidiOutput final : public MidiShortMessageOutput {
public:
    std::int32_t ShortMsg(std::int32_t, std::uint32_t) override { return 5; }
};

StandardErrorMessages defaultMessages;
NoMidiOutput defaultMidi;
MessageService* messages = &defaultMessages;
MidiShortMessageOutput* midi = &defaultMidi;

} // namespace

// Null brings the default back. The service is not owned: it must outlive its use here.
void SetMessageService(MessageService* service) { messages = service ? service : &defaultMessages; }
void SetMidiOutput(MidiShortMessageOutput* output) { midi = output ? output : &defaultMidi; }
MessageService& Messages() { return *messages; }
MidiShortMessageOutput& MidiOutput() { return *midi; }

} // namespace Global
