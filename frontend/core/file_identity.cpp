#include "core/file_identity.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Global {

namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kLinkLimit = 40;

QString Absolute(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

// Puts the parts of `name` between its slashes on `rest`, its first part
// last, where the walk takes it next.
void PushParts(std::vector<QByteArray>& rest, const QByteArray& name) {
    const std::size_t first = rest.size();
    qsizetype from = 0;
    while (from < name.size()) {
        qsizetype slash = name.indexOf('/', from);
        if (slash < 0) slash = name.size();
        if (slash > from) rest.push_back(name.mid(from, slash - from));
        from = slash + 1;
    }
    std::reverse(rest.begin() + static_cast<std::ptrdiff_t>(first), rest.end());
}

struct Resolved {
    QByteArray path;
    bool tooManyLinks = false;
};

// Walks the absolute name `absolute` part by part from "/", as the system
// does when it opens it: each existing part is looked at once, a link is
// followed (at most kLinkLimit of them) by putting its target's parts in
// front of the rest, and from the first part that does not exist on the rest
// is only text. One pass over the name and the links' targets, without
// recursion, so no name is too deep for it.
Resolved Resolve(const QByteArray& absolute) {
    Resolved result;
    // A name the system opens can be resolved by the system at once.
    if (absolute.size() < PATH_MAX) {
        if (char* real = ::realpath(absolute.constData(), nullptr)) {
            result.path = QByteArray(real);
            std::free(real);
            return result;
        }
    }
    std::vector<QByteArray> rest;
    PushParts(rest, absolute);
    QByteArray here("/");
    bool onlyText = false;
    int links = 0;
    while (!rest.empty()) {
        const QByteArray part = std::move(rest.back());
        rest.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            // `here` holds no link, so its text's parent is its real parent.
            const qsizetype slash = here.lastIndexOf('/');
            here.truncate(slash > 0 ? slash : 1);
            continue;
        }
        const qsizetype before = here.size();
        if (!here.endsWith('/')) here += '/';
        here += part;
        if (onlyText) continue;
        struct stat info {};
        if (::lstat(here.constData(), &info) != 0) {
            onlyText = true; // nothing exists from here on
            continue;
        }
        if (!S_ISLNK(info.st_mode)) continue;
        if (links == kLinkLimit) {
            result.tooManyLinks = true;
            onlyText = true;
            continue;
        }
        ++links;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length =
            ::readlink(here.constData(), target.data(), static_cast<std::size_t>(PATH_MAX));
        if (length <= 0 || length >= PATH_MAX) {
            onlyText = true;
            continue;
        }
        // A link to a file not made yet: writing through it creates its target.
        target.truncate(length);
        here.truncate(before);
        if (target.startsWith('/')) here = "/";
        PushParts(rest, target);
    }
    result.path = here;
    return result;
}

} // namespace

qsizetype LongestFileName() {
    return PATH_MAX - 1;
}

bool IsNameTooLong(const QString& path) {
    return QFile::encodeName(path).size() > LongestFileName();
}

qsizetype LongestNamePart() {
    return NAME_MAX;
}

QString NameLengthProblem(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (name.size() > LongestFileName())
        return QStringLiteral("its name is longer than the %1 bytes the system allows")
            .arg(LongestFileName());
    const QList<QByteArray> parts = name.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].size() <= LongestNamePart()) continue;
        return (i + 1 == parts.size()
                    ? QStringLiteral(
                          "the last part of its name is longer than the %1 bytes the system allows")
                    : QStringLiteral("a folder in its name has a name longer than the %1 bytes the system "
                                     "allows"))
            .arg(LongestNamePart());
    }
    return {};
}

QString FolderWriteProblem(const QString& path) {
    if (path.isEmpty()) return {};
    const QByteArray name = QFile::encodeName(path);
    // Up to and with the slash, so that a file where a folder is named is
    // said not to be a folder.
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : name.left(slash + 1);
    // Judged for the effective user, who makes the file, with every way the
    // system grants access (modes, access lists, read-only mounts).
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0) return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString RealLocation(const QString& path) {
    if (path.isEmpty()) return {};
    return QFile::decodeName(Resolve(QFile::encodeName(Absolute(path))).path);
}

FileIdentity::FileIdentity(const QString& path) : empty_(path.isEmpty()) {
    if (empty_) return;
    struct stat info {};
    exists_ = ::stat(QFile::encodeName(path).constData(), &info) == 0;
    if (exists_) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    const Resolved resolved = Resolve(QFile::encodeName(Absolute(path)));
    location_ = QFile::decodeName(resolved.path);
    tooManyLinks_ = resolved.tooManyLinks;
}

bool FileIdentity::IsSame(const FileIdentity& other) const {
    if (empty_ || other.empty_) return false;
    if (exists_ && other.exists_) return device_ == other.device_ && inode_ == other.inode_;
    return location_ == other.location_;
}

bool FileIdentity::IsInside(const FileIdentity& folder) const {
    if (empty_ || folder.empty_) return false;
    QString inside = folder.location_;
    if (!inside.endsWith(QLatin1Char('/'))) inside += QLatin1Char('/');
    return location_.startsWith(inside);
}

void FileIdentitySet::Add(const FileIdentity& file) {
    if (file.empty_) return;
    if (file.exists_)
        ++existing_[{file.device_, file.inode_}];
    else
        ++absentAt_[file.location_];
    ++anyAt_[file.location_];
}

int FileIdentitySet::CountSame(const FileIdentity& file) const {
    if (file.empty_) return 0;
    // An existing file is the same as an existing one by device and inode, and
    // as a name of nothing yet by location; a name of nothing yet is the same
    // as every name by location.
    if (!file.exists_) return anyAt_.value(file.location_);
    const auto it = existing_.find({file.device_, file.inode_});
    return (it == existing_.end() ? 0 : it->second) + absentAt_.value(file.location_);
}

bool IsSameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    return FileIdentity(a).IsSame(FileIdentity(b));
}

bool IsInsideFolder(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    return FileIdentity(path).IsInside(FileIdentity(folder));
}

} // namespace Global
