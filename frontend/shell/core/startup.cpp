/*
 * Gives neutral answers: no command option is found, folders come back as passed in, and the
 * functions returning bool report false without filling their output arguments.
 */
#include "shell/core/startup.h"

namespace Global {

Flag GetCommandOption(const QStringList&, const QString&, QString&) { return 0; }
CommandLine ParseCommandLine(const QStringList&) { return {}; }
QString ProgramFolderFor(const QString& applicationDir) { return applicationDir; }
QString WithTrailingSlash(const QString& Folder) { return Folder; }
bool DefaultStartUpFolders(const QString&, StartUpFolders&, QString*) { return false; }
void StartUp(const QStringList&, const StartUpFolders&) {}
bool PrepareUnattendedRequest(QString*) { return false; }

} // namespace Global
