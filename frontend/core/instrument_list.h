// The instrument list (filter.txt in the program folder) and the drum list
// (percussion.txt) as the ensemble and drum kit editors read them. Both files
// may have been edited by hand, so every line is parsed on its own and every
// number is held to what a part can use, whatever the line holds.
#pragma once

#include "core/global_state.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace Ensembles {

using Global::Long;

// One line of filter.txt: "program - name,low,high,polyphony".
struct Instrument {
    QString entry;       // the line before its first ",": what the instrument list shows
    double number = 0;   // the entry's leading number, as the lookups compare it
    Long program = 0;    // that number as a program, 0..127
    Long low = 28;       // typical lowest note, 0..127 (28 when the field is 0 or missing)
    Long high = 85;      // typical highest note, 0..127 (85 likewise)
    Long polyphony = 30; // 1..128 (30 likewise)
};

struct InstrumentList {
    std::vector<Instrument> items; // one per line that is not blank, in file order
    bool missing = false;          // the program folder has no filter.txt
    QString error;                 // it exists but cannot be read

    // The list position to select for `program`: the first entry whose
    // leading number equals it, else the first; -1 for an empty list.
    int EntryFor(Long program) const;
    // The first line whose leading number equals `number`, or nullptr.
    const Instrument* LineFor(double number) const;
};

InstrumentList ParseInstrumentList(const QByteArray& bytes);
// `programFolder` ends in "/".
InstrumentList ReadInstrumentList(const QString& programFolder);

// The drum boxes' captions: caption k belongs to note 27 + k. A line whose
// leading number, rounded, lies in 27..87 captions that note whole (a later
// line for the same note replaces an earlier one); other lines are ignored,
// and a note without a line has an empty caption.
constexpr Long kFirstDrum = 27;
constexpr Long kLastDrum = 87;
constexpr int kDrumCount = kLastDrum - kFirstDrum + 1;
using DrumCaptions = std::array<QString, kDrumCount>;

struct PercussionList {
    DrumCaptions captions;
    bool missing = false;
    QString error;
};

PercussionList ParsePercussionList(const QByteArray& bytes);
PercussionList ReadPercussionList(const QString& programFolder);

// Text of a program data file: UTF-8, or the Western code page of files
// written on Windows; split into lines without their CR.
QStringList DataFileLines(const QByteArray& bytes);

} // namespace Ensembles
