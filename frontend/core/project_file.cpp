#include "core/project_file.h"

#include "core/file_identity.h"
#include "core/input_file.h"
#include "core/procedures.h"
#include "core/profile_reader.h"
#include "core/project_keys.h"
#include "core/services.h"
#include "platform/ini/ini_file.h"

#include <nw_edition.h>

#include <QFile>
#include <QFileInfo>
#include <string>

namespace Global {
namespace {

const QString kSaveTitle = QStringLiteral("Save Project");
const QString kOpenTitle = QStringLiteral("Open Project");

std::string utf8(const QString& s) {
    return s.toStdString();
}

// A project being composed key by key in the writer's order.
class ProjectWriter {
  public:
    void text(const char* section, const QString& key, const QString& value) {
        if (refusal_.isEmpty() && (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))))
            refusal_ = QStringLiteral("the %1 value holds a line break, which a project file cannot store.")
                           .arg(key);
        std::string bytes = utf8(value);
        ini_.set(section, utf8(key), bytes.substr(0, bytes.find_first_of("\r\n")));
    }
    void text(const char* section, const char* key, const QString& value) {
        text(section, QString::fromLatin1(key), value);
    }
    void integer(const char* section, const QString& key, Long value) {
        ini_.set(section, utf8(key), std::to_string(value));
    }
    void integer(const char* section, const char* key, Long value) {
        integer(section, QString::fromLatin1(key), value);
    }
    void real(const char* section, const char* key, Single value) { text(section, key, FormatReal(value)); }

    // Entries 1 to NumFiles joined by "|"; a name holding "|" cannot be stored.
    void list(const char* section, const char* key, const QStringList& files) {
        QStringList entries;
        for (Long i = 1; i <= NumFiles; ++i) {
            QString name = i < files.size() ? files[i] : QString();
            if (refusal_.isEmpty() && name.contains(QLatin1Char('|')))
                refusal_ =
                    QStringLiteral("the file name '%1' holds a \"|\", which a project file cannot store.")
                        .arg(name);
            entries << name;
        }
        text(section, key, entries.join(QLatin1Char('|')));
    }

    const QString& refusal() const { return refusal_; }
    std::string bytes() const { return ini_.toText(); }

  private:
    nw::ini::IniFile ini_;
    QString refusal_;
};

ProjectWriter composeProject(bool SaveToTemp, const QString& tapPath) {
    constexpr bool tuttora = NW_EDITION_TUTTORA != 0;
    ProjectWriter w;
    for (const ProjectKey& k : ProjectKeys()) {
        if ((k.requestOnly && !SaveToTemp) || (k.tuttoraOnly && !tuttora)) continue;
        switch (k.form) {
        case KeyForm::Integer:
            w.integer(k.section, k.key, k.integer || k.recordInteger ? k.integerOf() : Long(k.number));
            break;
        case KeyForm::Real:
            w.real(k.section, k.key, *k.real);
            break;
        case KeyForm::Text:
        case KeyForm::Name:
        case KeyForm::DrumList:
            w.text(k.section, k.key, k.textOf());
            break;
        case KeyForm::FileList:
            if (SaveToTemp)
                w.text(k.section, k.key, *k.text);
            else
                w.list(k.section, k.key, *k.files);
            break;
        case KeyForm::TapFile:
            w.text(k.section, k.key, tapPath);
            break;
        }
    }
    if (tuttora) {
        for (int n = 0; n < kParts; ++n)
            for (const PartKey& part : PartKeys()) {
                // Part 0's channel and program are the unnumbered Channel and Patch above.
                if (n == 0 && (part.field == PartField::ChannelField || part.field == PartField::PatchField))
                    continue;
                w.integer(part.section, part.keyFor(n), PartValue(CommittedEnsemble, part.field, n));
            }
    }
    return w;
}

void reportSaveError(const QString& detail) {
    Messages().ShowMessage(QStringLiteral("Error saving project: ") + detail, MessageIcon::Exclamation,
                           kSaveTitle);
}

QStringList splitList(const QString& value) {
    if (value.isEmpty()) return {};
    return value.split(QLatin1Char('|'));
}

const ProjectKey& row(const char* key) {
    return *FindProjectKey(key);
}

// The committed ensemble of a project of format `format` whose ensemble name
// is set or not (`hasEnsemble`) and whose master range is keyMin..keyMax.
EnsembleRecord readEnsemble(const ProfileReader& in, Long format, bool hasEnsemble, Long keyMin,
                            Long keyMax) {
    EnsembleRecord e;
    for (const ProjectKey& k : ProjectKeys()) {
        if (!k.ofEnsemble()) continue;
        if (k.recordText) {
            k.textOf(e) = in.text(k, format);
            continue;
        }
        Long& value = k.integerOf(e);
        // Without an ensemble part 0 is the project's one channel and program.
        const ProjectKey* from = &k;
        if (!hasEnsemble && &value == &e.Channel[0]) from = &row("MidiChan");
        if (!hasEnsemble && &value == &e.Patch[0]) from = &row("MidiPat");
        value = in.integer(*from, format);
    }
    for (int n = 0; n < kParts; ++n)
        for (const PartKey& part : PartKeys()) {
            if (n == 0 && (part.field == PartField::ChannelField || part.field == PartField::PatchField))
                continue;
            Long missing = ProjectPartDefault(part, n, keyMin, keyMax);
            // Without an ensemble parts 1..15 take their defaults; only their sides and polyphony are read.
            bool read = hasEnsemble || n == 0 || part.field == PartField::TrackField ||
                        part.field == PartField::PolyField;
            PartValue(e, part.field, n) = read ? in.integer(part.section, part.keyFor(n), missing) : missing;
        }
    // The drum part is only active on MIDI channel 10.
    if (e.Channel[15] != 10) e.Active[15] = 0;
    return e;
}

// Fills the project settings and the committed ensemble from `in` (a project
// of format `format`); an empty reader gives a new project.
void readSettings(const ProfileReader& in, Long format) {
    for (const ProjectKey& k : ProjectKeys()) {
        if (!k.read || k.ofEnsemble()) continue;
        switch (k.form) {
        case KeyForm::Integer:
            *k.integer = in.integer(k, format);
            break;
        case KeyForm::Real:
            *k.real = in.real(k.keyIn(format), static_cast<Single>(k.number));
            break;
        case KeyForm::Text:
        case KeyForm::Name:
        case KeyForm::DrumList:
            *k.text = in.text(k, format);
            break;
        case KeyForm::FileList: // below: the MIDI list follows the audio list
        case KeyForm::TapFile:
            break;
        }
    }
    if (format <= 1) TempoDetect = in.integer("timing", "TempoDetect", 0);
    ChordRes = ChordResRule(ChordRes, TimeSignatureNumerator);
    Gain = GainRule(Gain);

    QStringList audio = splitList(in.text(row("AudioFile").keyIn(format), {}));
    NumFiles = static_cast<Long>(audio.size());
    AudioFiles = QStringList{QString()};
    for (const QString& piece : audio)
        AudioFiles << CheckSamplesPath(piece);

    QStringList midi = splitList(in.text(row("MidiFile").keyIn(format), {}));
    MidiFiles = QStringList{QString()};
    for (Long j = 1; j <= NumFiles; ++j) {
        if (j <= midi.size())
            MidiFiles << CheckSamplesPath(midi[j - 1]);
        else
            MidiFiles << PathOf(AudioFiles[j]) + FileTitleOf(AudioFiles[j]) + QStringLiteral(".mid");
    }
    // The master file is named like the audio and MIDI files: relative to the project.
    if (!MasterFile.isEmpty()) MasterFile = CheckSamplesPath(MasterFile);

    CommittedEnsemble = readEnsemble(in, format, !Ensemble.isEmpty(), KeyMin, KeyMax);
}

} // namespace

QString ProjectText(bool SaveToTemp) {
    const QString target = SaveToTemp ? TempProfile : ProjectFile;
    return QString::fromStdString(composeProject(SaveToTemp, TapFilePathFor(target)).bytes());
}

bool SaveProfile(bool SaveToTemp) {
    const QString target = SaveToTemp ? TempProfile : ProjectFile;
    if (target.isEmpty()) {
        reportSaveError(QStringLiteral("the project has no file name."));
        return false;
    }
    const QString tapPath = TapFilePathFor(target);
    ProjectWriter project = composeProject(SaveToTemp, tapPath);
    if (!project.refusal().isEmpty()) {
        reportSaveError(project.refusal());
        return false;
    }
    // A file the user made read-only is not replaced: neither the project nor
    // the tap file that goes with it.
    const bool tapReadOnly = ReadOnlyFile(tapPath);
    const QString readOnly = ReadOnlyFile(target)             ? target
                             : !Taps.isEmpty() && tapReadOnly ? tapPath
                                                              : QString();
    if (!readOnly.isEmpty()) {
        reportSaveError(readOnly + QStringLiteral(": the file is read-only."));
        return false;
    }
    TempoFile = tapPath;

    // Both files are written under temporary names, each target checked
    // first, before either replaces its old file; should the project's rename
    // still fail, the old tap file is put back. A failure leaves both as they were.
    std::string error;
    nw::ini::PendingFile projectFile(utf8(target));
    nw::ini::PendingFile tapFile(utf8(tapPath));
    bool ok = (Taps.isEmpty() || tapFile.write(std::string_view(Taps.constData(), Taps.size()), &error)) &&
              projectFile.write(project.bytes(), &error) &&
              (Taps.isEmpty() || tapFile.commitKeepingOld(&error));
    if (ok && !projectFile.commit(&error)) {
        ok = false;
        std::string undone;
        if (!Taps.isEmpty() && !tapFile.restore(&undone)) error += "; " + undone;
    }
    if (!ok) {
        reportSaveError(QString::fromStdString(error));
        return false;
    }
    // Without taps the project has no tap file, though TempoFile names it; a
    // read-only one is left alone, as a read-only project is.
    if (Taps.isEmpty() && !tapReadOnly) QFile::remove(tapPath);

    if (!SaveToTemp) ProjectChanged = 0;
    return true;
}

OpenResult OpenProfile(const QString& ProfileName) {
    if (ProfileName.isEmpty()) {
        ResetProject();
        AudioReady = 0;
        ProjectChanged = 0;
        return OpenResult::NewProject;
    }

    QFileInfo info(ProfileName);
    QByteArray bytes;
    QString why = NameLengthProblem(ProfileName);
    // Only a name the system could open and finds nothing at does not exist:
    // a name too long, a loop of links or a file taken for a folder is said so.
    const InputRead read = why.isEmpty() ? ReadInputFile(ProfileName, bytes, &why) : InputRead::Failed;
    if (read == InputRead::Missing) {
        Messages().ShowMessage(QStringLiteral("The file '%1' does not exist.").arg(ProfileName),
                               MessageIcon::Critical, kOpenTitle, 99);
        return OpenResult::Failed;
    }
    if (read != InputRead::Read) {
        if (!why.endsWith(QLatin1Char('.'))) why += QLatin1Char('.');
        Messages().ShowMessage(QStringLiteral("The file '%1' cannot be read: %2").arg(ProfileName, why),
                               MessageIcon::Critical, kOpenTitle);
        return OpenResult::Failed;
    }
    ProfileReader in(bytes);
    Long format = in.integer("other", "NprFormat", 0);
    if (format == 0) {
        Messages().ShowMessage(
            QStringLiteral("The file '%1' is not a valid Notewrighter project.").arg(ProfileName),
            MessageIcon::Critical, kOpenTitle);
        return OpenResult::Failed;
    }
    if (format >= 4) {
        Messages().ShowMessage(
            QStringLiteral("The project '%1' is not supported by this version of Notewrighter.  "
                           "Please upgrade to a newer version.")
                .arg(ProfileName),
            MessageIcon::Critical, kOpenTitle);
        return OpenResult::Failed;
    }

    // Relative entries resolve against the project's folder, wherever the
    // program was started from.
    ProjectFile = info.absoluteFilePath();
    LastProjectDir = PathOf(ProjectFile);
    readSettings(in, format);

    TempoFile = TapFilePathFor(ProjectFile);
    Taps.clear();
    ReadTapFile(TempoFile, Taps); // an unreadable tap file keeps what was read

    // A project without audio files converts live input, which is always possible.
    if (NumFiles == 0) AudioValid = -1;
    ProjectChanged = 0;
    AudioReady = 0;
    return OpenResult::Opened;
}

EnsembleRecord NewProjectEnsemble() {
    return readEnsemble(ProfileReader(), 3, false, static_cast<Long>(row("KeyMin").number),
                        static_cast<Long>(row("KeyMax").number));
}

void ResetProject() {
    ProjectFile.clear();
    readSettings(ProfileReader(), 3);
    TempoFile.clear();
    Taps.clear();
}

bool ReadOnlyFile(const QString& Path) {
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    QFileInfo info(Path);
    return info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite));
}

QString CheckSamplesPath(const QString& FileName) {
    if (FileName.startsWith(QLatin1Char('/'))) return FileName;
    return LastProjectDir + FileName;
}

Long ChordResRule(Long StoredChordRes, Long Numerator) {
    if (StoredChordRes <= 24) return StoredChordRes;
    if (Numerator <= 0) return 0; // automatic meter: automatic chords
    return 24 / Numerator * Numerator;
}

Long GainRule(Long StoredGain) {
    return StoredGain == 268 ? 100 : StoredGain;
}

QString TapFilePathFor(const QString& ProjectPath) {
    if (ProjectPath.endsWith(QStringLiteral(".npr"), Qt::CaseSensitive))
        return ProjectPath.left(ProjectPath.size() - 4) + QStringLiteral(".tt");
    return ProjectPath + QStringLiteral(".tt");
}

bool ReadTapFile(const QString& Path, QByteArray& Into) {
    QByteArray bytes;
    const InputRead read = ReadInputFile(Path, bytes);
    if (read == InputRead::Missing) return true;
    if (read == InputRead::Failed) return false;
    Into.append(bytes.left(bytes.size() & ~qsizetype{1})); // whole intervals only
    return true;
}

} // namespace Global
