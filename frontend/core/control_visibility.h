// Which controls of the project editor a user sees, by user level and by what
// the MIDI files are meant for (playback, notation); and the texts of the
// timing resolution list, in American or British note values or, without
// notation, in notes per beat.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <QStringList>
#include <map>

namespace project_editor {

using Global::Long;
using Global::Single;

// Every control the preferences govern, by name, and whether it is shown.
// Controls not listed are always shown. A control inside a hidden frame is
// hidden with it whatever this says.
std::map<QString, bool> HideControls(Long UserLevel, Long UsagePlayback, Long UsageNotate);

// The 17 entries of the resolution list and its label. `beatValue` is the
// number the beat value list shows ("1" ... "32"), used for notes per beat.
QStringList ResolutionListTexts(Long UsageNotate, Long BritishNames, double beatValue);
QString ResolutionLabel(Long UsageNotate);

// Resolution <-> list position: -1 is "Auto Detect" (position 0); a stored
// value beyond the list takes its last entry.
int ResolutionPosition(Single Resolution);
Single ResolutionForPosition(int position);

// The "Beats Per Chord:" list for a meter of `beatsPerMeasure` beats, with the
// entry it selects: half a measure for an even meter, a whole one for an odd
// meter, "Auto" without a meter.
struct ChordResList {
    QStringList items;
    int selected = 0;
};
ChordResList LoadChordRes(Long beatsPerMeasure);

} // namespace project_editor
