/*
 * Pins down how active parts get MIDI channels: in part order, each takes the lowest channel used
 * neither by the master file nor by an earlier part, while 10 stays with the drum part, part 15.
 * The tests start from the arrays of Parts and the flags of masterUses; the allocation changes the
 * channels in place and returns false when some part found none.
 */
#include "core/channel_allocation.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace Ensembles;

namespace {

// The flags are indexed by the channel number itself, 1..16, so entry 0 stays clear.
ChannelFlags masterUses(std::initializer_list<int> channels) {
    ChannelFlags used{};
    for (int c : channels)
        used[static_cast<std::size_t>(c)] = -1;
    return used;
}

// Parts 0..count-1 active on channels 1, 2, 3 ...; the drum part on 10.
struct Parts {
    explicit Parts(int count) {
        for (int n = 0; n < Global::kParts; ++n) {
            auto at = static_cast<std::size_t>(n);
            active[at] = n < count ? 1 : 0;
            channel[at] = n + 1;
        }
        // Set after the loop, which gave part 15 channel 16 and left it inactive.
        active[15] = 1;
        channel[15] = 10;
    }
    PartArray active{};
    PartArray channel{};
};

} // namespace

TEST(ChannelAllocation, WithoutAMasterFileMelodicPartsSkipTheDrumChannel) {
    Parts parts(12);
    EXPECT_TRUE(AssignFreeChannels(parts.active, parts.channel, ChannelFlags{}));
    // Part 9 would come to channel 10 and gets 11 instead, which shifts the later parts by one.
    const Long expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13};
    for (std::size_t n = 0; n < 12; ++n)
        EXPECT_EQ(parts.channel[n], expected[n]) << n;
    EXPECT_EQ(parts.channel[12], 13); // inactive parts keep theirs
    EXPECT_EQ(parts.channel[15], 10);
}

// Older files leave an unused part on channel 10; once active it must not
// play on the drum channel.
TEST(ChannelAllocation, AMelodicPartOnTheDrumChannelIsMovedOff) {
    // Only the drum part starts active. Part 9 then gets 2, not 11, because part 0 is the only
    // active part before it.
    Parts parts(0);
    parts.active[0] = parts.active[9] = 1;
    parts.channel[9] = 10;
    EXPECT_TRUE(AssignFreeChannels(parts.active, parts.channel, ChannelFlags{}));
    EXPECT_EQ(parts.channel[0], 1);
    EXPECT_EQ(parts.channel[9], 2);
    EXPECT_EQ(parts.channel[15], 10);
}

TEST(ChannelAllocation, PartsAvoidTheMasterFileAndAreMutedWhenNoneIsLeft) {
    Parts parts(5);
    const ChannelFlags used = masterUses({1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14});
    EXPECT_FALSE(AssignFreeChannels(parts.active, parts.channel, used));
    // The master file leaves 9, 15 and 16 besides the drum channel, so parts 3 and 4 get 0, which
    // means muted.
    const Long expected[] = {9, 15, 16, 0, 0};
    for (std::size_t n = 0; n < 5; ++n)
        EXPECT_EQ(parts.channel[n], expected[n]) << n;
    EXPECT_EQ(parts.channel[15], 10);
}

TEST(ChannelAllocation, MutedPartsFreeTheirChannelForTheNext) {
    Parts parts(4);
    parts.channel[1] = 0; // muted
    EXPECT_TRUE(AssignFreeChannels(parts.active, parts.channel, ChannelFlags{}));
    EXPECT_EQ(parts.channel[0], 1);
    EXPECT_EQ(parts.channel[1], 0);
    EXPECT_EQ(parts.channel[2], 2);
    EXPECT_EQ(parts.channel[3], 3);

    // The placeholder equals part 0's channel, so the array starts as 1, 1, 2, 3 and comes out as
    // 1, 2, 3, 4.
    parts.channel[1] = 1; // unmuted: a placeholder the allocation replaces
    EXPECT_TRUE(AssignFreeChannels(parts.active, parts.channel, ChannelFlags{}));
    EXPECT_EQ(parts.channel[1], 2);
    EXPECT_EQ(parts.channel[3], 4);
}

TEST(ChannelAllocation, TheProjectEditorsSingleChannelAndParts) {
    struct Case {
        std::initializer_list<int> used;
        Long midiChannelBefore, midiChannelAfter;
        bool singleMissing, partsMuted;
        Long part0, part2;
    };
    // In the first row the single channel and part 0 both get 3: neither blocks the other. In the
    // second only 10 is free, so the single channel falls back to 1 and is reported missing, and
    // the parts are muted.
    const Case cases[] = {
        {{1, 2}, 5, 3, false, false, 3, 5},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}, 4, 1, true, true, 0, 0},
        {{1, 2}, 10, 10, false, false, 3, 5}, // the single channel stays on the drums
        {{}, 7, 1, false, false, 1, 3},
    };
    for (const Case& c : cases) {
        Parts parts(3);
        Long midiChannel = c.midiChannelBefore;
        const ChannelAssignment result =
            AssignChannels(midiChannel, parts.active, parts.channel, masterUses(c.used));
        EXPECT_EQ(midiChannel, c.midiChannelAfter);
        EXPECT_EQ(result.singleChannelMissing, c.singleMissing);
        EXPECT_EQ(result.partsMuted, c.partsMuted);
        EXPECT_EQ(parts.channel[0], c.part0);
        EXPECT_EQ(parts.channel[2], c.part2);
        EXPECT_EQ(parts.channel[15], 10);
    }
    // Channels 1..9 are taken and 10 is passed over although the master file does not use it.
    EXPECT_EQ(LowestFreeChannel(masterUses({1, 2, 3, 4, 5, 6, 7, 8, 9})), 11);
}
