// Whether two names lead to one file, and whether a file lies in a folder,
// decided as the system would resolve the names when the file is opened:
// links, "." and ".." in the existing part of a path are followed, so a
// file not written yet is known under every spelling of its name.
#pragma once

#include <QString>

namespace Global {

// Where `path` leads: the real path of an existing file; otherwise the real
// path of its nearest existing folder with the rest of the name after it (a
// link that leads nowhere yet counts as the file it would create). A relative
// path starts from the current folder; "" stays "".
QString RealLocation(const QString& path);

// True when both paths name one file: the same existing file (also through a
// hard link), or the same real location where nothing exists yet.
bool IsSameFile(const QString& a, const QString& b);

// True when `path` lies inside `folder` (at any depth), by real locations.
bool IsInsideFolder(const QString& path, const QString& folder);

} // namespace Global
