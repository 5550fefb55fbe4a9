// The devices the recorder and the Options dialog talk to, behind small
// interfaces so that tests can hand in fakes: a MIDI output for clicks and
// test notes, an input level source for meters and lamps, and the lists of
// audio input and MIDI output devices.
#pragma once

#include "core/global_state.h"
#include "nw_clock.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace media {

using Global::Long;

// One MIDI output opened for a while (the metronome's clicks, the Options
// dialog's test note).
class MidiSink {
  public:
    virtual ~MidiSink() = default;
    // Opens `device`; returns the result code (0 when open).
    virtual Long Open(Long device) = 0;
    // One short message; only called while open.
    virtual void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    // Silences every note and closes; harmless when nothing is open.
    virtual void ResetAndClose() = 0;
};

// The front end's shared MIDI output: opens into MidiOutHandle, sends with
// SendMidiShortMsg (which reports its own failures) and keeps MidiResult.
class SharedMidiSink final : public MidiSink {
  public:
    Long Open(Long device) override;
    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void ResetAndClose() override;
};

// The current input level of an audio input device, 0 to 32767.
class LevelSource {
  public:
    virtual ~LevelSource() = default;
    // Starts reading `device` (-1 the default input); 0 when it runs, else a result code.
    virtual Long Open(Long device) = 0;
    virtual Long Level() = 0;
    // Set when the open input stopped delivering (unplugged, taken by
    // another program, or nothing delivered for two seconds): its level no
    // longer moves.
    virtual bool Failed() const = 0;
    virtual void Close() = 0;
};

// Said when an input that opened stops delivering its level, or its take.
inline const QString kLevelMonitorFailed = QStringLiteral("Unable to monitor recording level.");
inline constexpr int kLevelMonitorFailedHelp = 171;

// The level of a capture on the audio layer; `clock` times its stall limit.
std::unique_ptr<LevelSource> MakeCaptureLevelSource(const nw::Clock& clock = nw::system_clock());

// The devices a machine offers, in device order: entry k is device k.
class DeviceCatalog {
  public:
    virtual ~DeviceCatalog() = default;
    virtual QStringList AudioInputs() const = 0;
    virtual QStringList MidiOutputs() const = 0;
};

// The audio layer's inputs and the MIDI layer's outputs (device 0 the synthesizer).
class SystemDeviceCatalog final : public DeviceCatalog {
  public:
    QStringList AudioInputs() const override;
    QStringList MidiOutputs() const override;
};

} // namespace media
