#include "media/recorder/master_file.h"

#include "core/input_file.h"
#include "core/procedures.h"

#include <QFile>
#include <algorithm>

namespace media::recorder {

namespace {

// Reads bytes of one chunk; every read stays inside [pos, end).
class Bytes {
  public:
    Bytes(const QByteArray& data, qsizetype pos, qsizetype end) : data_(data), pos_(pos), end_(end) {}
    bool AtEnd() const { return pos_ >= end_; }
    qsizetype Left() const { return end_ - pos_; }
    int Byte() { return AtEnd() ? -1 : static_cast<unsigned char>(data_[pos_++]); }
    int Peek(qsizetype offset) const {
        return pos_ + offset < end_ ? static_cast<unsigned char>(data_[pos_ + offset]) : -1;
    }
    // A variable-length number of at most four bytes; nothing when the chunk ends inside it.
    std::optional<std::uint32_t> VariableLength() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            int b = Byte();
            if (b < 0) return std::nullopt;
            value = (value << 7) | static_cast<std::uint32_t>(b & 0x7F);
            if (!(b & 0x80)) return value;
        }
        return value;
    }
    void Skip(qsizetype count) { pos_ = std::min(end_, pos_ + std::max<qsizetype>(count, 0)); }

  private:
    const QByteArray& data_;
    qsizetype pos_;
    qsizetype end_;
};

std::uint32_t BigEndian32(const QByteArray& data, qsizetype at) {
    std::uint32_t value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

void TakeMeta(int type, Bytes body, std::uint32_t length, MasterMeta& meta) {
    if (type == 0x51 && length == 3 && !meta.tempo) {
        const std::uint32_t micro =
            static_cast<std::uint32_t>(body.Peek(0) << 16 | body.Peek(1) << 8 | body.Peek(2));
        if (micro > 0) meta.tempo = static_cast<Single>(60.0 * 1000000.0 / micro);
    } else if (type == 0x58 && length == 4 && !meta.numerator) {
        const int nn = body.Peek(0);
        const int dd = body.Peek(1);
        if (nn >= 1 && nn <= 99 && dd >= 0 && dd <= 5) {
            meta.numerator = nn;
            meta.denominator = dd;
        }
    } else if (type == 0x59 && length == 2 && !meta.keySignature) {
        const int sf = static_cast<signed char>(body.Peek(0));
        const int mi = body.Peek(1);
        if (sf >= -7 && sf <= 7 && (mi == 0 || mi == 1)) {
            meta.keySignature = sf;
            meta.mode = mi;
        }
    }
}

// Walks one track's events; a damaged event ends the track.
void WalkTrack(Bytes in, MasterMeta& meta) {
    int runningStatus = 0;
    while (!in.AtEnd()) {
        if (!in.VariableLength()) return; // delta time
        int status = in.Peek(0);
        if (status < 0) return;
        if (status >= 0x80)
            in.Byte();
        else if (runningStatus == 0)
            return;
        else
            status = runningStatus;

        if (status <= 0xEF) {
            runningStatus = status;
            const int kind = status & 0xF0;
            in.Skip(kind == 0xC0 || kind == 0xD0 ? 1 : 2);
        } else if (status == 0xFF) {
            const int type = in.Byte();
            std::optional<std::uint32_t> length = in.VariableLength();
            if (type < 0 || !length || *length > static_cast<std::uint32_t>(in.Left())) return;
            TakeMeta(type, in, *length, meta);
            if (type == 0x2F) return;
            in.Skip(static_cast<qsizetype>(*length));
        } else if (status == 0xF0 || status == 0xF7) {
            std::optional<std::uint32_t> length = in.VariableLength();
            if (!length || *length > static_cast<std::uint32_t>(in.Left())) return;
            in.Skip(static_cast<qsizetype>(*length));
        } else {
            return;
        }
    }
}

} // namespace

MasterMeta ReadMasterMeta(const QByteArray& data) {
    MasterMeta meta;
    if (data.size() < 14 || !data.startsWith("MThd")) return meta;
    const std::uint32_t headerLength = BigEndian32(data, 4);
    if (headerLength > static_cast<std::uint32_t>(data.size() - 8)) return meta;
    qsizetype pos = 8 + static_cast<qsizetype>(headerLength);
    while (pos <= data.size() - 8) {
        const std::uint32_t length = BigEndian32(data, pos + 4);
        const qsizetype body = pos + 8;
        const qsizetype end = length > static_cast<std::uint32_t>(data.size() - body)
                                  ? data.size()
                                  : body + static_cast<qsizetype>(length);
        if (data.mid(pos, 4) == "MTrk") WalkTrack(Bytes(data, body, end), meta);
        pos = end;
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
        if (static_cast<Long>(Global::Val(entry)) != program || entry.trimmed().isEmpty()) continue;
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
    for (int c = 1; c <= 16; ++c)
        view.channelLines << ChannelLine(c, instruments);

    QByteArray bytes;
    if (Global::ReadInputFile(path, bytes) == Global::InputRead::Read) view.meta = ReadMasterMeta(bytes);
    if (view.meta.keySignature)
        view.keyName = Global::KeySignatureName(*view.meta.keySignature, view.meta.mode.value_or(0));
    return view;
}

} // namespace media::recorder
