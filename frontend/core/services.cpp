/*
 * Keeps the installed message and MIDI services and a table of open MIDI outputs, and routes the
 * front end's MIDI calls through them. MidiOutOpen files each opened output under a fresh handle;
 * the default sender, MidiOutReset and MidiOutClose look it up by that handle and answer 5 when it
 * is not in the table.
 */
#include "core/services.h"

#include "midiout/midiout.h"
#include "midiout/synth.h"

#include <QFile>

#include <cstdio>
#include <map>
#include <memory>

namespace Global {
namespace {

constexpr std::int32_t kInvalidHandle = 5;
constexpr std::int32_t kBadDeviceId = 2;

class StandardErrorMessages final : public MessageService {
  public:
    void ShowMessage(const QString& text, MessageIcon, const QString& title, std::int32_t) override {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    }
};

// The map owns its outputs, so erasing an entry destroys the output. Being local to the function,
// it is built on first use and does not depend on the order of static initialisation.
std::map<std::int32_t, std::unique_ptr<nw::midiout::Output>>& openOutputs() {
    static std::map<std::int32_t, std::unique_ptr<nw::midiout::Output>> outputs;
    return outputs;
}

nw::midiout::Output* outputFor(std::int32_t handle) {
    auto it = openOutputs().find(handle);
    return it == openOutputs().end() ? nullptr : it->second.get();
}

class LayerMidiOutput final : public MidiShortMessageOutput {
  public:
    std::int32_t ShortMsg(std::int32_t handle, std::uint32_t message) override {
        if (auto* output = outputFor(handle)) return output->send(message);
        return kInvalidHandle;
    }
};

StandardErrorMessages defaultMessages;
LayerMidiOutput defaultMidi;
// Neither pointer is ever null, because the setters turn nullptr into the default; the getters
// therefore dereference without a check. An installed service is not owned and must outlive its
// use here.
MessageService* messages = &defaultMessages;
MidiShortMessageOutput* midi = &defaultMidi;

} // namespace

void SetMessageService(MessageService* service) {
    messages = service ? service : &defaultMessages;
}
void SetMidiOutput(MidiShortMessageOutput* output) {
    midi = output ? output : &defaultMidi;
}
MessageService& Messages() {
    return *messages;
}
MidiShortMessageOutput& MidiOutput() {
    return *midi;
}

QString MidiOpenErrorText(std::int32_t code) {
    switch (code) {
    case 2:
        return QStringLiteral("MMSYSTEM: The specified device identifier is out of range.");
    case 4:
        return QStringLiteral(
            "MMSYSTEM: The specified resource is already allocated.  If another MIDI program "
            "is running, close it and try again.");
    case 7:
        return QStringLiteral("MMSYSTEM: The system is unable to allocate or lock memory.");
    case 11:
        return QStringLiteral("MMSYSTEM: The specified pointer or structure is invalid.");
    case 68:
        return QStringLiteral("MMSYSTEM: No MIDI port was found.");
    default:
        return QStringLiteral("MMSYSTEM: Error ") + QString::number(code);
    }
}

std::int32_t MidiOutOpen(std::int32_t& Handle, std::int32_t Device) {
    static std::int32_t lastHandle = 0;
    auto output = std::make_unique<nw::midiout::Output>();
    int result = output->open(Device);
    // The notice is taken before the result is looked at, so the user gets it even when the open
    // fails.
    if (const std::string notice = nw::midiout::take_soundfont_notice(); !notice.empty())
        Messages().ShowMessage(QString::fromStdString(notice), MessageIcon::Exclamation,
                               QStringLiteral("Soundfont"));
    if (result != 0) return result;
    // Handles count up from 1 and a closed one is not handed out again, so a stale handle gives 5
    // rather than reaching another output. After a failed open, Handle is unchanged.
    Handle = ++lastHandle;
    openOutputs()[Handle] = std::move(output);
    return 0;
}

std::int32_t MidiOutReset(std::int32_t Handle) {
    if (auto* output = outputFor(Handle)) return output->reset();
    return kInvalidHandle;
}

std::int32_t MidiOutClose(std::int32_t Handle) {
    auto it = openOutputs().find(Handle);
    if (it == openOutputs().end()) return kInvalidHandle;
    // The entry goes whatever close() returns; its code is only passed on.
    int result = it->second->close();
    openOutputs().erase(it);
    return result;
}

void UseSoundfont(const QString& path) {
    nw::midiout::set_soundfont(QFile::encodeName(path).toStdString());
}

} // namespace Global
