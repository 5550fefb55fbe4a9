// Whether two names lead to one file, and whether a file lies in a folder,
// decided as the system would resolve the names when the file is opened:
// links, "." and ".." in the existing part of a path are followed, so a
// file not written yet is known under every spelling of its name.
#pragma once

#include <QHash>
#include <QString>
#include <map>
#include <sys/types.h>
#include <utility>

namespace Global {

// The longest name, in bytes, that the system opens: its path limit less the
// closing zero.
qsizetype LongestFileName();

// True when `path` is longer than the system opens (LongestFileName).
bool IsNameTooLong(const QString& path);

// The longest name, in bytes, that a folder holds for one of its files.
qsizetype LongestNamePart();

// Why the system cannot open `path` for the length of its name alone, to
// follow "cannot be ...: ", or "": the whole name is longer than
// LongestFileName, or a part of it between slashes is longer than
// LongestNamePart.
QString NameLengthProblem(const QString& path);

// Why no file can be made in the folder of `path`, in the system's words
// ("Permission denied", "Read-only file system", "No such file or
// directory", ...), or "" when this user may make one there: the folder the
// name gives up to its last slash may be written in and searched (it need
// not be listed). A name without a slash is in the current folder; "" asks
// nothing.
QString FolderWriteProblem(const QString& path);

// Where `path` leads: the real path of an existing file; otherwise the real
// path of its nearest existing folder with the rest of the name after it (a
// link that leads nowhere yet counts as the file it would create). A relative
// path starts from the current folder; "" stays "". Found in one pass over
// the name, however deep it is.
QString RealLocation(const QString& path);

// What a name leads to, found once so that it can be compared with many
// names without resolving it again: the file's device and inode where it
// exists, and its real location (RealLocation).
class FileIdentity {
  public:
    FileIdentity() = default;
    explicit FileIdentity(const QString& path);

    // True when both name one file, by IsSameFile's rule.
    bool IsSame(const FileIdentity& other) const;
    // True when the file lies inside `folder` (at any depth), by real locations.
    bool IsInside(const FileIdentity& folder) const;

    bool IsEmpty() const { return empty_; }
    bool Exists() const { return exists_; }
    const QString& Location() const { return location_; }
    // True when the name leads through more links than the system follows
    // (a link that leads back to itself, at any remove).
    bool TooManyLinks() const { return tooManyLinks_; }

  private:
    friend class FileIdentitySet;
    bool empty_ = true;
    bool exists_ = false;
    bool tooManyLinks_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    QString location_;
};

// Many names, each resolved once, among which the names of one file are
// counted without comparing a name with each of the others.
class FileIdentitySet {
  public:
    void Add(const FileIdentity& file);
    // How many of the names added are the same file as `file` (IsSame).
    int CountSame(const FileIdentity& file) const;

  private:
    std::map<std::pair<dev_t, ino_t>, int> existing_; // by device and inode
    QHash<QString, int> absentAt_;                    // names of nothing yet, by location
    QHash<QString, int> anyAt_;                       // every name, by location
};

// True when both paths name one file: the same existing file (also through a
// hard link), or the same real location where nothing exists yet.
bool IsSameFile(const QString& a, const QString& b);

// True when `path` lies inside `folder` (at any depth), by real locations.
bool IsInsideFolder(const QString& path, const QString& folder);

} // namespace Global
