/*
 * Forwards the device interfaces to the MIDI, capture and device-name calls of the layers below.
 * SharedMidiSink keeps its handle and last result in globals, so its objects all act on the same
 * output, while a level source owns its own capture. Open comes before sending or reading levels.
 */
#include "media/devices.h"

#include "audio/audio.h"
#include "audio/capture.h"
#include "core/procedures.h"
#include "core/services.h"
#include "midiout/midiout.h"

namespace media {

Long SharedMidiSink::Open(Long device) {
    Global::MidiResult = Global::MidiOutOpen(Global::MidiOutHandle, device);
    return Global::MidiResult;
}

void SharedMidiSink::Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Global::SendMidiShortMsg(status, data1, data2);
}

void SharedMidiSink::ResetAndClose() {
    Global::MidiOutReset(Global::MidiOutHandle);
    // Closing comes second because the reset needs the open handle. Only the result of the close
    // is kept.
    Global::MidiResult = Global::MidiOutClose(Global::MidiOutHandle);
}

namespace {

class CaptureLevelSource final : public LevelSource {
  public:
    explicit CaptureLevelSource(const nw::Clock& clock) : clock_(clock) {}
    Long Open(Long device) override { return capture_.open(static_cast<int>(device), 1, 4.0, clock_); }
    // A capture that is not open reads as level 0 and not as failed.
    Long Level() override { return capture_.is_open() ? capture_.level() : 0; }
    bool Failed() const override { return capture_.is_open() && capture_.lost(); }
    void Close() override { capture_.close(); }

  private:
    // Held by reference, so the clock must outlive the level source.
    const nw::Clock& clock_;
    nw::audio::Capture capture_;
};

QStringList ToList(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return list;
}

} // namespace

std::unique_ptr<LevelSource> MakeCaptureLevelSource(const nw::Clock& clock) {
    return std::make_unique<CaptureLevelSource>(clock);
}

QStringList SystemDeviceCatalog::AudioInputs() const {
    return ToList(nw::audio::input_device_names());
}

QStringList SystemDeviceCatalog::MidiOutputs() const {
    return ToList(nw::midiout::device_names());
}

} // namespace media
