// Texts of the CD transfer window that need no window: the current audio
// file line, the transfer status, the proposed file name, and the lines the
// track list shows in place of tracks when a drive cannot be used.
#pragma once

#include "cd/cd.h"

#include <QString>
#include <QStringList>

namespace media {

// "<NONE>" without an audio file, the file's title when the editor lists
// exactly one file, otherwise "<3 files>".
QString CurrentFileText(const QString& txtWaveFile, int listedFiles);
// "Transferring track 3... 42% complete."
QString TransferStatusText(int track, int percent);
// "Track03.wav"
QString ProposedFileName(int track);

// What the track list shows when the drive cannot be used: the lines, and
// whether the window leaves polling (the drive stays unusable until another
// drive is chosen) or waits for a disc.
struct DriveLines {
    QStringList lines;
    bool stopsPolling = false;
    // Set when the user is also told in a message box (the device and the cause).
    QString message;
};
DriveLines LinesForProblem(const nw::cd::Problem& problem);

// The message box text of a drive that answers nothing usable.
QString IncompatibleDriveMessage(const nw::cd::Problem& problem);

} // namespace media
