/*
 * Turns a track number, a file name or a drive problem into the text the CD window displays. Each
 * function works from its arguments alone and touches no widget. LinesForProblem sorts a problem
 * into list lines, a polling flag and an optional message. The window's poll asks it about each
 * disc answer and acts on that flag.
 */
#include "media/cd/cd_window_logic.h"

#include "core/procedures.h"

namespace media {

using nw::cd::Trouble;

// The file name is tested first, so the count matters only when there is a file. A file with a
// count of 0 gives "<0 files>".
QString CurrentFileText(const QString& txtWaveFile, int listedFiles) {
    if (txtWaveFile.isEmpty()) return QStringLiteral("<NONE>");
    if (listedFiles == 1) return Global::FileTitleOf(txtWaveFile);
    return QStringLiteral("<") + QString::number(listedFiles) + QStringLiteral(" files>");
}

QString TransferStatusText(int track, int percent) {
    return QStringLiteral("Transferring track ") + QString::number(track) + QStringLiteral("... ") +
           QString::number(percent) + QStringLiteral("% complete.");
}

QString ProposedFileName(int track) {
    // Two is a least width, filled with zeros: 3 gives "03", 12 stays "12".
    return QStringLiteral("Track%1.wav").arg(track, 2, 10, QLatin1Char('0'));
}

// An empty message means no message box. A busy drive therefore shows its cause only as the last
// list line.
DriveLines LinesForProblem(const nw::cd::Problem& problem) {
    const QString message = QString::fromStdString(problem.message);
    switch (problem.trouble) {
    case Trouble::none:
        return {};
    case Trouble::no_disc:
        return {{QStringLiteral("Please insert an audio CD"), QStringLiteral("into the selected drive"),
                 QStringLiteral("and wait until ready.")},
                false,
                {}};
    case Trouble::not_audio:
        return {
            {QStringLiteral("This is a data CD."), QStringLiteral("Please insert an audio CD.")}, false, {}};
    case Trouble::busy:
        return {{QStringLiteral("CD drive already in use"), QStringLiteral("by another program."),
                 QStringLiteral("Close the other program."), message},
                true,
                {}};
    case Trouble::incompatible:
        return {
            {QString::fromUtf8(nw::cd::incompatible_drive_text)}, true, IncompatibleDriveMessage(problem)};
    default:
        // No device, no permission, a read failure: the drive cannot be read at all.
        return {{QStringLiteral("This CD drive cannot be read."), message}, true, message};
    }
}

QString IncompatibleDriveMessage(const nw::cd::Problem& problem) {
    QString text = QStringLiteral("This CD drive is not compatible with Notewrighter's direct CD transfer "
                                  "feature.  We recommend you use a "
                                  "different drive, or use a CD ripping program to convert your CD track to "
                                  "an MP3 file first, then using "
                                  "Notewrighter to convert the MP3 file to MIDI.");
    // The cause follows after a blank line, and is left out when there is none.
    if (!problem.message.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(problem.message);
    return text;
}

} // namespace media
