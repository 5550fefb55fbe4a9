// Note numbers and their names as the user sees and types them: C5 is middle
// C (60); sharp names unless the key list shows a flat key.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <array>

namespace project_editor {

using Global::Long;

// Indexed by pitch class 0..11.
inline const std::array<QString, 12> NoteNames = {
    QStringLiteral("C"),  QStringLiteral("C#"), QStringLiteral("D"),  QStringLiteral("D#"),
    QStringLiteral("E"),  QStringLiteral("F"),  QStringLiteral("F#"), QStringLiteral("G"),
    QStringLiteral("G#"), QStringLiteral("A"),  QStringLiteral("A#"), QStringLiteral("B")};

// Flat names are in force while the key list shows a flat key (positions 9..15).
bool FlatNamesFor(int keyListPosition);

// 60 -> "C5", 70 -> "A#5" or, with flat names, "Bb5". Numbers above 127 keep
// counting octaves (129 -> "A10"); a negative number has no name and gives "".
QString ValToKey(Long Value, bool flatNames);

// "C5" -> 60, "bb4" -> 58, "A10" -> 129; -1 for a text that is no note name.
// Blanks around the name are ignored; the result is not clamped.
Long KeyToVal(const QString& KeyStr);

} // namespace project_editor
