#include "shell/start.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "core/startup.h"
#include "forms/conversion_windows.h"
#include "forms/main_window.h"
#include "forms/registry.h"
#include "nw_edition.h"
#include "outside/window_services.h"
#include "shell/artwork.h"
#include "toolkit/services.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace Global {

QString InstanceLockPath() {
    return TempDir + QStringLiteral("front-end.lock");
}

namespace {

// True when the lock names a running process of this machine that is the
// program the lock names (a number the system has given to another program
// since does not count). A lock taken on another machine cannot be checked
// and counts as held.
bool HeldByARunningCopy(const QLockFile& lock) {
    qint64 pid = 0;
    QString host, program;
    if (!lock.getLockInfo(&pid, &host, &program) || pid <= 0) return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (running.isEmpty() || program.isEmpty()) return true;
    return QFileInfo(running).fileName() == QFileInfo(program).fileName();
}

// The system's error number for a file made and written in `folder`, or 0
// when that works; the file is removed again.
int FolderWriteError(const QString& folder) {
    QByteArray name = QFile::encodeName(folder + QStringLiteral(".write-check-XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // A lock file holds a line like this one: a full file system takes the
    // name but not the bytes.
    const char line[64] = {};
    const ssize_t put = ::write(fd, line, sizeof line);
    int error = 0;
    if (put < 0)
        error = errno;
    else if (static_cast<std::size_t>(put) < sizeof line)
        error = ENOSPC;
    if (::close(fd) != 0 && error == 0) error = errno;
    ::unlink(name.constData());
    return error;
}

} // namespace

bool TakeInstanceLock(QLockFile& lock, QString* refusal) {
    // A lock left by a copy that died is taken over (QLockFile checks its process).
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) return true;
    if (refusal) {
        const QLockFile::LockError error = lock.error();
        const bool held = error == QLockFile::LockFailedError && HeldByARunningCopy(lock);
        const QString path = InstanceLockPath();
        *refusal = InstanceLockRefusal(error, held, path, held ? 0 : FolderWriteError(Global::PathOf(path)));
    }
    return false;
}

QString InstanceLockRefusal(QLockFile::LockError error, bool heldByARunningCopy, const QString& lockPath,
                            int folderError) {
    if (error == QLockFile::NoError) return {};
    if (error == QLockFile::LockFailedError && heldByARunningCopy) return AlreadyRunningText();
    if (folderError != 0)
        return AppTitle + QStringLiteral(" cannot start: its temporary folder '") + Global::PathOf(lockPath) +
               QStringLiteral("' cannot be written (") + QString::fromLocal8Bit(std::strerror(folderError)) +
               QStringLiteral(").");
    return AppTitle + QStringLiteral(" cannot start: its lock file '") + lockPath +
           QStringLiteral("' cannot be taken, and no running copy holds it.");
}

QString AlreadyRunningText() {
    return AppTitle + QStringLiteral(" is already running.  You can only run one instance of ") + AppTitle +
           QStringLiteral(" at a time.");
}

namespace {

void CopyFolder(const QString& from, const QString& to) {
    if (!QFileInfo(from).isDir() || QFileInfo::exists(to)) return;
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = to + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
    QDir().mkpath(to);
}

void Report(const QString& text, bool quietly) {
    const QString title = AppTitle.isEmpty() ? QStringLiteral(NW_PRODUCT_NAME " " NW_EDITION_NAME) : AppTitle;
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    if (!quietly) nw::MsgBox(text, nw::MsgIcon::Stop, nw::MsgButtons::OK, title);
}

void LogRefusal(const QStringList& arguments, const QString& message) {
    if (forms::Conversion* conversion = forms::Forms().Service<forms::Conversion>())
        conversion->LogUnattendedRefusal(arguments, message);
}

int RunUnattended() {
    if (forms::Conversion* conversion = forms::Forms().Service<forms::Conversion>())
        return conversion->RunUnattended();
    std::fprintf(stderr, "%s: unattended conversion is not part of this build\n", qUtf8Printable(AppTitle));
    return 2;
}

} // namespace

void InstallUserFolders() {
    for (const char* folder : {"Samples/", "Ensembles/", "Drum Kits/"})
        CopyFolder(ExePath + QString::fromLatin1(folder), DocsDir + QString::fromLatin1(folder));
}

int Main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(NW_FRONTEND_NAME));
    QApplication::setWindowIcon(QIcon(ProductLogo(QSize(64, 64))));
    UseWindowServices();

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool unattended = ParseCommandLine(arguments).BatchMode != 0;
    StartUpFolders folders;
    QString error;
    if (!DefaultStartUpFolders(QCoreApplication::applicationDirPath(), folders, &error)) {
        Report(error, unattended);
        if (unattended) LogRefusal(arguments, error);
        return 1;
    }
    StartUp(arguments, folders);

    QLockFile lock(InstanceLockPath());
    if (QString refusal; !TakeInstanceLock(lock, &refusal)) {
        // An unattended run never waits on a message box.
        Report(refusal, unattended);
        if (unattended) LogRefusal(arguments, refusal);
        return 1;
    }
    if (unattended) return RunUnattended();

    InstallUserFolders();
    // The main window unloads with the program; a start that ended while it
    // loaded (the wizard's project failing, say) leaves nothing to run.
    forms::frmMain* window = forms::Forms().Load<forms::frmMain>();
    int status = 0;
    if (window && window->Loaded() && window->Window() && window->Window()->isVisible())
        status = QApplication::exec();
    forms::Forms().ReleaseAll();
    return status;
}

} // namespace Global
