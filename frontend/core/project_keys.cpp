/*
 * Holds the tables that tie each project file key to its section, default and variable, so that
 * saving and opening a project walk the same rows instead of naming every key twice. Small
 * constexpr builders make the rows and modifiers adjust copies of them. Rows point at the shared
 * settings or carry an accessor into an ensemble record, so the tables themselves hold no current
 * values. Numbered part keys have a second table, with their storage and defaults chosen by field
 * and part. The cleaning functions bring names and drum lists into the form the settings keep.
 */
#include "core/project_keys.h"

#include "core/procedures.h"

#include <algorithm>
#include <array>

namespace Global {
namespace {

// `variable` may be null, as for NprFormat: the writer then stores the default itself, here 3, so
// such a row must also be marked unread, because reading assigns through the pointer.
constexpr ProjectKey integer(const char* section, const char* key, Long* variable, Long missing) {
    ProjectKey k{section, key, KeyForm::Integer};
    k.integer = variable;
    k.number = missing;
    return k;
}

constexpr ProjectKey real(const char* section, const char* key, Single* variable, double missing) {
    ProjectKey k{section, key, KeyForm::Real};
    k.real = variable;
    k.number = missing;
    return k;
}

constexpr ProjectKey text(const char* section, const char* key, KeyForm form, QString* variable,
                          const char* missing = "") {
    ProjectKey k{section, key, form};
    k.text = variable;
    k.defaultText = missing;
    return k;
}

// The accessor takes the record at the time of use, so one row serves both the committed ensemble
// being saved and a fresh record being filled. Lambdas passed here must capture nothing, or they
// would not convert to a function pointer.
constexpr ProjectKey partInteger(const char* key, Long& (*field)(EnsembleRecord&), Long missing) {
    ProjectKey k{"midi", key, KeyForm::Integer};
    k.recordInteger = field;
    k.number = missing;
    k.tuttoraOnly = true;
    return k;
}

constexpr ProjectKey partText(const char* key, KeyForm form, QString& (*field)(EnsembleRecord&),
                              const char* missing) {
    ProjectKey k{"midi", key, form};
    k.recordText = field;
    k.defaultText = missing;
    k.tuttoraOnly = true;
    return k;
}

// The row has two sources: a project save joins the names in `project` with "|", while a
// conversion request writes the single name in `request`.
constexpr ProjectKey fileList(const char* section, const char* key, QStringList* project, QString* request) {
    ProjectKey k{section, key, KeyForm::FileList};
    k.files = project;
    k.text = request;
    return k;
}

// Modifiers of a row.
constexpr ProjectKey requestOnly(ProjectKey k) {
    // Such a row is written only to a conversion request and skipped when a project is opened, so
    // opening one leaves the device settings alone.
    k.requestOnly = true;
    k.read = false;
    return k;
}
constexpr ProjectKey unread(ProjectKey k) {
    // The row is still written; only the general reading loop passes it over. NprFormat, for
    // instance, is looked up by OpenProfile before any setting is touched.
    k.read = false;
    return k;
}
constexpr ProjectKey tuttora(ProjectKey k) {
    k.tuttoraOnly = true;
    return k;
}
constexpr ProjectKey legacy(ProjectKey k, const char* section, const char* key = nullptr) {
    k.legacySection = section;
    k.legacyKey = key;
    return k;
}
constexpr ProjectKey legacyAbsent(ProjectKey k, double value) {
    k.legacyAbsent = true;
    k.legacyNumber = value;
    return k;
}

using enum KeyForm;

// Row order is the order in which the keys are set when a project is composed, and also the order
// of reading. ChordRes comes before TimeSignatureNumerator, so its rule can only be applied after
// the whole loop has run.
constexpr std::array kProjectKeys{
    legacy(fileList("audio", "AudioFile", &AudioFiles, &DecodedWaveFile), "wave", "WaveFile"),
    legacy(integer("audio", "EntireAudio", &EntireAudio, 1), "wave", "EntireWave"),
    legacy(integer("audio", "StereoMode", &StereoMode, 0), "wave"),
    real("audio", "StartPoint", &StartPoint, 0),
    real("audio", "EndPoint", &EndPoint, 3600),
    legacy(integer("audio", "StereoPan", &StereoPan, 50), "wave"),
    real("audio", "ReferencePitch", &ReferencePitch, 440),
    requestOnly(integer("audio", "AudioDevice", &AudioDevice, 0)),
    integer("pitch", "PitchMode", &PitchMode, 30),
    integer("pitch", "BeatDetect", &BeatDetect, 0),
    integer("pitch", "KeyMin", &KeyMin, 28),
    integer("pitch", "KeyMax", &KeyMax, 85),
    integer("pitch", "AutoDetectNote", &AutoDetectNote, 0),
    integer("pitch", "AutoDetectKey", &AutoDetectKey, 1),
    integer("pitch", "KeySignature", &KeySignature, 8),
    integer("pitch", "MajorMinor", &MajorMinor, 0),
    integer("pitch", "Transpose", &Transpose, 0),
    integer("pitch", "Constrain", &Constrain, 0),
    integer("pitch", "PitchBend", &PitchBend, 1),
    integer("timing", "TempoDetect", &TempoDetect, 1), // format 1 and below: 0
    integer("timing", "TempoTrack", &TempoTrack, 1),
    unread(text("timing", "TempoFile", TapFile, &TempoFile)),
    real("timing", "Tempo", &Tempo, 120),
    integer("timing", "Speed", &Speed, 100),
    real("timing", "Resolution", &Resolution, -1),
    integer("timing", "ChordRes", &ChordRes, 0), // then ChordResRule
    integer("timing", "TimeSignatureNumerator", &TimeSignatureNumerator, 0),
    integer("timing", "TimeSignatureDenominator", &TimeSignatureDenominator, 2),
    integer("timing", "AutoTiming", &AutoTiming, 0),
    integer("dynamics", "InputThreshold", &InputThreshold, 384),
    integer("dynamics", "OutputThreshold", &OutputThreshold, 5),
    integer("dynamics", "VelocityOn", &VelocityOn, 1),
    integer("dynamics", "VelocityOff", &VelocityOff, 1),
    integer("dynamics", "Controller", &Controller, 11),
    integer("dynamics", "Gain", &Gain, 100), // then GainRule
    integer("dynamics", "Compress", &Compress, 1),
    fileList("midi", "MidiFile", &MidiFiles, &EngineMidiFile),
    legacyAbsent(integer("midi", "Filter", &Filter, -1), 0),
    requestOnly(integer("midi", "MidiDevice", &MidiDevice, 0)),
    legacy(integer("midi", "MidiChan", &MidiChan, 1), "midi", "Channel"),
    legacy(integer("midi", "MidiPat", &MidiPat, 0), "midi", "Patch"),
    integer("midi", "Brightness", &Brightness, 74),
    unread(integer("other", "NprFormat", nullptr, 3)),
    unread(text("other", "ExePath", Text, &ExePath)),
    tuttora(text("midi", "MasterFile", Text, &MasterFile)),
    partText(
        "DrumKit", DrumList, [](EnsembleRecord& e) -> QString& { return e.DrumList; }, "35,38,42,47,57,"),
    partText(
        "KitName", Name, [](EnsembleRecord& e) -> QString& { return e.KitName; }, "Basic Kit"),
    legacy(tuttora(text("midi", "Ensemble", Name, &Ensemble)), "midi", "PatchMap"),
    legacy(partInteger(
               "AutoEnsName", [](EnsembleRecord& e) -> Long& { return e.AutoEnsName; }, 1),
           "midi", "AutoPatchName"),
    // Part 0's channel and program, read by the part rules.
    partInteger(
        "Channel", [](EnsembleRecord& e) -> Long& { return e.Channel[0]; }, 1),
    partInteger(
        "Patch", [](EnsembleRecord& e) -> Long& { return e.Patch[0]; }, 0),
};

// PartKeyOf indexes this array with the enumerator's value, so the rows must stay in the order of
// PartField; a row moved or inserted elsewhere would give a field another one's key and default.
constexpr std::array kPartKeys{
    PartKey{"midi", "Channel", PartField::ChannelField, 1, 1},
    PartKey{"midi", "Patch", PartField::PatchField, 0},
    PartKey{"other", "Active", PartField::ActiveField, 0},
    PartKey{"midi", "Track", PartField::TrackField, 0},
    PartKey{"pitch", "Poly", PartField::PolyField, 10},
    PartKey{"pitch", "KeyMin", PartField::KeyMinField, 21},
    PartKey{"pitch", "KeyMax", PartField::KeyMaxField, 108},
};

// Control characters include tab, line feed and carriage return. A line break left in a name would
// make ProjectWriter refuse the whole save.
bool isNameBreaker(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == QLatin1Char('=');
    }
}

} // namespace

std::span<const ProjectKey> ProjectKeys() {
    return kProjectKeys;
}

// Matches current names exactly, case included, and not the legacy ones: "AudioFile" is found,
// "WaveFile" gives nullptr. The row() helper of the project file code dereferences the result
// unchecked, so a key it asks for must stay in the table.
const ProjectKey* FindProjectKey(std::string_view key) {
    for (const ProjectKey& k : kProjectKeys)
        if (key == k.key) return &k;
    return nullptr;
}

std::span<const PartKey> PartKeys() {
    return kPartKeys;
}

const PartKey& PartKeyOf(PartField field) {
    return kPartKeys[static_cast<std::size_t>(field)];
}

// Returns a reference so that readers can assign through it. `part` is not range checked, and a
// negative one would turn into a huge index, so callers keep it from 0 to kParts - 1.
Long& PartValue(EnsembleRecord& ensemble, PartField field, int part) {
    auto at = static_cast<std::size_t>(part);
    switch (field) {
    case PartField::ChannelField:
        return ensemble.Channel[at];
    case PartField::PatchField:
        return ensemble.Patch[at];
    case PartField::ActiveField:
        return ensemble.Active[at];
    case PartField::TrackField:
        return ensemble.Track[at];
    case PartField::PolyField:
        return ensemble.Poly[at];
    case PartField::KeyMinField:
        return ensemble.PartKeyMin[at];
    // Leaves the switch for the final return, so that every path returns a reference.
    case PartField::KeyMaxField:
        break;
    }
    return ensemble.PartKeyMax[at];
}

Long PartValue(const EnsembleRecord& ensemble, PartField field, int part) {
    // The cast picks the overload above; without it this function would call itself without end.
    // The record is only read and the value returned as a copy, so a const record stays unchanged.
    return PartValue(const_cast<EnsembleRecord&>(ensemble), field, part);
}

Long ProjectPartDefault(const PartKey& key, int part, Long keyMin, Long keyMax) {
    // Part 0 starts active and spans the master range given by the caller: a new project passes 28
    // and 85, so these replace the 21 and 108 of the table.
    if (part == 0) {
        if (key.field == PartField::ActiveField) return 1;
        if (key.field == PartField::KeyMinField) return keyMin;
        if (key.field == PartField::KeyMaxField) return keyMax;
    }
    // The last part gets a polyphony of 3, ahead of the table's 10.
    if (part == kParts - 1 && key.field == PartField::PolyField) return 3;
    return key.defaultFor(part);
}

QString CleanName(const QString& Name) {
    QString clean;
    for (QChar c : Name) {
        // The limit counts kept UTF-16 units, so dropped characters use up none of it.
        if (clean.size() == kNameLength) break;
        if (!isNameBreaker(c)) clean += c;
    }
    // A surrogate pair cut in two by the limit loses its first half.
    if (!clean.isEmpty() && clean.back().isHighSurrogate()) clean.chop(1);
    return clean;
}

std::vector<Long> DrumNotes(const QString& List) {
    std::vector<Long> notes;
    const QStringList pieces = List.split(QLatin1Char(','));
    // A number counts only when a comma follows it: "35,38," gives both notes, "35,38" gives 35
    // alone, and a text without a comma gives none.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) { // the last piece has no "," after it
        double value = Val(pieces[i]);
        // The range is tested before the fraction is cut off, so 87.5 is kept as 87 while 88 is
        // dropped.
        if (value >= 27 && value < 88) notes.push_back(static_cast<Long>(value));
    }
    std::sort(notes.begin(), notes.end());
    // std::unique only removes equal neighbours, so the sort has to come first.
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

// Puts a comma after the last note too, since DrumNotes would otherwise lose it when reading the
// list back. The notes may come in any order, with repeats or out of range; none left gives an
// empty string.
QString DrumListOf(const std::vector<Long>& Notes) {
    std::vector<Long> notes;
    for (Long note : Notes)
        if (note >= 27 && note <= 87) notes.push_back(note);
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    QString list;
    for (Long note : notes)
        list += QString::number(note) + QLatin1Char(',');
    return list;
}

// For example "42,35,99,35,60" becomes "35,42,": 60 has no comma after it, 99 is out of range and
// the second 35 is a repeat. Cleaning the result again changes nothing.
QString CleanDrumList(const QString& List) {
    return DrumListOf(DrumNotes(List));
}

} // namespace Global
