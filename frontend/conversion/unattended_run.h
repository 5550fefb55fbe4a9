// The unattended conversion of a saved project ("/prf="): no window waits
// for anybody. Every message goes to standard error and to the log's line;
// each audio file's run appends one line to the log; the program's exit
// status tells a script whether every file was converted.
#pragma once

#include <QString>

namespace Global {

// Exit statuses of an unattended run.
inline constexpr int kUnattendedConverted = 0; // every audio file of the project became its MIDI file
inline constexpr int kUnattendedFailed = 1;    // anything else; the log and standard error say why

// Before the application object exists: an unattended run on a machine
// without a display uses Qt's offscreen platform (unless one was chosen).
void UseHeadlessDisplayForUnattendedRuns(int argc, char** argv);

// Where an unattended run logs: LogFile, except that without "/log=" a
// program folder that cannot be written gives the user's data folder.
QString UnattendedLogFile(bool logOptionGiven);

// A step of an unattended run that failed: said on standard error and
// logged as the project's line.
void ReportUnattendedFailure(const QString& message);

// Converts the project CommandFile: reads it as the main window opens a
// project, then writes each audio file's request and runs the progress
// window minimised. Returns the exit status.
int RunUnattendedConversion();

} // namespace Global
