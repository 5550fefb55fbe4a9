/*
 * Logs each open, send and close in one list, in call order, stamped with fake-clock milliseconds.
 */
#include "media/tests/device_fakes.h"

#include <chrono>

namespace mediatest {

double TimedMidiSink::Now() const {
    return std::chrono::duration<double, std::milli>(clock_.now() - start_).count();
}

Long TimedMidiSink::Open(Long device) {
    calls.push_back({Now(), "open", {static_cast<int>(device)}});
    return openResult;
}

void TimedMidiSink::Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    calls.push_back({Now(), "send", {status, data1, data2}});
}

void TimedMidiSink::ResetAndClose() {
    calls.push_back({Now(), "close", {}});
}

std::vector<MidiCall> TimedMidiSink::Sends() const {
    std::vector<MidiCall> sends;
    // The kind is tested first because a close has no bytes to index. The mask drops the channel:
    // 0x93 becomes 0x90 and is kept, 0x83 becomes 0x80 and is not.
    for (const MidiCall& call : calls)
        if (call.kind == "send" && (call.bytes[0] & 0xF0) == 0x90) sends.push_back(call);
    return sends;
}

} // namespace mediatest
