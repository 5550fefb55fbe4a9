// Start-up of the front end without any window: the command line and the
// folders every later part uses.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <QStringList>

namespace Global {

// Finds the first argument that begins with the five-character `Option`
// ("/prf=", "/dir=", "/log="), compared without regard to case, and puts the
// rest of that argument, without surrounding quotes, into `Value` (its case
// kept). Returns -1 when found, 0 (Value untouched) when not.
Flag GetCommandOption(const QStringList& Arguments, const QString& Option, QString& Value);

struct CommandLine {
    QString CommandFile; // project to open, or with "/prf=" the project to convert
    Flag BatchMode = 0;  // -1 with "/prf="
    bool HasProgramDir = false;
    QString ProgramDir; // "/dir=" value, ending in "/"
    bool HasLogFile = false;
    QString LogFile; // "/log=" value
};

// The program's arguments (without the program name). Arguments that are not
// options name the project to open; several are joined with blanks (a path
// with blanks passed unquoted).
CommandLine ParseCommandLine(const QStringList& Arguments);

// The program folder of an executable in `applicationDir`:
// <prefix>/bin -> <prefix>/share/notewrighter/ (also in the build tree).
QString ProgramFolderFor(const QString& applicationDir);

// Appends "/" unless the text already ends in one (or is empty).
QString WithTrailingSlash(const QString& Folder);

struct StartUpFolders {
    QString ApplicationDir; // folder of the executable
    QString DocumentsRoot;  // the user's documents folder
    QString MusicRoot;      // the user's music folder
    QString TempDir;        // the private temporary folder
    QString AudioDir;       // the private folder for temporary audio; empty when refused
    QString AudioDirError;  // why AudioDir is empty
};

// The folders of this user and program: QStandardPaths for documents and
// music, the shared temporary folder function for TempDir. False with
// `error` when the temporary folder cannot be made safe.
bool DefaultStartUpFolders(const QString& applicationDir, StartUpFolders& folders, QString* error);

// Sets AppTitle, Quote, ExePath, HelpFile, MusicDir, DocsDir (creating it),
// TempDir, TempProfile, TempTaps, BatchMode, CommandFile, ProjectFile (in an
// unattended run) and LogFile from the folders and the arguments.
void StartUp(const QStringList& Arguments, const StartUpFolders& Folders);

// AudioDir + "~temp.wav": where a compressed audio file is decoded for the
// engine and the players, where the players copy a WAV file and where the
// recorder records; removed when the program closes. Empty when AudioDir
// cannot be used (AudioDirError says why).
QString TempWaveFile();

} // namespace Global
