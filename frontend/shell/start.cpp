#include "shell/start.h"

#include "core/global_state.h"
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
#include <cstdio>

namespace Global {

QString InstanceLockPath() {
    return TempDir + QStringLiteral("front-end.lock");
}

bool TakeInstanceLock(QLockFile& lock) {
    // A lock left by a copy that died is taken over (QLockFile checks its process).
    lock.setStaleLockTime(0);
    return lock.tryLock(0);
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
    if (!TakeInstanceLock(lock)) {
        // An unattended run never waits on a message box.
        Report(AlreadyRunningText(), unattended);
        if (unattended) LogRefusal(arguments, AlreadyRunningText());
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
