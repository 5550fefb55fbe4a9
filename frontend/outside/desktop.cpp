/*
 * Passes desktop requests to Qt through a replaceable service pointer. The pointer starts at the
 * real service and is never null, so Desktop() dereferences it unchecked.
 */
#include "outside/desktop.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace Global {

namespace {

class RealDesktop final : public DesktopService {
  public:
    bool OpenUrl(const QUrl& address) override { return QDesktopServices::openUrl(address); }
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        return QProcess::startDetached(program, arguments);
    }
    bool StartDetachedIn(const QString& program, const QStringList& arguments,
                         const QString& folder) override {
        return QProcess::startDetached(program, arguments, folder);
    }
    QString FindExecutable(const QString& name) override { return QStandardPaths::findExecutable(name); }
};

RealDesktop realDesktop;
DesktopService* desktop = &realDesktop;

} // namespace

DesktopService& Desktop() {
    return *desktop;
}

DesktopService* InstallDesktop(DesktopService* service) {
    // The result is never null, even when the real service was in force, so handing it back
    // restores the earlier state. An installed service is not owned here.
    DesktopService* old = desktop;
    desktop = service ? service : &realDesktop;
    return old;
}

} // namespace Global
