/*
 * Converts between note numbers and names whose octave is the number divided by 12. ValToKey
 * builds the sharp name and respells it when flats are wanted; KeyToVal reads both spellings,
 * whatever names are in force.
 */
#include "core/note_names.h"

namespace project_editor {

bool FlatNamesFor(int keyListPosition) {
    return keyListPosition > 8;
}

QString ValToKey(Long Value, bool flatNames) {
    if (Value < 0) return QString();
    const Long octave = Value / 12;
    const Long pitchClass = Value - 12 * octave;
    QString text = NoteNames[static_cast<std::size_t>(pitchClass)] + QString::number(octave);
    if (flatNames && text.size() > 1 && text[1] == QLatin1Char('#')) {
        // The next letter, G going round to A, with a flat sign.
        const char letter = static_cast<char>(text[0].toLatin1());
        // "G#5" becomes "Ab5". The octave digits can stay, because no sharp in the table has a
        // flat name in the next octave.
        text[0] = QLatin1Char(letter == 'G' ? 'A' : static_cast<char>(letter + 1));
        text[1] = QLatin1Char('b');
    }
    return text;
}

Long KeyToVal(const QString& KeyStr) {
    const QString text = KeyStr.trimmed().toUpper();
    if (text.size() < 2 || text.size() > 4) return -1;

    static constexpr int classOf[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    const char letter = text[0].toLatin1();
    if (letter < 'A' || letter > 'G') return -1;
    Long value = classOf[letter - 'A'];

    qsizetype at = 1;
    if (text[at] == QLatin1Char('#')) {
        value += 1;
        ++at;
    } else if (text[at] == QLatin1Char('B')) { // the flat sign, upper-cased
        // The shift may cross an octave: "Cb5" gives 0 - 1 + 60 = 59, the same note as "B4".
        value -= 1;
        ++at;
    }

    const QStringView octave = QStringView(text).mid(at);
    if (octave == QLatin1String("10")) return value + 120;
    // Apart from "10", an octave is one digit; an empty or longer rest becomes '\0' and fails the
    // test below.
    const char digit = octave.size() == 1 ? octave[0].toLatin1() : '\0';
    if (digit < '0' || digit > '9') return -1;
    return value + 12 * (digit - '0');
}

} // namespace project_editor
