// What a project of one part keeps of an ensemble, and what the user is told.
#include "project_editor/single_part.h"

#include <gtest/gtest.h>

using Global::PartArray;
using project_editor::SinglePart;
using project_editor::SinglePartNotice;
using project_editor::SinglePartOf;

namespace {

// One row of the table: `active` and `channels` are parallel lists, and the fields after them are
// the expected result. A `part` of -1 means that no instrument is kept.
struct PartCase {
    const char* name;
    std::vector<int> active;   // active parts
    std::vector<int> channels; // their channels
    int part;
    int channel;
    int program;
    int others;
    bool drums;
};

// An active part on channel 0 is passed over and not counted among the others, so parts 0 and 4 on
// channels 0 and 9 keep part 4 with 0 others. Part 15 on channel 10 sets `drums` and is neither
// kept nor counted.
TEST(SinglePart, TheFirstActiveInstrumentOnAChannelIsKept) {
    const PartCase cases[] = {
        {"one part", {3}, {5}, 3, 5, 43, 0, false},
        {"three parts", {1, 2, 6}, {2, 3, 7}, 1, 2, 41, 2, false},
        {"a muted first part", {0, 4}, {0, 9}, 4, 9, 44, 0, false},
        {"an instrument and the drums", {2, 15}, {4, 10}, 2, 4, 42, 0, true},
        {"drums only", {15}, {10}, -1, 0, 0, 0, true},
        {"nothing active", {}, {}, -1, 0, 0, 0, false},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        PartArray active{}, channel{}, patch{};
        // Each part gets its own program number, 40 plus its index, so the result shows which part
        // it was read from: part 1 must give 41, while part 6 would give 46.
        for (std::size_t n = 0; n < patch.size(); ++n)
            patch[n] = 40 + static_cast<Global::Long>(n);
        for (std::size_t i = 0; i < c.active.size(); ++i) {
            active[static_cast<std::size_t>(c.active[i])] = 1;
            channel[static_cast<std::size_t>(c.active[i])] = c.channels[i];
        }
        const SinglePart kept = SinglePartOf(active, channel, patch);
        EXPECT_EQ(kept.part, c.part);
        // Without a kept part, channel and program are not compared; the zeros in those rows are
        // only fillers.
        if (c.part >= 0) {
            EXPECT_EQ(kept.channel, c.channel);
            EXPECT_EQ(kept.program, c.program);
        }
        EXPECT_EQ(kept.otherInstruments, c.others);
        EXPECT_EQ(kept.drums, c.drums);
    }
}

TEST(SinglePart, TheNoticeSaysWhatIsNotConverted) {
    const QString app = QStringLiteral("Notewrighter Chordane");
    const QString program = QStringLiteral("19 - Church Organ");
    SinglePart one;
    one.part = 0;
    // Nothing is left out of a project with one instrument and no drums, so there is no notice at
    // all.
    EXPECT_FALSE(SinglePartNotice(one, app, QStringLiteral("Organ"), program, 1));

    SinglePart trio = one;
    trio.otherInstruments = 2;
    // The program name and channel in the text come from the arguments, not from the `SinglePart`.
    EXPECT_EQ(SinglePartNotice(trio, app, QStringLiteral("Trio"), program, 3),
              QStringLiteral("Notewrighter Chordane converts a single instrument.  Of the ensemble \"Trio\", "
                             "only its first instrument, 19 - Church Organ on channel 3, is converted; its "
                             "other instruments are not."));
    // Copied from `trio`, so it has both two other instruments and drums, and the sentence must
    // join the two.
    SinglePart band = trio;
    band.drums = true;
    EXPECT_TRUE(SinglePartNotice(band, app, QStringLiteral("Band"), program, 3)
                    ->endsWith(QStringLiteral("its other instruments and its drums are not.")));
    SinglePart kit = one;
    kit.drums = true;
    EXPECT_TRUE(SinglePartNotice(kit, app, QStringLiteral("Kit"), program, 3)
                    ->endsWith(QStringLiteral("its drums are not.")));
    // A default `SinglePart` has no kept part, which selects the other wording: the program and
    // channel passed in are named as what stays.
    SinglePart none;
    EXPECT_EQ(
        SinglePartNotice(none, app, QStringLiteral("Drums"), program, 1),
        QStringLiteral("Notewrighter Chordane converts a single instrument, and the ensemble \"Drums\" has "
                       "no active instrument part: 19 - Church Organ on channel 1 stays the instrument "
                       "converted."));
}

} // namespace
