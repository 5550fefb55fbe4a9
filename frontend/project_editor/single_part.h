// What a project of one part (the Chordane edition) keeps of an ensemble: the
// channel and program of its first active instrument. The drum part and the
// further instruments cannot go into such a project; the user is told so when
// the ensemble is chosen.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <optional>

namespace project_editor {

struct SinglePart {
    int part = -1; // the first active instrument part (0..14), -1 for none
    Global::Long channel = 0;
    Global::Long program = 0;
    int otherInstruments = 0; // active instrument parts after the first
    bool drums = false;       // the drum part is active
};

// The first active instrument part on a channel (1..16) of the ensemble.
SinglePart SinglePartOf(const Global::PartArray& Active, const Global::PartArray& Channel,
                        const Global::PartArray& Patch);

// What the user is told when an ensemble is chosen for a project of one part
// (`program` the instrument as the patch list names it, `channel` its channel);
// nothing when the ensemble is one instrument and no drums.
std::optional<QString> SinglePartNotice(const SinglePart& part, const QString& appTitle,
                                        const QString& ensemble, const QString& program,
                                        Global::Long channel);

} // namespace project_editor
