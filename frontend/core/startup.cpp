/*
 * Turns the command line and the user's folders into the shared path variables.
 * DefaultStartUpFolders collects the folders of the system, and StartUp takes such a set and
 * derives the paths from it. The order in StartUp matters: ExePath first holds the installed
 * program folder, which stands in for missing documents and music folders, and gives way to
 * "/dir=" only near the end.
 */
#include "core/startup.h"

#include <nw_edition.h>

#include "nw_tempdir.h"

#include <QDir>
#include <QStandardPaths>

namespace Global {
namespace {

const QStringList kOptions = {QStringLiteral("/prf="), QStringLiteral("/dir="), QStringLiteral("/log=")};

bool isOption(const QString& argument) {
    for (const QString& option : kOptions)
        if (argument.startsWith(option, Qt::CaseInsensitive)) return true;
    return false;
}

// Only one outer pair goes: "a b" in quotes gives a b. A single quote character alone fails the
// size test, falls to the second rule and gives an empty text.
QString stripOuterQuotes(const QString& value) {
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    if (value.startsWith(QLatin1Char('"'))) return value.mid(1); // a quote left open ends at the line's end
    return value;
}

} // namespace

// The first match wins, so a repeated option is ignored. "/DIR=/x" with Option "/dir=" gives "/x".
Flag GetCommandOption(const QStringList& Arguments, const QString& Option, QString& Value) {
    for (const QString& argument : Arguments) {
        if (argument.startsWith(Option, Qt::CaseInsensitive)) {
            Value = stripOuterQuotes(argument.mid(Option.size()));
            return -1;
        }
    }
    return 0;
}

CommandLine ParseCommandLine(const QStringList& Arguments) {
    CommandLine line;
    QString value;
    // With "/prf=" the project comes from the option alone, and arguments that are not options are
    // ignored.
    if (GetCommandOption(Arguments, QStringLiteral("/prf="), value)) {
        line.BatchMode = -1;
        line.CommandFile = value;
    } else {
        QStringList project;
        for (const QString& argument : Arguments)
            if (!isOption(argument)) project << argument;
        // "/music/My" and "Song.npr" become "/music/My Song.npr". Quotes are stripped after
        // joining, so a pair that opens in the first piece and closes in the last is still
        // removed.
        line.CommandFile = stripOuterQuotes(project.join(QLatin1Char(' ')));
    }
    if (GetCommandOption(Arguments, QStringLiteral("/dir="), value)) {
        // The Has flags tell an option given with an empty value from one that is absent.
        line.HasProgramDir = true;
        line.ProgramDir = WithTrailingSlash(value);
    }
    if (GetCommandOption(Arguments, QStringLiteral("/log="), value)) {
        line.HasLogFile = true;
        line.LogFile = value;
    }
    return line;
}

QString WithTrailingSlash(const QString& Folder) {
    if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/'))) return Folder;
    return Folder + QLatin1Char('/');
}

// "/usr/bin" gives "/usr/share/notewrighter/". cleanPath resolves the ".." in the text only, so
// the folder need not exist.
QString ProgramFolderFor(const QString& applicationDir) {
    return WithTrailingSlash(QDir::cleanPath(applicationDir + QStringLiteral("/../share/notewrighter")));
}

bool DefaultStartUpFolders(const QString& applicationDir, StartUpFolders& folders, QString* error) {
    folders.ApplicationDir = applicationDir;
    folders.DocumentsRoot = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    folders.MusicRoot = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    nw::platform::TempDirResult temp = nw::platform::private_temp_dir();
    if (!temp.ok()) {
        if (error) *error = QString::fromStdString(temp.error);
        return false;
    }
    folders.TempDir = QString::fromStdString(temp.path);
    // Without a folder for temporary audio the program still starts: what
    // needs one says why it cannot go on.
    nw::platform::TempDirResult audio = nw::platform::private_audio_dir();
    folders.AudioDir = QString::fromStdString(audio.path);
    folders.AudioDirError = QString::fromStdString(audio.error);
    return true;
}

void StartUp(const QStringList& Arguments, const StartUpFolders& Folders) {
    Quote = QStringLiteral("\"");
    AppTitle = QStringLiteral(NW_PRODUCT_NAME " " NW_EDITION_NAME);
    ExePath = ProgramFolderFor(Folders.ApplicationDir);
    // The help pages stay with the program that runs, whatever "/dir=" says.
    HelpFile = ExePath + QStringLiteral("help/");

    // Without a home folder the program folder stands in, as it does for music.
    if (!Folders.DocumentsRoot.isEmpty()) {
        DocsDir = WithTrailingSlash(Folders.DocumentsRoot) + QStringLiteral("Notewrighter/");
        QDir().mkpath(DocsDir); // a failure shows later, where a file is written there
    } else {
        DocsDir = ExePath;
    }
    MusicDir = Folders.MusicRoot.isEmpty() ? ExePath : WithTrailingSlash(Folders.MusicRoot);

    TempDir = WithTrailingSlash(Folders.TempDir);
    AudioDir = WithTrailingSlash(Folders.AudioDir);
    AudioDirError = Folders.AudioDirError;
    TempProfile = TempDir + QStringLiteral("~temp.npr");
    TempTaps = TempDir + QStringLiteral("~temp.tt");

    CommandLine line = ParseCommandLine(Arguments);
    BatchMode = line.BatchMode;
    CommandFile = line.CommandFile;
    if (BatchMode) ProjectFile = CommandFile;
    // This must stay after the help, documents and music folders are set and before LogFile, whose
    // default "log.txt" lies in the folder chosen here.
    if (line.HasProgramDir) ExePath = line.ProgramDir;
    LogFile = line.HasLogFile ? line.LogFile : ExePath + QStringLiteral("log.txt");
}

QString TempWaveFile() {
    // Without this test the result would be a bare "~temp.wav" in the current folder. It works
    // because WithTrailingSlash leaves an empty folder empty.
    if (AudioDir.isEmpty()) return QString();
    return AudioDir + QStringLiteral("~temp.wav");
}

} // namespace Global
