// Fakes of the media devices that the tests of several media windows share:
// a MIDI sink that notes the fake clock's time of every call, and a level
// source that returns the levels a test sets.
#pragma once

#include "media/devices.h"
#include "nw_clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

using Global::Long;

struct MidiCall {
    double ms = 0;          // fake clock time since the sink was made
    std::string kind;       // "open", "send", "close"
    std::vector<int> bytes; // "send": status, data 1, data 2; "open": the device
};

class TimedMidiSink final : public media::MidiSink {
  public:
    explicit TimedMidiSink(nw::FakeClock& clock) : clock_(clock), start_(clock.now()) {}
    Long Open(Long device) override;
    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void ResetAndClose() override;
    // The note-ons sent, as (ms, note, velocity).
    std::vector<MidiCall> Sends() const;

    std::vector<MidiCall> calls;
    Long openResult = 0;

  private:
    double Now() const;
    nw::FakeClock& clock_;
    nw::Clock::time_point start_;
};

class FakeLevelSource final : public media::LevelSource {
  public:
    Long Open(Long device) override {
        ++opens;
        lastDevice = device;
        open = openResult == 0;
        return openResult;
    }
    Long Level() override { return level; }
    bool Failed() const override { return open && failed; }
    void Close() override {
        ++closes;
        open = false;
    }
    Long openResult = 0;
    Long level = 0;
    bool failed = false; // the input stops delivering while open
    Long lastDevice = -99;
    int opens = 0;
    int closes = 0;
    bool open = false;
};

} // namespace mediatest
