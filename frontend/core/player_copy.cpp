/*
 * Provides one temporary copy of an audio file for playback and remembers why an earlier playback
 * failed. PlanPlayCopy compares the files on disk with a record of the last copy, and MakePlayCopy
 * carries out its answer: refuse, reuse or copy. The record is cleared before the old copy is
 * removed and written again only after the new one is closed, so a copy that failed is not offered
 * for reuse. The mutex guards that record alone and is not held while bytes are copied.
 * PlayFailureMemory uses the same file stamps but keeps its own state, without a lock.
 */
#include "core/player_copy.h"

#include "core/global_state.h"

#include "nw_tempdir.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Global {

namespace {

// The copy last made, shared by both players: they copy to the same file.
struct CopyMade {
    // Compared as text, so another spelling of the same path does not match.
    QString source;
    QString copy;
    FileStamp sourceStamp;
    // Taken from the finished copy, so a copy altered or deleted afterwards is noticed.
    FileStamp copyStamp;
};

std::mutex& MadeMutex() {
    static std::mutex mutex;
    return mutex;
}
// The reference may be used only while MadeMutex() is held.
CopyMade& Made() {
    static CopyMade made;
    return made;
}

FileStamp StampOfInfo(const struct stat& info) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Widened before multiplying so that the seconds cannot overflow a narrower time type: 2 s and
    // 500 ns give 2000000500.
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `count` bytes; false with errno set.
bool WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero result sets no errno, so one is supplied for the caller's message.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

// Any failure of stat, not just a missing file, gives the empty stamp. Two empty stamps compare
// equal, so callers must also look at `exists`.
FileStamp StampOf(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return StampOfInfo(info);
}

PlayCopyPlan PlanPlayCopy(const QString& source, const QString& copy) {
    PlayCopyPlan plan;
    // The problem must not stay empty here, because MakePlayCopy reads an empty one as leave to go
    // on.
    if (copy.isEmpty()) {
        plan.problem = AudioDirError.isEmpty() ? QStringLiteral("There is no folder for temporary audio.")
                                               : AsSentence(AudioDirError);
        return plan;
    }
    const FileStamp sourceStamp = StampOf(source);
    if (!sourceStamp.exists) {
        plan.problem = QStringLiteral("The file cannot be found.");
        return plan;
    }
    const FileStamp copyStamp = StampOf(copy);
    // The file is the copy itself: there is nothing to copy.
    if (copyStamp.exists && copyStamp.device == sourceStamp.device && copyStamp.inode == sourceStamp.inode) {
        plan.reuse = true;
        return plan;
    }
    {
        const std::lock_guard lock(MadeMutex());
        const CopyMade& made = Made();
        // The `exists` test matters when the stamp of a finished copy could not be taken: the
        // recorded empty stamp would equal that of a missing copy.
        if (made.source == source && made.copy == copy && made.sourceStamp == sourceStamp &&
            made.copyStamp == copyStamp && copyStamp.exists) {
            plan.reuse = true;
            return plan;
        }
    }
    plan.bytes = sourceStamp.size;
    return plan;
}

bool MakePlayCopy(const QString& source, const QString& copy, const PlayCopyPlan& plan,
                  const std::function<void(double)>& progress, QString& problem) {
    if (!plan.problem.isEmpty()) {
        problem = plan.problem;
        return false;
    }
    // This must return before the unlink below: when the source is the copy itself, going on would
    // delete the source.
    if (plan.reuse) return true;
    ForgetPlayCopy();
    const QByteArray target = QFile::encodeName(copy);
    // One copy at a time: the old one goes before the new one is written.
    if (::unlink(target.constData()) != 0 && errno != ENOENT) {
        problem = QStringLiteral("The earlier copy %1 cannot be removed: %2.").arg(copy, SystemReason(errno));
        return false;
    }
    const QString folder = QFileInfo(copy).absolutePath() + QLatin1Char('/');
    // Checked after the unlink, so the room of the old copy counts as free. When no figure is
    // available the check is passed over, and a full disk shows up as a write error.
    if (const auto free = nw::platform::free_space(QFile::encodeName(folder).toStdString());
        free && static_cast<std::int64_t>(*free) < plan.bytes) {
        problem = QStringLiteral("The folder %1 has %2 free, and the copy needs %3.")
                      .arg(folder, SizeText(*free), SizeText(static_cast<std::uint64_t>(plan.bytes)));
        return false;
    }

    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; reads of regular files
    // are unaffected.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Taken from the descriptor, so it describes the file really read even if the path is replaced
    // meanwhile.
    struct stat sourceInfo {};
    if (in < 0 || ::fstat(in, &sourceInfo) != 0) {
        problem = QStringLiteral("The file cannot be read: %1.").arg(SystemReason(errno));
        if (in >= 0) ::close(in);
        return false;
    }
    // O_EXCL refuses a name that has reappeared since the unlink, symbolic links included; 0600
    // lets only the owner read and write.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        problem = QStringLiteral("The copy %1 cannot be written: %2.").arg(copy, SystemReason(errno));
        ::close(in);
        return false;
    }
    // The text is built before the call, so it still holds the errno of the failed step and not
    // one from the clean-up.
    const auto fail = [&](const QString& text) {
        ::close(in);
        ::close(out);
        ::unlink(target.constData());
        problem = text;
        return false;
    };
    const std::int64_t total = sourceInfo.st_size;
    std::vector<char> buffer(std::size_t{1} << 20);
    std::int64_t done = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(QStringLiteral("The file cannot be read: %1.").arg(SystemReason(errno)));
        }
        if (got == 0) break;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return fail(QStringLiteral("The copy %1 cannot be written: %2.").arg(copy, SystemReason(errno)));
        done += got;
        // An empty file would divide by zero, and a file growing during the copy would pass 1.0.
        if (progress && total > 0)
            progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
    }
    ::close(in);
    // close can report a write error that was delayed until now. errno is saved first because
    // unlink may change it.
    if (::close(out) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        problem = QStringLiteral("The copy %1 cannot be written: %2.").arg(copy, SystemReason(error));
        return false;
    }
    const std::lock_guard lock(MadeMutex());
    // The source stamp dates from before the first read, so a source changed during the copy will
    // not match at the next plan.
    Made() = CopyMade{source, copy, StampOfInfo(sourceInfo), StampOf(copy)};
    return true;
}

// Takes the mutex itself, so it must not be called with the mutex held.
void ForgetPlayCopy() {
    const std::lock_guard lock(MadeMutex());
    Made() = CopyMade{};
}

QString SizeText(std::uint64_t bytes) {
    if (bytes < 1000) return QString::number(bytes) + QStringLiteral(" bytes");
    constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // The limit is 999.95 because one decimal would round it to 1000.0: 999950 bytes become "1.0
    // MB", 999949 stay "999.9 KB". Division stops at TB, the last unit in the table.
    while (value >= 999.95 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString AsSentence(const QString& text) {
    QString sentence = text.trimmed();
    if (sentence.isEmpty()) return sentence;
    sentence[0] = sentence[0].toUpper();
    if (!sentence.endsWith(QLatin1Char('.')) && !sentence.endsWith(QLatin1Char('!')) &&
        !sentence.endsWith(QLatin1Char('?')))
        sentence += QLatin1Char('.');
    return sentence;
}

void PlayFailureMemory::Remember(const QString& played, const QString& failure) {
    played_ = played;
    stamp_ = StampOf(played);
    failure_ = failure;
}

QString PlayFailureMemory::Again(const QString& played) const {
    // A file whose stamp could not be taken when the failure was remembered never matches, since
    // its state is unknown.
    if (failure_.isEmpty() || played != played_ || !stamp_.exists || StampOf(played) != stamp_) return {};
    return failure_;
}

void PlayFailureMemory::Forget() {
    played_.clear();
    stamp_ = {};
    failure_.clear();
}

} // namespace Global
