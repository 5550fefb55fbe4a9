// The players' copy of a WAV file, made behind the long-work window: a long
// recording takes seconds to copy, and the windows keep painting meanwhile.
#pragma once

#include <QString>

class QWidget;

namespace nw {

// Makes (or reuses) the copy of `file` at `copy` that a player plays from.
// False with the reason, a sentence, in `problem`.
bool CopyForPlaying(QWidget* owner, const QString& file, const QString& copy, QString& problem);

} // namespace nw
