// Score Builder channels: the ensemble's melodic parts get MIDI channels that
// the master MIDI file does not use, never channel 10 (the drums). Plain
// functions over the parts' values; the windows show the messages.
#pragma once

#include "core/global_state.h"

#include <QString>

namespace Ensembles {

using Global::ChannelFlags;
using Global::Long;
using Global::PartArray;

// Shown by the project editor when its single channel finds no free channel
// ("Score Builder", error icon, Help button).
inline const QString kNoChannelLeft = QStringLiteral("No MIDI channels remaining for Score Builder.");
// Shown by the project editor, once, when parts of the ensemble find none.
inline const QString kEnsembleTooLarge =
    QStringLiteral("Not enough MIDI channels available for Score Builder. Please select a smaller ensemble.");
// Shown by the ensemble editor, once per allocation, when parts were muted
// ("Score Builder", exclamation icon).
inline const QString kChannelsMuted =
    QStringLiteral("Not enough MIDI channels available for Score Builder. Some channels have been muted.");

// Whether `Channel` (1..16) is free for a melodic part: not 10 and not marked
// in `Used` (indexed by channel, nonzero where the master file uses it).
bool ChannelFree(Long Channel, const ChannelFlags& Used);

// The lowest free channel; 0 when there is none.
Long LowestFreeChannel(const ChannelFlags& Used);

// One allocation pass: every melodic part that takes part (parts 0..14,
// Active 1, channel above 0) gets, in part order, the next free channel above
// the one given before it; a part for which none is left up to 16 gets
// channel 0 (muted). Muted and inactive parts and the drum part keep their
// channels. Returns false when some part was muted for want of a channel.
bool AssignFreeChannels(const PartArray& Active, PartArray& Channel, const ChannelFlags& Used);

struct ChannelAssignment {
    bool singleChannelMissing = false; // kNoChannelLeft
    bool partsMuted = false;           // kEnsembleTooLarge
};

// The project editor's allocation, to run only while a master MIDI file is
// set (otherwise loading an ensemble keeps its channels): the single channel
// `MidiChannel` (left alone on 10) becomes the lowest free channel, or 1 when
// there is none; then the parts as AssignFreeChannels gives them.
ChannelAssignment AssignChannels(Long& MidiChannel, const PartArray& Active, PartArray& Channel,
                                 const ChannelFlags& Used);

} // namespace Ensembles
