// The unattended conversion of a saved project ("/prf="): no window waits
// for anybody. Every message goes to standard error and to the log's line;
// each audio file's run appends one line to the log; the program's exit
// status tells a script whether every file was converted.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace Global {

// Exit statuses of an unattended run.
inline constexpr int kUnattendedConverted = 0; // every audio file of the project became its MIDI file
inline constexpr int kUnattendedFailed = 1;    // anything else; the log and standard error say why

// Before the application object exists: an unattended run on a machine
// without a display uses Qt's offscreen platform (unless one was chosen).
void UseHeadlessDisplayForUnattendedRuns(int argc, char** argv);

// A file an unattended run reads or writes, with what it is to the run
// ("the project", "an audio file", ...).
struct UnattendedRunFile {
    QString path;
    QString role;
};

// The files of the unattended run: the project and its tap file, and once
// the project has been read its audio files, its master file and its MIDI files.
std::vector<UnattendedRunFile> UnattendedRunFiles(bool projectRead);

// Where an unattended run logs: LogFile, except that a log that is one of
// `runFiles`, lies in the program's temporary folder or cannot be written
// where its name leads (a "/log=" path, or the program folder's log) gives the
// user's data folder; standard error says why for a log that is a file of the
// run or in the temporary folder, and for a "/log=" path that cannot be written.
QString UnattendedLogFile(bool logOptionGiven, const std::vector<UnattendedRunFile>& runFiles = {});

// Appends a line of the run to LogFile. A line the log does not take goes to
// the user's data folder's log, where the rest of the run is logged too, and
// standard error says why; when that fails as well, standard error holds the
// line.
void AppendUnattendedLog(const QString& line);

// An unattended run that is refused before it starts (another copy is
// running, no temporary folder): the refusal is logged as the project's line.
void LogUnattendedRefusal(const QStringList& arguments, const QString& message);

// A step of an unattended run that failed: said on standard error and
// logged as the project's line.
void ReportUnattendedFailure(const QString& message);

// Converts the project CommandFile: reads it as the main window opens a
// project, then writes each audio file's request and runs the progress
// window minimised. Returns the exit status.
int RunUnattendedConversion();

} // namespace Global
