/*
 * Carries the preferences and the recent projects between an INI file and the shared variables of
 * the Global namespace. ReadPreferences fills those variables and WritePreferences stores them, so
 * a change made in between reaches the file only through the second call. DocsDir and MusicDir
 * must be set before reading, because the default folders are built from them. The recent projects
 * pass through numbered keys and are ordered by RecentFileList; for the samples to appear in the
 * list on a first start, StoreSamplesIfEmpty has to run before ReadRecentFiles.
 */
#include "shell/user_settings.h"

#include "core/global_state.h"
#include "core/services.h"
#include "nw_edition.h"

#include <QStandardPaths>
#include <QVersionNumber>

namespace Global {

namespace {

const QString kRecent = QStringLiteral("Recent File List/");
const QString kCustom = QStringLiteral("Custom/");
const QString kPath = QStringLiteral("Path/");
const QString kVersion = QStringLiteral("Version/");

// The minus sign of the negated number serves as the hyphen in the key: 1 gives "Recent File
// List/File-1".
QString FileKey(int n) {
    return kRecent + QStringLiteral("File") + QString::number(-n);
}

} // namespace

void RecentFileList::Put(const QString& path) {
    if (path.isEmpty()) return;
    const qsizetype at = paths_.indexOf(path);
    // A path already listed is taken out first, so it never appears twice and a full list loses
    // nothing: A, B, C with C put again becomes C, A, B. Only a new path in a full list pushes out
    // the last one, and this happens before the prepend, so the count never passes kMax.
    if (at >= 0)
        paths_.removeAt(at);
    else if (paths_.size() == kMax)
        paths_.removeLast();
    paths_.prepend(path);
}

// Apply it once per label: "R&B" becomes "R&&B", and a second pass would give "R&&&&B".
QString CheckAmpersand(const QString& label) {
    QString escaped = label;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

// AppTitle is part of the path and is read at the call, so it must be set before a UserSettings is
// built with the default argument.
QString UserSettings::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Notewrighter/") + AppTitle + QStringLiteral(".ini");
}

UserSettings::UserSettings(const QString& iniPath)
    : store_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QString UserSettings::RecentFile(int n) const {
    return store_->value(FileKey(n)).toString();
}

// File-1 alone decides. When it is empty, File-2 and File-3 are overwritten whatever they hold,
// while File-4 to File-6 stay as they are.
void UserSettings::StoreSamplesIfEmpty() {
    if (!RecentFile(1).isEmpty()) return;
    const QString samples = DocsDir + QStringLiteral("Samples/");
    store_->setValue(FileKey(1), samples + QStringLiteral("Sugarplum Fairy.npr"));
    store_->setValue(FileKey(2), samples + QStringLiteral("Pathetique Sonata.npr"));
    store_->setValue(FileKey(3), samples + QStringLiteral("Percussion.npr"));
}

RecentFileList UserSettings::ReadRecentFiles() const {
    RecentFileList list;
    // Goes from the oldest to the newest because Put places each path on top: with A in File-1 and
    // B in File-2, B goes in first and A lands above it. Put ignores missing entries, so gaps
    // close up.
    for (int n = RecentFileList::kMax; n >= 1; --n)
        list.Put(RecentFile(n));
    return list;
}

void UserSettings::WriteRecentFiles(const RecentFileList& list) {
    for (int i = 1; i <= list.Count(); ++i)
        store_->setValue(FileKey(i), list.Paths()[i - 1]);
}

void UserSettings::ReadPreferences() {
    // A number that cannot be read keeps its default (only this program writes them).
    auto number = [this](const QString& key, Long fallback) {
        // toInt gives 0 for text it cannot read, so the flag is needed to tell that from a stored
        // 0: " 63 " gives 63, while "abc", a missing key or a number too large for an int gives
        // the fallback.
        bool ok = false;
        const Long value = store_->value(key).toString().trimmed().toInt(&ok);
        return ok ? value : fallback;
    };
    // The fallback applies only when the key is missing; a value stored as empty text comes back
    // empty.
    auto text = [this](const QString& key, const QString& fallback) {
        return store_->value(key, fallback).toString();
    };
    UserLevel = number(kCustom + QStringLiteral("UserLevel"), 1);
    UsagePlayback = number(kCustom + QStringLiteral("PlayEdit"), 1);
    UsageNotate = number(kCustom + QStringLiteral("Transcribe"), 1);
    AutoPlay = number(kCustom + QStringLiteral("AutoPlay"), 0);
    PreviewDuration = number(kCustom + QStringLiteral("Duration"), 750);
    PreviewVelocity = number(kCustom + QStringLiteral("Velocity"), 127);
    MetronomeVolume = number(kCustom + QStringLiteral("Volume"), 63);
    MidiDevice = number(kCustom + QStringLiteral("MidiDevice"), 0);
    BritishNames = number(kCustom + QStringLiteral("NoteValue"), 0);
    LastProjectDir = text(kPath + QStringLiteral("Project"), DocsDir + QStringLiteral("Samples/"));
    LastMidiDir = text(kPath + QStringLiteral("Midi"), MusicDir);
    LastEnsembleDir = text(kPath + QStringLiteral("Ensemble"), DocsDir + QStringLiteral("Ensembles/"));
    LastDrumKitDir = text(kPath + QStringLiteral("Drum Kit"), DocsDir + QStringLiteral("Drum Kits/"));
    // A file without a version counts as 0 and so as legacy. For a new file this does no harm: the
    // older keys are missing as well, and the defaults are the same for both names.
    const bool legacy = number(kVersion + QStringLiteral("Major"), 0) < 7;
    AudioEditor =
        text(kCustom + (legacy ? QStringLiteral("WaveEditor") : QStringLiteral("AudioEditor")), QString());
    AudioDevice =
        number(kCustom + (legacy ? QStringLiteral("WaveDevice") : QStringLiteral("AudioDevice")), 0);
    LastAudioDir = text(kPath + (legacy ? QStringLiteral("Wave") : QStringLiteral("Audio")), MusicDir);
    MidiEditor = text(kCustom + QStringLiteral("MidiEditor"), QString());
    CDPlayer = text(kCustom + QStringLiteral("CDPlayer"), QString());
    Mixer = text(kCustom + QStringLiteral("Mixer"), QString());
    Soundfont = text(kCustom + QStringLiteral("Soundfont"), QString());
    UseSoundfont(Soundfont);
}

void UserSettings::WritePreferences() {
    auto put = [this](const QString& key, const QString& value) { store_->setValue(key, value); };
    // Numbers are stored as decimal text, the form that ReadPreferences parses.
    auto putNumber = [&put](const QString& key, Long value) { put(key, QString::number(value)); };
    put(kCustom + QStringLiteral("CDPlayer"), CDPlayer);
    put(kCustom + QStringLiteral("Mixer"), Mixer);
    // Settings read from the older keys are written under the newer names, together with the major
    // version that makes the next reading choose between the two.
    put(kCustom + QStringLiteral("AudioEditor"), AudioEditor);
    put(kCustom + QStringLiteral("MidiEditor"), MidiEditor);
    put(kCustom + QStringLiteral("Soundfont"), Soundfont);
    putNumber(kCustom + QStringLiteral("UserLevel"), UserLevel);
    putNumber(kCustom + QStringLiteral("PlayEdit"), UsagePlayback);
    putNumber(kCustom + QStringLiteral("Transcribe"), UsageNotate);
    putNumber(kCustom + QStringLiteral("Duration"), PreviewDuration);
    putNumber(kCustom + QStringLiteral("Velocity"), PreviewVelocity);
    putNumber(kCustom + QStringLiteral("Volume"), MetronomeVolume);
    putNumber(kCustom + QStringLiteral("AudioDevice"), AudioDevice);
    putNumber(kCustom + QStringLiteral("MidiDevice"), MidiDevice);
    putNumber(kCustom + QStringLiteral("NoteValue"), BritishNames);
    put(kPath + QStringLiteral("Project"), LastProjectDir);
    put(kPath + QStringLiteral("Audio"), LastAudioDir);
    put(kPath + QStringLiteral("Midi"), LastMidiDir);
    put(kPath + QStringLiteral("Ensemble"), LastEnsembleDir);
    put(kPath + QStringLiteral("Drum Kit"), LastDrumKitDir);
    // A part absent from the version text counts as 0: "7.2" would give 7, 2 and 0.
    const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(NW_VERSION));
    putNumber(kVersion + QStringLiteral("Major"), version.majorVersion());
    putNumber(kVersion + QStringLiteral("Minor"), version.minorVersion());
    putNumber(kVersion + QStringLiteral("Revision"), version.microVersion());
}

} // namespace Global
