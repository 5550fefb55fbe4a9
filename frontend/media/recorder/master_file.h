// What the recorder reads from a master MIDI file: which of its sixteen
// channels are used and by which instruments, and its first tempo, time
// signature and key signature. The file is untrusted: every length is
// checked against it, a tempo of 0 is never divided by, and a meter or key
// outside the lists the editor offers is passed over.
#pragma once

#include "core/global_state.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace media::recorder {

using Global::Long;
using Global::Single;

// The first valid tempo, time signature and key signature events of a
// Standard MIDI File, in file order (track after track), as the shared MIDI
// file reader finds them; nothing is read outside the data.
struct MasterMeta {
    std::optional<Single> tempo;      // beats per minute
    std::optional<int> numerator;     // 1 to 99
    std::optional<int> denominator;   // the power of two, 0 (whole note) to 5 (32nd)
    std::optional<Long> keySignature; // -7 to 7
    std::optional<Long> mode;         // 0 major, 1 minor
};
MasterMeta ReadMasterMeta(const QByteArray& data);

// One line of the channel list for `channel` (1 to 16), from the tables
// ScanMasterFile filled, naming instruments from the program folder's
// instrument list (empty when it cannot be read).
QString ChannelLine(int channel, const QStringList& instrumentLines);

// A master file as the recorder shows it.
struct MasterFileView {
    bool valid = false;       // ScanMasterFile accepted it
    QStringList channelLines; // "1: <available>" ... "16: ..."; empty when not valid
    MasterMeta meta;          // what the file sets; empty when not valid
    QString keyName;          // KeySignatureName of the key read, "" when none
};

// Scans `path` with ScanMasterFile (which reports a refused file itself)
// and, when it is accepted, lists its channels and reads its meta events.
// `programFolder` holds "filter.txt". An empty path gives an invalid view silently.
MasterFileView ReadMasterFile(const QString& path, const QString& programFolder);

} // namespace media::recorder
