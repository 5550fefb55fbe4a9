// The front end's start: folders, the private temporary folder, one running
// copy per user, the command line; then the main window or the unattended run.
#pragma once

#include <QString>

class QLockFile;

namespace Global {

// The lock that keeps a second copy of the front end from starting; both
// editions share it, since they share the temporary folder's exchange files.
QString InstanceLockPath();
// Takes the lock; false when another running copy holds it.
bool TakeInstanceLock(QLockFile& lock);
// The message a refused second copy shows.
QString AlreadyRunningText();

// On the first start the user's documents folder receives the program
// folder's "Samples/", "Ensembles/" and "Drum Kits/": each folder that is not
// there yet is copied; nothing of the user's is overwritten.
void InstallUserFolders();

// The program, with its forms bound in the registry: returns its exit status.
int Main(int argc, char** argv);

} // namespace Global
