// libFuzzer target: the Standard MIDI File reader on any bytes.  Besides the
// sanitizers it checks that the timeline is in time order, stays within its
// entry limit and gives every tick a time.
#include "smf/smf.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nw::smf::Sequence s;
    if (nw::smf::parse(data, size, s) != nw::smf::ReadError::none) {
        if (!s.events.empty() || !s.tempos.empty()) std::abort();
        return 0;
    }
    const std::size_t entries =
        s.events.size() + s.tempos.size() + s.time_signatures.size() + s.key_signatures.size();
    if (entries > nw::smf::kMaxTimelineEntries) std::abort();
    for (std::size_t i = 1; i < s.events.size(); ++i) {
        const auto& a = s.events[i - 1];
        const auto& b = s.events[i];
        if (a.micros > b.micros || a.tick > b.tick || (a.tick == b.tick && a.order >= b.order)) std::abort();
    }
    if (s.end_micros < 0 || s.end_micros > nw::smf::kMaxMicros) std::abort();
    (void)nw::smf::summarize(s);
    return 0;
}
