// The front end's start: folders, the private temporary folder, one running
// copy per user, the command line; then the main window or the unattended run.
#pragma once

#include <QLockFile>
#include <QString>

namespace Global {

// The lock that keeps a second copy of the front end from starting; both
// editions share it, since they share the temporary folder's exchange files.
QString InstanceLockPath();
// Takes the lock; false when it cannot be had, with `refusal` (when given)
// set to the message that says why: another running copy holds it, or the
// temporary folder cannot be written.
bool TakeInstanceLock(QLockFile& lock, QString* refusal = nullptr);
// The message of a start refused at the lock `lockPath`: "" for no error;
// "already running" only for a lock that a running copy holds; else the
// temporary folder that cannot be written, with the system's reason
// (`folderError`, an errno value; 0 when the folder can be written).
QString InstanceLockRefusal(QLockFile::LockError error, bool heldByARunningCopy, const QString& lockPath,
                            int folderError);
// The message a refused second copy shows.
QString AlreadyRunningText();

// On the first start the user's documents folder receives the program
// folder's "Samples/", "Ensembles/" and "Drum Kits/": each folder that is not
// there yet is copied; nothing of the user's is overwritten.
void InstallUserFolders();

// The program, with its forms bound in the registry: returns its exit status.
int Main(int argc, char** argv);

} // namespace Global
