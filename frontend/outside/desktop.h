// What the front end asks of the desktop: open an address or a file in the
// user's default application, start an outside program with its file, find
// a program on the search path. Tests install a fake that records the calls.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace Global {

class DesktopService {
  public:
    virtual ~DesktopService() = default;
    // Opens the address (a web page, a help page, a file) with the desktop's default application.
    virtual bool OpenUrl(const QUrl& address) = 0;
    // Starts `program` detached with its arguments (never through a shell).
    virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
    // The same, in `folder` as its working folder.
    virtual bool StartDetachedIn(const QString& program, const QStringList& arguments,
                                 const QString& folder) = 0;
    // The full path of a program on the search path, "" when there is none.
    virtual QString FindExecutable(const QString& name) = 0;
};

DesktopService& Desktop();
// nullptr restores the real desktop; returns the service replaced.
DesktopService* InstallDesktop(DesktopService* service);

} // namespace Global
