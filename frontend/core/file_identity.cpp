#include "core/file_identity.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Global {

namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kLinkLimit = 40;

QString Absolute(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

QString Resolve(QString path, int& links) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QByteArray native = QFile::encodeName(path);
    if (char* real = ::realpath(native.constData(), nullptr)) {
        const QString resolved = QFile::decodeName(real);
        std::free(real);
        return resolved;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return path;
    const QString parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
    const QString name = path.mid(slash + 1);
    if (parent == path) return path;
    const QString folder = Resolve(parent, links);
    const QString here = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    // A link to a file not made yet: writing through it creates its target.
    struct stat info {};
    if (::lstat(QFile::encodeName(here).constData(), &info) == 0 && S_ISLNK(info.st_mode) &&
        links < kLinkLimit) {
        ++links;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(here).constData(), target.data(), target.size());
        if (length > 0 && length < target.size()) {
            const QString to = QFile::decodeName(target.left(length));
            return Resolve(to.startsWith(QLatin1Char('/')) ? to : folder + QLatin1Char('/') + to, links);
        }
    }
    // Nothing exists from here on: the rest is only text.
    return QDir::cleanPath(here);
}

} // namespace

QString RealLocation(const QString& path) {
    if (path.isEmpty()) return {};
    int links = 0;
    return Resolve(Absolute(path), links);
}

bool IsSameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat first {};
    struct stat second {};
    const bool firstExists = ::stat(QFile::encodeName(a).constData(), &first) == 0;
    const bool secondExists = ::stat(QFile::encodeName(b).constData(), &second) == 0;
    if (firstExists && secondExists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return RealLocation(a) == RealLocation(b);
}

bool IsInsideFolder(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    QString inside = RealLocation(folder);
    if (!inside.endsWith(QLatin1Char('/'))) inside += QLatin1Char('/');
    return RealLocation(path).startsWith(inside);
}

} // namespace Global
