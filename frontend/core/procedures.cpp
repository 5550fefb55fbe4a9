/*
 * Converts times, numbers, paths and settings to and from text, places gauge needles, sends short
 * MIDI messages and scans a MIDI file for the channels it uses. The number readers share
 * leadingNumber, which ignores the locale. ScanMasterFile checks the header, walks the chunks by
 * length and gives each track to scanTrack, which reads through a ChunkReader that cannot leave
 * its chunk. SendMidiShortMsg and ScanMasterFile leave results in shared variables without taking
 * a lock; the text and needle helpers work from their arguments alone.
 */
#include "core/procedures.h"

#include "core/input_file.h"
#include "core/services.h"

#include <QFile>
#include <QStringView>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace Global {
namespace {

QString twoDigits(Long n) {
    // Widened before negating, since the lowest 32-bit value has no positive counterpart. The sign
    // stays outside the padding: -5 gives "-05".
    QString digits = QString::number(n < 0 ? -static_cast<long long>(n) : n);
    if (digits.size() < 2) digits.prepend(QLatin1Char('0'));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

// The range is tested while the value is still a double, because casting one that does not fit is
// undefined. NaN fails every comparison and so needs its own test. A fraction is cut off toward
// zero.
Long clampToLong(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<Long>::max();
    if (value <= -2147483648.0) return std::numeric_limits<Long>::min();
    return static_cast<Long>(value);
}

// Out-of-range values stop at the ends: 40000 gives 32767.
std::int16_t clampToInt16(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
}

// The leading number of a text; `comma` also accepts "," as decimal point.
double leadingNumber(const QString& text, bool comma) {
    std::string s;
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    // A plus sign is consumed but not stored, because from_chars does not accept one.
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        if (text[i] == QLatin1Char('-')) s += '-';
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            s += static_cast<char>(c.unicode());
            digits = true;
        } else if (!point && (c == QLatin1Char('.') || (comma && c == QLatin1Char(',')))) {
            // A comma is stored as a point for from_chars. A second separator ends the number, so
            // "1,5,2" reads as 1.5 when commas are allowed; an exponent is not read, so "1e3"
            // gives 1.
            s += '.';
            point = true;
        } else {
            break;
        }
    }
    // A lone sign or point, such as "-.", is not a number.
    if (!digits) return 0;
    double value = 0;
    // A number too large for a double leaves `value` at 0.
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

// Whether the first "=" of `line` directly follows `key`.
std::optional<QString> matchKey(QStringView line, const QString& key) {
    qsizetype eq = line.indexOf(QLatin1Char('='));
    // Also covers a line without "=", where `eq` is -1.
    if (eq < key.size()) return std::nullopt;
    // Only the characters just before the "=" are compared, so "MainVolume=5" matches the key
    // "Volume", while a blank before the "=" prevents a match.
    if (line.mid(eq - key.size(), key.size()).compare(key, Qt::CaseInsensitive) != 0) return std::nullopt;
    // The value is taken as it stands: outer blanks and later "=" signs stay in it.
    return line.mid(eq + 1).toString();
}

} // namespace

QString SecondsToHMS(Long Seconds) {
    Long hours = Seconds / 3600;
    Long minutes = (Seconds % 3600) / 60;
    Long seconds = Seconds % 3600 % 60;
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

Long HMSToSeconds(const QString& Text) {
    // Hours run up to the first ":" so that times of 100 hours and more read back.
    qsizetype colon = Text.indexOf(QLatin1Char(':'));
    // Without a colon the parts are taken by position, so any separator works: "01.02.05" gives
    // 3600 + 120 + 5 = 3725.
    QString hours = colon >= 0 ? Text.left(colon) : Text.left(2);
    QString minutes = colon >= 0 ? Text.mid(colon + 1, 2) : Text.mid(3, 2);
    QString seconds = Text.right(2);
    double h = Val(hours), m = Val(minutes), s = Val(seconds);
    // A part with no number in it counts as 0 and passes; -1 is the error result.
    if (m > 59 || s > 59) return -1;
    return clampToLong(std::nearbyint(h * 3600 + m * 60 + s));
}

// `Text` keeps its length, with blanks in place of the removed characters; only the returned text
// is shortened. The index test in `is` lets shorter texts through.
QString TrimTimeText(QString& Text) {
    auto is = [&](qsizetype i, char c) { return i < Text.size() && Text[i] == QLatin1Char(c); };
    if (is(0, '0')) {
        Text[0] = QLatin1Char(' ');
        if (is(1, '0')) {
            Text[1] = QLatin1Char(' ');
            // With both hour digits blank, the colon after them goes too.
            if (Text.size() > 2) Text[2] = QLatin1Char(' ');
            if (is(3, '0')) {
                Text[3] = QLatin1Char(' ');
                if (is(4, '0')) Text[4] = QLatin1Char(' ');
            }
        }
    }
    return Text.trimmed();
}

QString ProfileStringFromText(const QString& Text, const QString& Key, const QString& Default) {
    for (QStringView line : QStringView(Text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // The first match wins, and a key with nothing after its "=" gives an empty text, not the
        // default.
        if (auto value = matchKey(line, Key)) return *value;
    }
    return Default;
}

Long ReadProfileString(const QString&, const QString& Key, const QString& Default, QString& Result, Long,
                       const QString& FileName) {
    // Set first, so that both early returns leave the default in place.
    Result = Default;
    if (FileName.isEmpty()) return 0;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    Result = ProfileStringFromText(QString::fromUtf8(file.readAll()), Key, Default);
    return 0;
}

QString PathOf(const QString& FilePath) {
    qsizetype slash = FilePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : FilePath.left(slash + 1);
}

QString FileTitleOf(const QString& FilePath) {
    // Without a slash lastIndexOf gives -1, so the whole text is the name. Cutting the folder
    // first keeps a dot in a folder name from being taken for the extension.
    QString name = FilePath.mid(FilePath.lastIndexOf(QLatin1Char('/')) + 1);
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// Each end is treated on its own, so an unpaired quote is removed as well.
QString StripQuotes(const QString& Text) {
    QString s = Text;
    if (s.startsWith(QLatin1Char('"'))) s.remove(0, 1);
    if (s.endsWith(QLatin1Char('"'))) s.chop(1);
    return s;
}

void SendMidiShortMsg(Long Status, Long Data1, Long Data2) {
    // Note on 0x90, key 60 and velocity 100 pack to 0x643C90. The values are not masked, so each
    // must fit in one byte or it spills into the next.
    auto message = static_cast<std::uint32_t>(Status) | (static_cast<std::uint32_t>(Data1) << 8) |
                   (static_cast<std::uint32_t>(Data2) << 16);
    // Stored before the QuietMidi test, so a caller that silences messages can still read the
    // result.
    MidiResult = MidiOutput().ShortMsg(MidiOutHandle, message);
    if (QuietMidi || MidiResult == 0) return;
    QString text;
    switch (MidiResult) {
    case 5:
        text = QStringLiteral("MMSYSTEM: The specified device handle is invalid.");
        break;
    case 67:
        text = QStringLiteral("MMSYSTEM: The hardware is busy with other data.");
        break;
    default:
        text = QStringLiteral("MMSYSTEM: Error ") + QString::number(MidiResult);
        break;
    }
    Messages().ShowMessage(text, MessageIcon::Exclamation, QStringLiteral("Send MIDI"), 97);
}

QString KeySignatureName(Long Key, Long Mode) {
    static constexpr std::array<const char*, 15> major = {
        "Cb major (7 flats)", "Gb major (6 flats)",  "Db major (5 flats)", "Ab major (4 flats)",
        "Eb major (3 flats)", "Bb major (2 flats)",  "F major (1 flat)",   "C major",
        "G major (1 sharp)",  "D major (2 sharps)",  "A major (3 sharps)", "E major (4 sharps)",
        "B major (5 sharps)", "F# major (6 sharps)", "C# major (7 sharps)"};
    static constexpr std::array<const char*, 15> minor = {
        "Ab minor (7 flats)",  "Eb minor (6 flats)",  "Bb minor (5 flats)",  "F minor (4 flats)",
        "C minor (3 flats)",   "G minor (2 flats)",   "D minor (1 flat)",    "A minor",
        "E minor (1 sharp)",   "B minor (2 sharps)",  "F# minor (3 sharps)", "C# minor (4 sharps)",
        "G# minor (5 sharps)", "D# minor (6 sharps)", "A# minor (7 sharps)"};
    // Keeps the index Key + 7 within 0 to 14; key 0 is entry 7, "C major" or "A minor". Any Mode
    // other than 0 selects minor.
    if (Key < -7 || Key > 7) return {};
    return QString::fromLatin1((Mode == 0 ? major : minor)[static_cast<std::size_t>(Key + 7)]);
}

namespace {
// The angle in radians, from 0 at Bottom to pi at Top. With a scale of 0 to 100, the value 50
// gives half of pi, straight up.
double needleAngle(std::int16_t Top, std::int16_t Bottom, std::int16_t Value) {
    auto span = static_cast<std::int16_t>(Top - Bottom);
    auto offset = static_cast<std::int16_t>(Value - Bottom);
    if (span == 0) return 0; // no scale: the needle rests at the left end
    return 3.14159265 / span * offset;
}
} // namespace

std::int16_t GaugeNeedleX(std::int16_t Center, std::int16_t Top, std::int16_t Bottom, std::int16_t Value) {
    // With Center 1000 the needle ends at 500 for Bottom, 1000 halfway and 1500 for Top.
    return clampToInt16(std::nearbyint(Center - std::cos(needleAngle(Top, Bottom, Value)) * 500));
}

std::int16_t GaugeNeedleY(std::int16_t Center, std::int16_t Top, std::int16_t Bottom, std::int16_t Value) {
    // Subtracting moves the point up, as y grows downward: with Center 1000 it is 940 at either
    // end and 440 halfway.
    return clampToInt16(std::nearbyint(Center - std::sin(needleAngle(Top, Bottom, Value)) * 500 - 60));
}

namespace {

// Reads the bytes of one chunk; every read stays inside [pos, end).
class ChunkReader {
  public:
    ChunkReader(const QByteArray& data, qsizetype pos, qsizetype end) : data_(data), pos_(pos), end_(end) {}
    bool atEnd() const { return pos_ >= end_; }
    // -1 marks the end and cannot be confused with data, because the cast keeps bytes within 0 to
    // 255.
    int byte() { return atEnd() ? -1 : static_cast<unsigned char>(data_[pos_++]); }
    // A variable-length number; at most four bytes, as the format allows.
    std::uint32_t variableLength() {
        // Seven bits per byte, the highest first; a set top bit means another byte follows. 0x81
        // 0x48 gives 1 * 128 + 72 = 200. If the chunk ends early, the bits gathered so far are
        // returned.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            int b = byte();
            if (b < 0) break;
            value = (value << 7) | static_cast<std::uint32_t>(b & 0x7F);
            if (!(b & 0x80)) break;
        }
        return value;
    }
    // A length reaching past the chunk moves to its end, which then ends the scan.
    void skip(std::uint32_t count) { pos_ = std::min<qsizetype>(end_, pos_ + static_cast<qsizetype>(count)); }

  private:
    // A reference, so the data must outlive the reader.
    const QByteArray& data_;
    qsizetype pos_;
    qsizetype end_;
};

// Bytes beyond the end of the data count as 0.
std::uint32_t bigEndian32(const QByteArray& data, qsizetype at) {
    std::uint32_t value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = (value << 8) | (at + i < data.size() ? static_cast<unsigned char>(data[at + i]) : 0u);
    return value;
}

// Each pass reads one event: delta time, status, then its data. It must consume exactly the bytes
// of each event, or the next one is read from the wrong place. Where it stops early, the channels
// noted so far stay noted.
void scanTrack(ChunkReader in) {
    int runningStatus = 0; // the last channel status, which data bytes run on
    while (!in.atEnd()) {
        in.variableLength(); // delta time
        int first = in.byte();
        if (first < 0) return;
        int status = first;
        int pending = -1; // a data byte already read (running status)
        if (first < 0x80) {
            if (runningStatus == 0) return; // data with no status to run on: a damaged track
            status = runningStatus;
            pending = first;
        }
        // Hands out the byte already read before taking new ones, so the cases below need not know
        // about running status. After 90 3C 64, a later event 40 64 has 0x40 pending and reads
        // only 0x64 from the chunk.
        auto data = [&] { return pending >= 0 ? std::exchange(pending, -1) : in.byte(); };
        if (status <= 0xEF) {
            runningStatus = status;
            // The shared arrays are indexed by channel 1 to 16: status 0x9A is channel 11.
            auto channel = static_cast<std::size_t>((status & 0x0F) + 1);
            MasterChannelUsed[channel] = -1;
            int kind = status & 0xF0;
            if (kind == 0xC0) {
                int program = data();
                // -1 means no program yet, so the first program change met in file order is kept,
                // and later ones leave it alone.
                if (program >= 0 && MasterChannelProgram[channel] == -1)
                    MasterChannelProgram[channel] = program;
            } else if (kind == 0xD0) {
                // Channel pressure carries one data byte; the remaining kinds below carry two.
                data();
            } else {
                data();
                data();
            }
        } else if (status == 0xFF) {
            int type = in.byte();
            in.skip(in.variableLength());
            // End of track: whatever follows in the chunk is ignored.
            if (type == 0x2F) return;
        } else if (status == 0xF0 || status == 0xF7) {
            in.skip(in.variableLength());
        } else {
            return; // system messages have no place in a file: a damaged track
        }
    }
}

} // namespace

Flag ScanMasterFile(const QString& FileName) {
    // Cleared before any check, so a refused file leaves no channels from an earlier scan.
    MasterChannelUsed.fill(0);
    MasterChannelProgram.fill(-1);
    if (FileName.isEmpty()) return 0;

    auto refuse = [](const QString& text) {
        Messages().ShowMessage(text, MessageIcon::Critical, QStringLiteral("Master File Error"), 172);
        return Flag{0};
    };
    QByteArray data;
    QString why;
    if (ReadInputFile(FileName, data, &why) != InputRead::Read)
        return refuse(QStringLiteral("Unable to open the master file '%1': %2")
                          .arg(FileName, why.isEmpty() ? QStringLiteral("it does not exist.") : why));
    // Reads beyond the end give 0, so the header checks need no length test of their own.
    auto at = [&](qsizetype i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0; };

    if (!data.startsWith("MThd")) return refuse(QStringLiteral("Master file is not a valid MIDI file."));
    // The format is a two-byte number, so a high byte other than 0 is refused too.
    if (at(8) != 0 || at(9) > 1)
        return refuse(QStringLiteral("Only format 0 or format 1 MIDI files accepted."));
    // The top bit of the time division marks SMPTE timing.
    if (at(12) >= 128) return refuse(QStringLiteral("SMPTE format not supported."));

    int tracks = at(10) << 8 | at(11);
    // Chunks are found by their lengths; chunks of unknown type are passed over.
    qsizetype pos = 8 + static_cast<qsizetype>(std::min<std::uint32_t>(bigEndian32(data, 4), 0x7FFFFFFF));
    // Ends at the declared number of tracks or when no full chunk header is left, whichever comes
    // first.
    while (tracks > 0 && pos + 8 <= data.size()) {
        qsizetype length =
            static_cast<qsizetype>(std::min<std::uint32_t>(bigEndian32(data, pos + 4), 0x7FFFFFFF));
        qsizetype body = pos + 8;
        // A track cut short by the end of the file is scanned as far as it goes. `end` is at least
        // 8 past `pos`, so the loop always moves on.
        qsizetype end = std::min<qsizetype>(data.size(), body + length);
        if (data.mid(pos, 4) == "MTrk") {
            scanTrack(ChunkReader(data, body, end));
            --tracks;
        }
        pos = end;
    }
    return -1;
}

double Val(const QString& Text) {
    return leadingNumber(Text, false);
}

// "2,5" gives 2.5 here but 2 through Val, which stops at the comma.
double ReadReal(const QString& Text) {
    return leadingNumber(Text, true);
}

QString FormatReal(Single Value) {
    double v = Value;
    // Infinity and NaN are stored as "0", since the number readers could not read them back;
    // negative zero loses its sign here.
    if (!std::isfinite(v) || v == 0) return QStringLiteral("0");
    // Seven significant digits, then written out without an exponent.
    char buffer[64];
    // Six places after the point plus the digit before it make seven: 1234.5 becomes
    // "1.234500e+03".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 6);
    std::string sci(buffer, end);
    std::size_t e = sci.find('e');
    int exponent = std::stoi(sci.substr(e + 1));
    bool negative = sci[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    std::string out;
    // 0.0125 has exponent -2 and digits 1250000, so one zero goes between the point and the
    // digits.
    if (exponent < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
        // No digit falls behind the point: 1.5e9 has exponent 9, so its seven digits get three
        // zeros, giving 1500000000.
        out = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        // With exponent 3 the point goes after the fourth digit: 1234500 becomes "1234.500".
        out = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
              digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    // Only zeros behind a point may go; without this test 1500000 would shrink to 15.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    if (negative) out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

} // namespace Global
