// The keys of the project file (".npr"), which is also the engine's
// conversion request, as one table: section, key, the shared variable each
// mirrors, the value a missing key gives, where it is written (project,
// request, edition) and how projects of formats 1 and 2 spell it. The
// project reader and writer and the new project all go by it; the project
// editor and the ensemble and drum kit files, which store the ensemble under
// the same per-part keys, look their keys up here instead of spelling them.
//
// No key followed by "=" occurs inside another key followed by "=": the text
// reader and the engine find a key anywhere in a line.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Global {

enum class KeyForm : std::uint8_t {
    Integer,  // decimal; read by the integer reader from its own section
    Real,     // FormatReal; read from any section with "." or ","
    Text,     // the text unchanged; read from any section (ProfileStringFromText)
    Name,     // a name that may come from a shared file: CleanName as it is read
    DrumList, // a kit's drums: CleanDrumList as it is read
    FileList, // project: the file list joined by "|"; request: the run's one file
    TapFile,  // the tap file's path, derived from the file's own path; not read
};

struct ProjectKey {
    const char* section;
    const char* key;
    KeyForm form;
    Long* integer = nullptr; // Integer (none: `number` is written, as NprFormat)
    Single* real = nullptr;  // Real
    QString* text = nullptr; // Text, Name, DrumList; FileList: the request's one file
    // Keys of the ensemble name a field of an ensemble record instead.
    Long& (*recordInteger)(EnsembleRecord&) = nullptr;
    QString& (*recordText)(EnsembleRecord&) = nullptr;
    QStringList* files = nullptr;        // FileList: the project's list, entries 1..NumFiles
    double number = 0;                   // Integer, Real: what a missing key gives
    const char* defaultText = "";        // the text forms: what a missing key gives
    bool requestOnly = false;            // written only into a conversion request
    bool tuttoraOnly = false;            // written only by the edition with ensembles
    bool read = true;                    // false: written, never read back
    const char* legacySection = nullptr; // formats 1 and 2, where they differ
    const char* legacyKey = nullptr;
    bool legacyAbsent = false; // formats 1 and 2 lack the key: they give `legacyNumber`
    double legacyNumber = 0;

    const char* sectionIn(Long format) const { return format < 3 && legacySection ? legacySection : section; }
    const char* keyIn(Long format) const { return format < 3 && legacyKey ? legacyKey : key; }

    // A field of the committed ensemble, read with its parts.
    bool ofEnsemble() const { return recordInteger || recordText; }
    // The variable of an Integer or text row; `ensemble` for the ensemble's.
    Long& integerOf(EnsembleRecord& ensemble = CommittedEnsemble) const {
        return recordInteger ? recordInteger(ensemble) : *integer;
    }
    QString& textOf(EnsembleRecord& ensemble = CommittedEnsemble) const {
        return recordText ? recordText(ensemble) : *text;
    }
};

// Every key of the project file in writing order; the ensemble's per-part
// keys follow them (PartKeys).
std::span<const ProjectKey> ProjectKeys();

// The row of `key` (exact spelling), or nullptr.
const ProjectKey* FindProjectKey(std::string_view key);

// ---- The ensemble's per-part keys ------------------------------------------------

enum class PartField : std::uint8_t {
    ChannelField,
    PatchField,
    ActiveField,
    TrackField,
    PolyField,
    KeyMinField,
    KeyMaxField
};

// One per-part key: the stem followed by the part number in decimal
// (Channel3, KeyMax15). The value a missing key gives in an ensemble file is
// `base` + `step` x part; a project differs for part 0 and the drum part
// (ProjectPartDefault).
struct PartKey {
    const char* section;
    const char* stem;
    PartField field;
    Long base;
    Long step = 0;

    QString keyFor(int part) const { return QString::fromLatin1(stem) + QString::number(part); }
    Long defaultFor(int part) const { return base + step * part; }
};

// The per-part keys in the order the project file writes them for each part.
// A project file stores part 0's channel and program unnumbered, as
// "Channel" and "Patch".
std::span<const PartKey> PartKeys();
const PartKey& PartKeyOf(PartField field);

// The field of part `part` (0..15) of an ensemble.
Long& PartValue(EnsembleRecord& ensemble, PartField field, int part);
Long PartValue(const EnsembleRecord& ensemble, PartField field, int part);

// The value a project without the key gives: the ensemble file's default,
// except polyphony 3 for the drum part and, for part 0, active and the
// project's master range KeyMin..KeyMax.
Long ProjectPartDefault(const PartKey& key, int part, Long keyMin, Long keyMax);

// ---- Texts from shared files -------------------------------------------------------

constexpr qsizetype kNameLength = 128;

// A name as a project, ensemble or drum kit file may hold it: without "=",
// line breaks and control characters, at most kNameLength characters. Names
// reach the conversion request, whose readers find keys anywhere in a line,
// so no name can add or redirect a key.
QString CleanName(const QString& Name);

// The drum notes of a drum list: the list cut at each ","; every piece a ","
// ends read as its leading decimal number; notes 27..87 kept, ascending, each
// once. Text after the last "," is not a note.
std::vector<Long> DrumNotes(const QString& List);

// The drum list of `Notes` (27..87 kept, ascending, each once): two digits
// and "," per note, "35,38,42,47,57,".
QString DrumListOf(const std::vector<Long>& Notes);

// A drum list rebuilt from the notes it holds: DrumListOf(DrumNotes(List)).
QString CleanDrumList(const QString& List);

} // namespace Global
