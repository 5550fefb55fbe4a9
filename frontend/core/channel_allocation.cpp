#include "core/channel_allocation.h"

namespace Ensembles {

bool ChannelFree(Long Channel, const ChannelFlags& Used) {
    return Channel >= 1 && Channel <= 16 && Channel != 10 && Used[static_cast<std::size_t>(Channel)] == 0;
}

Long LowestFreeChannel(const ChannelFlags& Used) {
    for (Long c = 1; c <= 16; ++c)
        if (ChannelFree(c, Used)) return c;
    return 0;
}

bool AssignFreeChannels(const PartArray& Active, PartArray& Channel, const ChannelFlags& Used) {
    bool allPlaced = true;
    Long last = 0;
    // The drum part keeps channel 10. A melodic part found on 10 (as older
    // files leave an unused part) is moved off it like any other.
    for (std::size_t n = 0; n + 1 < Channel.size(); ++n) {
        if (Active[n] != 1 || Channel[n] <= 0) continue;
        Long next = last + 1;
        while (next <= 16 && !ChannelFree(next, Used))
            ++next;
        if (next > 16) {
            Channel[n] = 0;
            allPlaced = false;
            continue; // later parts find none either
        }
        Channel[n] = next;
        last = next;
    }
    return allPlaced;
}

ChannelAssignment AssignChannels(Long& MidiChannel, const PartArray& Active, PartArray& Channel,
                                 const ChannelFlags& Used) {
    ChannelAssignment result;
    if (MidiChannel != 10) {
        MidiChannel = LowestFreeChannel(Used);
        if (MidiChannel == 0) {
            MidiChannel = 1;
            result.singleChannelMissing = true;
        }
    }
    result.partsMuted = !AssignFreeChannels(Active, Channel, Used);
    return result;
}

} // namespace Ensembles
