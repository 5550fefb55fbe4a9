/*
 * Turns a master MIDI file into what the recorder displays. ReadMasterFile first runs the scan,
 * which fills the global channel tables, then has ChannelLine word one line per channel from those
 * tables and the instrument list. It then loads the file's bytes for ReadMasterMeta, which takes
 * tempo, meter and key from the parsed sequence. A refused scan ends the work early with an empty
 * view.
 */
#include "media/recorder/master_file.h"

#include "core/input_file.h"
#include "core/procedures.h"

#include "smf/smf.h"

#include <QFile>
#include <algorithm>
#include <cstdint>

namespace media::recorder {

MasterMeta ReadMasterMeta(const QByteArray& data) {
    MasterMeta meta;
    nw::smf::Sequence sequence;
    if (nw::smf::parse(reinterpret_cast<const std::uint8_t*>(data.constData()),
                       static_cast<std::size_t>(data.size()), sequence) != nw::smf::ReadError::none)
        return meta;
    const nw::smf::Summary summary = nw::smf::summarize(sequence);
    // Tempo is stored as microseconds per quarter note, so 500000 becomes 60000000 / 500000 = 120
    // beats per minute.
    if (summary.micros_per_quarter)
        meta.tempo = static_cast<Single>(60.0 * 1000000.0 / *summary.micros_per_quarter);
    // The editor offers meters of 1 to 99 beats of a whole to a 32nd note: the
    // first time signature inside those lists counts.
    const auto meter = std::find_if(sequence.time_signatures.begin(), sequence.time_signatures.end(),
                                    [](const nw::smf::TimeSignature& signature) {
                                        return signature.numerator <= 99 && signature.denominator_power <= 5;
                                    });
    if (meter != sequence.time_signatures.end()) {
        meta.numerator = meter->numerator;
        // Kept as a power of two: 3 means eighth notes, so 6/8 is stored as 6 and 3.
        meta.denominator = meter->denominator_power;
    }
    if (summary.key_signature) {
        meta.keySignature = summary.key_signature->sharps;
        meta.mode = summary.key_signature->minor;
    }
    return meta;
}

QString ChannelLine(int channel, const QStringList& instrumentLines) {
    const auto c = static_cast<std::size_t>(channel);
    QString line = QString::number(channel) + QStringLiteral(": ");
    if (Global::MasterChannelUsed[c] == 0) return line + QStringLiteral("<available>");
    const Long program = Global::MasterChannelProgram[c];
    if (program == -1) return line + QStringLiteral("<USED - instrument unknown>");
    if (channel == 10) return line + QStringLiteral("PERCUSSION");
    for (const QString& entry : instrumentLines) {
        // Val gives 0 for a blank line, which would otherwise match program 0.
        if (static_cast<Long>(Global::Val(entry)) != program || entry.trimmed().isEmpty()) continue;
        // For program 0, "0 - Piano, Grand" gives "Piano": the name starts after the dash and ends
        // at the first comma.
        const qsizetype dash = entry.indexOf(QStringLiteral(" - "), 1);
        if (dash < 0) break;
        QString name = entry.mid(dash + 3);
        const qsizetype comma = name.indexOf(QLatin1Char(','));
        return line + (comma < 0 ? name : name.left(comma));
    }
    return line + QStringLiteral("<USED> (instrument unknown)");
}

MasterFileView ReadMasterFile(const QString& path, const QString& programFolder) {
    MasterFileView view;
    if (Global::ScanMasterFile(path) == 0) return view;
    view.valid = true;

    QStringList instruments;
    QFile list(programFolder + QStringLiteral("filter.txt"));
    if (list.open(QIODevice::ReadOnly)) {
        for (QString line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            instruments << line;
        }
    }
    // Must follow the scan, since ChannelLine reads the tables it fills.
    for (int c = 1; c <= 16; ++c)
        view.channelLines << ChannelLine(c, instruments);

    QByteArray bytes;
    // If this read fails the view stays valid, with its channel lines but no tempo, meter or key.
    if (Global::ReadInputFile(path, bytes) == Global::InputRead::Read) view.meta = ReadMasterMeta(bytes);
    if (view.meta.keySignature)
        view.keyName = Global::KeySignatureName(*view.meta.keySignature, view.meta.mode.value_or(0));
    return view;
}

} // namespace media::recorder
