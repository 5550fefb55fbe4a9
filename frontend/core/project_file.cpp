#include "core/project_file.h"

#include "core/procedures.h"
#include "core/services.h"
#include "platform/ini/ini_file.h"

#include <nw_edition.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <optional>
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
    ProjectWriter w;
    if (SaveToTemp)
        w.text("audio", "AudioFile", DecodedWaveFile);
    else
        w.list("audio", "AudioFile", AudioFiles);
    w.integer("audio", "EntireAudio", EntireAudio);
    w.integer("audio", "StereoMode", StereoMode);
    w.real("audio", "StartPoint", StartPoint);
    w.real("audio", "EndPoint", EndPoint);
    w.integer("audio", "StereoPan", StereoPan);
    w.real("audio", "ReferencePitch", ReferencePitch);
    if (SaveToTemp) w.integer("audio", "AudioDevice", AudioDevice);
    w.integer("pitch", "PitchMode", PitchMode);
    w.integer("pitch", "BeatDetect", BeatDetect);
    w.integer("pitch", "KeyMin", KeyMin);
    w.integer("pitch", "KeyMax", KeyMax);
    w.integer("pitch", "AutoDetectNote", AutoDetectNote);
    w.integer("pitch", "AutoDetectKey", AutoDetectKey);
    w.integer("pitch", "KeySignature", KeySignature);
    w.integer("pitch", "MajorMinor", MajorMinor);
    w.integer("pitch", "Transpose", Transpose);
    w.integer("pitch", "Constrain", Constrain);
    w.integer("pitch", "PitchBend", PitchBend);
    w.integer("timing", "TempoDetect", TempoDetect);
    w.integer("timing", "TempoTrack", TempoTrack);
    w.text("timing", "TempoFile", tapPath);
    w.real("timing", "Tempo", Tempo);
    w.integer("timing", "Speed", Speed);
    w.real("timing", "Resolution", Resolution);
    w.integer("timing", "ChordRes", ChordRes);
    w.integer("timing", "TimeSignatureNumerator", TimeSignatureNumerator);
    w.integer("timing", "TimeSignatureDenominator", TimeSignatureDenominator);
    w.integer("timing", "AutoTiming", AutoTiming);
    w.integer("dynamics", "InputThreshold", InputThreshold);
    w.integer("dynamics", "OutputThreshold", OutputThreshold);
    w.integer("dynamics", "VelocityOn", VelocityOn);
    w.integer("dynamics", "VelocityOff", VelocityOff);
    w.integer("dynamics", "Controller", Controller);
    w.integer("dynamics", "Gain", Gain);
    w.integer("dynamics", "Compress", Compress);
    if (SaveToTemp)
        w.text("midi", "MidiFile", EngineMidiFile);
    else
        w.list("midi", "MidiFile", MidiFiles);
    w.integer("midi", "Filter", Filter);
    if (SaveToTemp) w.integer("midi", "MidiDevice", MidiDevice);
    w.integer("midi", "MidiChan", MidiChan);
    w.integer("midi", "MidiPat", MidiPat);
    w.integer("midi", "Brightness", Brightness);
    w.integer("other", "NprFormat", 3);
    w.text("other", "ExePath", ExePath);
#if NW_EDITION_TUTTORA
    w.text("midi", "MasterFile", MasterFile);
    w.text("midi", "DrumKit", DrumKit);
    w.text("midi", "KitName", KitName);
    w.text("midi", "Ensemble", Ensemble);
    w.integer("midi", "AutoEnsName", AutoEnsName);
    w.integer("midi", "Channel", Channel[0]);
    w.integer("midi", "Patch", Patch[0]);
    for (int n = 0; n < kParts; ++n) {
        auto at = static_cast<std::size_t>(n);
        QString number = QString::number(n);
        if (n > 0) {
            w.integer("midi", QStringLiteral("Channel") + number, Channel[at]);
            w.integer("midi", QStringLiteral("Patch") + number, Patch[at]);
        }
        w.integer("other", QStringLiteral("Active") + number, Active[at]);
        w.integer("midi", QStringLiteral("Track") + number, Track[at]);
        w.integer("pitch", QStringLiteral("Poly") + number, Poly[at]);
        w.integer("pitch", QStringLiteral("KeyMin") + number, PartKeyMin[at]);
        w.integer("pitch", QStringLiteral("KeyMax") + number, PartKeyMax[at]);
    }
#endif
    return w;
}

void reportSaveError(const QString& detail) {
    Messages().ShowMessage(QStringLiteral("Error saving project: ") + detail, MessageIcon::Exclamation,
                           kSaveTitle);
}

// Project text: UTF-8, or the Western code page of projects written on Windows.
QString decodeProjectText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

// The keys of one project file, read the way the two readers read them.
class ProjectReader {
  public:
    ProjectReader() = default;
    explicit ProjectReader(const QByteArray& bytes)
        : text_(decodeProjectText(bytes)), ini_(nw::ini::IniFile::parse(bytes.toStdString())) {}

    Long integer(const char* section, const QString& key, Long missing) const {
        return ini_.integer(section, utf8(key), missing);
    }
    Long integer(const char* section, const char* key, Long missing) const {
        return integer(section, QString::fromLatin1(key), missing);
    }
    std::optional<QString> text(const char* key) const {
        const QString none = QStringLiteral("\n"); // a value never holds a line break
        QString value = ProfileStringFromText(text_, QString::fromLatin1(key), none);
        if (value == none) return std::nullopt;
        return value;
    }
    QString text(const char* key, const QString& missing) const { return text(key).value_or(missing); }
    Single real(const char* key, Single missing) const {
        auto value = text(key);
        return value ? static_cast<Single>(ReadReal(*value)) : missing;
    }

  private:
    QString text_;
    nw::ini::IniFile ini_;
};

QStringList splitList(const QString& value) {
    if (value.isEmpty()) return {};
    return value.split(QLatin1Char('|'));
}

// The committed ensemble of a project of format `format` whose ensemble name
// is set or not (`hasEnsemble`) and whose master range is keyMin..keyMax.
EnsembleRecord readEnsemble(const ProjectReader& in, Long format, bool hasEnsemble, Long keyMin,
                            Long keyMax) {
    const bool legacy = format < 3;
    EnsembleRecord e;
    e.DrumList = in.text("DrumKit", QStringLiteral("35,38,42,47,57,"));
    e.KitName = in.text("KitName", QStringLiteral("Basic Kit"));
    e.AutoEnsName = in.integer("midi", legacy ? "AutoPatchName" : "AutoEnsName", 1);

    const char* midiChanKey = legacy ? "Channel" : "MidiChan";
    const char* midiPatKey = legacy ? "Patch" : "MidiPat";
    for (int n = 0; n < kParts; ++n) {
        auto at = static_cast<std::size_t>(n);
        QString number = QString::number(n);
        e.Track[at] = in.integer("midi", QStringLiteral("Track") + number, 0);
        e.Poly[at] = in.integer("pitch", QStringLiteral("Poly") + number, n == 15 ? 3 : 10);
        if (n == 0) {
            e.Channel[0] = in.integer("midi", hasEnsemble ? "Channel" : midiChanKey, 1);
            e.Patch[0] = in.integer("midi", hasEnsemble ? "Patch" : midiPatKey, 0);
            e.Active[0] = in.integer("other", "Active0", 1);
            e.PartKeyMin[0] = in.integer("pitch", "KeyMin0", keyMin);
            e.PartKeyMax[0] = in.integer("pitch", "KeyMax0", keyMax);
        } else if (hasEnsemble) {
            e.Active[at] = in.integer("other", QStringLiteral("Active") + number, 0);
            e.Channel[at] = in.integer("midi", QStringLiteral("Channel") + number, n + 1);
            e.Patch[at] = in.integer("midi", QStringLiteral("Patch") + number, 0);
            e.PartKeyMin[at] = in.integer("pitch", QStringLiteral("KeyMin") + number, 21);
            e.PartKeyMax[at] = in.integer("pitch", QStringLiteral("KeyMax") + number, 108);
        } else {
            e.Active[at] = 0;
            e.Channel[at] = n + 1;
            e.Patch[at] = 0;
            e.PartKeyMin[at] = 21;
            e.PartKeyMax[at] = 108;
        }
    }
    // The drum part is only active on MIDI channel 10.
    if (e.Channel[15] != 10) e.Active[15] = 0;
    return e;
}

// Fills the project settings and the committed ensemble from `in` (a project
// of format `format`); an empty reader gives a new project.
void readSettings(const ProjectReader& in, Long format) {
    const bool legacy = format < 3;

    QStringList audio = splitList(in.text(legacy ? "WaveFile" : "AudioFile", {}));
    NumFiles = static_cast<Long>(audio.size());
    AudioFiles = QStringList{QString()};
    for (const QString& piece : audio)
        AudioFiles << CheckSamplesPath(piece);

    EntireAudio = legacy ? in.integer("wave", "EntireWave", 1) : in.integer("audio", "EntireAudio", 1);
    StereoMode = in.integer(legacy ? "wave" : "audio", "StereoMode", 0);
    StartPoint = in.real("StartPoint", 0);
    EndPoint = in.real("EndPoint", 3600);
    StereoPan = in.integer(legacy ? "wave" : "audio", "StereoPan", 50);
    ReferencePitch = in.real("ReferencePitch", 440);
    PitchMode = in.integer("pitch", "PitchMode", 30);
    BeatDetect = in.integer("pitch", "BeatDetect", 0);
    KeyMin = in.integer("pitch", "KeyMin", 28);
    KeyMax = in.integer("pitch", "KeyMax", 85);
    AutoDetectNote = in.integer("pitch", "AutoDetectNote", 0);
    AutoDetectKey = in.integer("pitch", "AutoDetectKey", 1);
    KeySignature = in.integer("pitch", "KeySignature", 8);
    MajorMinor = in.integer("pitch", "MajorMinor", 0);
    Transpose = in.integer("pitch", "Transpose", 0);
    Constrain = in.integer("pitch", "Constrain", 0);
    PitchBend = in.integer("pitch", "PitchBend", 1);
    TempoDetect = in.integer("timing", "TempoDetect", format <= 1 ? 0 : 1);
    TempoTrack = in.integer("timing", "TempoTrack", 1);
    Tempo = in.real("Tempo", 120);
    Speed = in.integer("timing", "Speed", 100);
    Resolution = in.real("Resolution", -1);
    TimeSignatureNumerator = in.integer("timing", "TimeSignatureNumerator", 0);
    TimeSignatureDenominator = in.integer("timing", "TimeSignatureDenominator", 2);
    ChordRes = ChordResRule(in.integer("timing", "ChordRes", 0), TimeSignatureNumerator);
    AutoTiming = in.integer("timing", "AutoTiming", 0);
    InputThreshold = in.integer("dynamics", "InputThreshold", 384);
    OutputThreshold = in.integer("dynamics", "OutputThreshold", 5);
    VelocityOn = in.integer("dynamics", "VelocityOn", 1);
    VelocityOff = in.integer("dynamics", "VelocityOff", 1);
    Controller = in.integer("dynamics", "Controller", 11);
    Gain = GainRule(in.integer("dynamics", "Gain", 100));
    Compress = in.integer("dynamics", "Compress", 1);
    MasterFile = in.text("MasterFile", {});
    Brightness = in.integer("midi", "Brightness", 74);

    QStringList midi = splitList(in.text("MidiFile", {}));
    MidiFiles = QStringList{QString()};
    for (Long j = 1; j <= NumFiles; ++j) {
        if (j <= midi.size())
            MidiFiles << CheckSamplesPath(midi[j - 1]);
        else
            MidiFiles << PathOf(AudioFiles[j]) + FileTitleOf(AudioFiles[j]) + QStringLiteral(".mid");
    }

    Filter = legacy ? 0 : in.integer("midi", "Filter", -1);
    Ensemble = in.text(legacy ? "PatchMap" : "Ensemble", {});
    CommittedEnsemble = readEnsemble(in, format, !Ensemble.isEmpty(), KeyMin, KeyMax);

    MidiChan = in.integer("midi", legacy ? "Channel" : "MidiChan", 1);
    MidiPat = in.integer("midi", legacy ? "Patch" : "MidiPat", 0);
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
    // A file the user made read-only is not replaced.
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (QFileInfo info(target); info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite))) {
        reportSaveError(target + QStringLiteral(": the file is read-only."));
        return false;
    }
    TempoFile = tapPath;

    // Both files are written under temporary names first, so a failure leaves
    // the old project and its taps as they were.
    std::string error;
    nw::ini::PendingFile projectFile(utf8(target));
    nw::ini::PendingFile tapFile(utf8(tapPath));
    bool ok = (Taps.isEmpty() || tapFile.write(std::string_view(Taps.constData(), Taps.size()), &error)) &&
              projectFile.write(project.bytes(), &error) && (Taps.isEmpty() || tapFile.commit(&error)) &&
              projectFile.commit(&error);
    if (!ok) {
        reportSaveError(QString::fromStdString(error));
        return false;
    }
    // Without taps the project has no tap file, though TempoFile names it.
    if (Taps.isEmpty()) QFile::remove(tapPath);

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
    if (!info.exists() || info.isDir()) {
        Messages().ShowMessage(QStringLiteral("The file '%1' does not exist.").arg(ProfileName),
                               MessageIcon::Critical, kOpenTitle, 99);
        return OpenResult::Failed;
    }
    QFile file(ProfileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Messages().ShowMessage(
            QStringLiteral("The file '%1' cannot be read: %2").arg(ProfileName, file.errorString()),
            MessageIcon::Critical, kOpenTitle);
        return OpenResult::Failed;
    }
    ProjectReader in(file.readAll());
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
    return readEnsemble(ProjectReader(), 3, false, 28, 85);
}

void ResetProject() {
    ProjectFile.clear();
    readSettings(ProjectReader(), 3);
    TempoFile.clear();
    Taps.clear();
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
    QFile file(Path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    char pair[2];
    qint64 n;
    while ((n = file.read(pair, 2)) == 2)
        Into.append(pair, 2);
    return n >= 0;
}

} // namespace Global
