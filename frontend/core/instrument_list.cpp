/*
 * Turns two text files of the program folder into lists for the editors. The Read functions load
 * the bytes, give them to the matching Parse function and then add the missing and error marks to
 * its result. A file that is absent or cannot be opened therefore still yields a usable list,
 * without instruments or without captions. Both parsers split their text with DataFileLines and
 * read numbers through Global::Val.
 */
#include "core/instrument_list.h"

#include "core/procedures.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace Ensembles {
namespace {

// A field's leading number held to low..high; `fallback` when it reads 0.
Long field(const QStringList& fields, qsizetype index, Long fallback, Long low, Long high) {
    if (index >= fields.size()) return fallback;
    const double value = std::nearbyint(Global::Val(fields[index]));
    // The zero test comes after the rounding, so 0.4 gives the fallback as well, while -3 is held
    // to `low`. Infinities and NaN are turned away before the cast.
    if (value == 0 || !std::isfinite(value)) return fallback;
    return static_cast<Long>(std::clamp<double>(value, low, high));
}

QByteArray readAll(const QString& path, bool& missing, QString& error) {
    QFile file(path);
    // A missing file is no error: `error` stays empty and only the flag is set.
    if (!file.exists()) {
        missing = true;
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read '") + path + QStringLiteral("': ") + file.errorString();
        return {};
    }
    return file.readAll();
}

} // namespace

QStringList DataFileLines(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // One invalid UTF-8 sequence makes the whole text be read again as Latin-1, where each byte is
    // a character and decoding cannot fail.
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    return lines;
}

int InstrumentList::EntryFor(Long program) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].number == program) return static_cast<int>(i);
    return items.empty() ? -1 : 0;
}

const Instrument* InstrumentList::LineFor(double number) const {
    // The pointer returned leads into `items`, so it holds only while the list lives and its
    // vector is not changed.
    for (const Instrument& item : items)
        if (item.number == number) return &item;
    return nullptr;
}

InstrumentList ParseInstrumentList(const QByteArray& bytes) {
    InstrumentList list;
    for (const QString& line : DataFileLines(bytes)) {
        if (line.trimmed().isEmpty()) continue;
        const QStringList fields = line.split(QLatin1Char(','));
        Instrument item;
        item.entry = fields[0];
        item.number = Global::Val(item.entry);
        // `number` keeps the value as written for the lookups, while `program` is rounded and
        // held: an entry that starts with 200 has number 200 and program 127.
        item.program = static_cast<Long>(std::clamp<double>(std::nearbyint(item.number), 0, 127));
        item.low = field(fields, 1, 28, 0, 127);
        item.high = field(fields, 2, 85, 0, 127);
        // The polyphony runs to the end of the line: a further "," ends its number.
        item.polyphony = field(fields, 3, 30, 1, 128);
        list.items.push_back(item);
    }
    return list;
}

InstrumentList ReadInstrumentList(const QString& programFolder) {
    bool missing = false;
    QString error;
    const QByteArray bytes = readAll(programFolder + QStringLiteral("filter.txt"), missing, error);
    InstrumentList list = ParseInstrumentList(bytes);
    list.missing = missing;
    list.error = error;
    return list;
}

PercussionList ParsePercussionList(const QByteArray& bytes) {
    PercussionList list;
    for (const QString& line : DataFileLines(bytes)) {
        const double note = std::nearbyint(Global::Val(line));
        // The range check also guards the array index: note 60 goes to caption 33.
        if (note >= kFirstDrum && note <= kLastDrum)
            list.captions[static_cast<std::size_t>(note - kFirstDrum)] = line;
    }
    return list;
}

PercussionList ReadPercussionList(const QString& programFolder) {
    bool missing = false;
    QString error;
    const QByteArray bytes = readAll(programFolder + QStringLiteral("percussion.txt"), missing, error);
    PercussionList list = ParsePercussionList(bytes);
    list.missing = missing;
    list.error = error;
    return list;
}

} // namespace Ensembles
