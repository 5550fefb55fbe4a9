#include "conversion/unattended_run.h"

#include "conversion/conversion_driver.h"
#include "conversion/frm_status.h"
#include "conversion/progress_logic.h"
#include "core/file_identity.h"
#include "core/project_file.h"
#include "core/services.h"
#include "core/startup.h"
#include "toolkit/services.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <map>
#include <strings.h>

namespace Global {

namespace {

// Message boxes of an unattended run: written to standard error at once and
// kept for the log; a question gets its cautious answer.
class NonBlockingMessages final : public nw::MessageService, public MessageService {
  public:
    NonBlockingMessages() : previousBoxes_(nw::InstallMessages(this)) { SetMessageService(this); }
    ~NonBlockingMessages() override {
        SetMessageService(nullptr);
        nw::InstallMessages(previousBoxes_);
    }
    NonBlockingMessages(const NonBlockingMessages&) = delete;
    NonBlockingMessages& operator=(const NonBlockingMessages&) = delete;

    nw::MsgAnswer Show(const nw::Message& message, QWidget*) override {
        Note(message.title, message.text);
        switch (message.buttons) {
        case nw::MsgButtons::OK:
            return nw::MsgAnswer::OK;
        case nw::MsgButtons::YesNo:
            return nw::MsgAnswer::No;
        default:
            return nw::MsgAnswer::Cancel;
        }
    }
    void ShowMessage(const QString& text, MessageIcon, const QString& title, std::int32_t) override {
        Note(title, text);
    }

    // The messages since the last Clear, as one line.
    QString Text() const { return text_; }
    void Clear() { text_.clear(); }

  private:
    void Note(const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title.isEmpty() ? AppTitle : title),
                     qUtf8Printable(text));
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text_ += (text_.isEmpty() ? QString() : QStringLiteral("  ")) + line;
    }

    nw::MessageService* previousBoxes_;
    QString text_;
};

// Why no line can be appended at `path`, judged where its name leads, or ""
// when one can: an existing file that may be written, or a new one in a
// folder that exists and may be written or can be made (only a named log gets
// its folders made, and only along its own name, not behind a link).
QString LogProblem(const QString& path, bool foldersMayBeMade) {
    if (const QString why = NameLengthProblem(path); !why.isEmpty()) return why;
    // Only a folder is named so: whatever stands there or would be made there
    // is no file to append to.
    if (path.endsWith(QLatin1Char('/')))
        return QStringLiteral("its name ends in \"/\", which names a folder");
    const FileIdentity log(path);
    if (log.TooManyLinks())
        return QStringLiteral("its name leads through more links than the system follows");
    const QFileInfo real(log.Location());
    if (real.exists()) {
        if (!real.isFile()) return QStringLiteral("it is not a file");
        return real.isWritable() ? QString() : QStringLiteral("it may not be written");
    }
    QString folder = real.absolutePath();
    const bool link = QFileInfo(path).isSymLink();
    if (foldersMayBeMade && !link) {
        while (!QFileInfo::exists(folder)) {
            const QString parent = QFileInfo(folder).absolutePath();
            if (parent == folder) break;
            folder = parent;
        }
    }
    const QFileInfo where(folder);
    if (!where.exists())
        return link ? QStringLiteral("it is a link into a folder that does not exist")
                    : QStringLiteral("its folder does not exist");
    if (!where.isDir()) return QStringLiteral("its folder is not a folder");
    return where.isWritable() ? QString() : QStringLiteral("its folder may not be written in");
}

// What the log at `path` is to the run ("the project", ...), or "" when it is
// none of the run's files.
QString RoleOfLog(const QString& path, const std::vector<UnattendedRunFile>& runFiles) {
    const FileIdentity log(path);
    for (const UnattendedRunFile& file : runFiles)
        if (log.IsSame(FileIdentity(file.path))) return file.role;
    return {};
}

// The user's own log, where a run is logged when the log it names cannot be.
QString FallbackLog() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/notewrighter/log.txt");
}

// Where the run's lines go once the log they were meant for cannot take
// them, to end a line on standard error: the user's own log, or standard
// error itself when that cannot be written either (a FIFO there would hold
// the run for ever).
QString WhereTheRunIsLogged() {
    const QString fallback = FallbackLog();
    if (const QString problem = LogProblem(fallback, true); !problem.isEmpty())
        return QStringLiteral(
                   "the log %1 cannot be written either: %2; this run's lines go to standard error")
            .arg(fallback, problem);
    return QStringLiteral("this run is logged in %1").arg(fallback);
}

void AddProjectFiles(std::vector<UnattendedRunFile>& files, const QString& project) {
    if (project.isEmpty()) return;
    files.push_back({project, QStringLiteral("the project")});
    files.push_back({TapFilePathFor(project), QStringLiteral("the project's tap file")});
}

void LogFailure(const QString& message) {
    AppendUnattendedLog(BatchLogFailureLine(QDateTime::currentDateTime(), ProjectFile, message));
}

// No window closes after an unattended run to remove the audio a decoder
// wrote: each file's decoded audio goes as soon as its run has ended.
void RemoveDecodedAudio() {
    QFile::remove(TempWaveFile());
}

} // namespace

void UseHeadlessDisplayForUnattendedRuns(int argc, char** argv) {
    bool unattended = false;
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && strncasecmp(argv[i], "/prf=", 5) == 0) unattended = true;
    if (!unattended || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

std::vector<UnattendedRunFile> UnattendedRunFiles(bool projectRead) {
    std::vector<UnattendedRunFile> files;
    for (const QString& project : {CommandFile, ProjectFile})
        AddProjectFiles(files, project);
    if (!projectRead) return files;
    for (int i = 1; i <= NumFiles && i < AudioFiles.size(); ++i)
        files.push_back({AudioFiles[i], QStringLiteral("an audio file")});
    if (!MasterFile.isEmpty()) files.push_back({MasterFile, QStringLiteral("the master file")});
    for (int i = 1; i <= NumFiles && i < MidiFiles.size(); ++i)
        files.push_back({MidiFiles[i], QStringLiteral("a MIDI file")});
    return files;
}

QString UnattendedLogFile(bool logOptionGiven, const std::vector<UnattendedRunFile>& runFiles) {
    const QString fallback = FallbackLog();
    if (LogFile == fallback) return fallback;
    if (LogFile.isEmpty()) {
        if (logOptionGiven)
            std::fprintf(stderr, "%s: \"/log=\" names no log; %s\n", qUtf8Printable(AppTitle),
                         qUtf8Printable(WhereTheRunIsLogged()));
        return fallback;
    }
    // A name the system cannot open is not resolved: it is refused like an unwritable log.
    if (NameLengthProblem(LogFile).isEmpty()) {
        // A line appended to a file the run reads or writes would damage it,
        // or be lost when the run replaces it: it is refused like an
        // unwritable log.
        if (const QString role = RoleOfLog(LogFile, runFiles); !role.isEmpty()) {
            std::fprintf(stderr, "%s: the log %s is %s of this run; %s\n", qUtf8Printable(AppTitle),
                         qUtf8Printable(LogFile), qUtf8Printable(role),
                         qUtf8Printable(WhereTheRunIsLogged()));
            return fallback;
        }
        // The run's own clean-up removes what stands at the names there.
        if (IsInsideFolder(LogFile, TempDir)) {
            std::fprintf(stderr,
                         "%s: the log %s is in the program's temporary folder %s, whose files the program "
                         "replaces and removes; %s\n",
                         qUtf8Printable(AppTitle), qUtf8Printable(LogFile), qUtf8Printable(TempDir),
                         qUtf8Printable(WhereTheRunIsLogged()));
            return fallback;
        }
        // The same goes for the folder of the decoded audio.
        if (IsInsideFolder(LogFile, AudioDir)) {
            std::fprintf(stderr,
                         "%s: the log %s is in the program's folder for temporary audio %s, whose files the "
                         "program replaces and removes; %s\n",
                         qUtf8Printable(AppTitle), qUtf8Printable(LogFile), qUtf8Printable(AudioDir),
                         qUtf8Printable(WhereTheRunIsLogged()));
            return fallback;
        }
    }
    const QString problem = LogProblem(LogFile, logOptionGiven);
    if (problem.isEmpty()) return LogFile;
    // The log the user named cannot take a line: the run is logged where the
    // user's own log lives, and standard error says so.
    if (logOptionGiven)
        std::fprintf(stderr, "%s: the log %s cannot be written: %s; %s\n", qUtf8Printable(AppTitle),
                     qUtf8Printable(LogFile), qUtf8Printable(problem), qUtf8Printable(WhereTheRunIsLogged()));
    return fallback;
}

void AppendUnattendedLog(const QString& line) {
    QString why;
    if (AppendBatchLog(LogFile, line, &why)) return;
    const QString fallback = FallbackLog();
    if (LogFile != fallback) {
        // The log was found writable before the run, and failed since (a full
        // disk): this line and the rest of the run go to the user's own log.
        std::fprintf(stderr, "%s: the log %s cannot be written: %s; %s\n", qUtf8Printable(AppTitle),
                     qUtf8Printable(LogFile), qUtf8Printable(why), qUtf8Printable(WhereTheRunIsLogged()));
        LogFile = fallback;
        if (AppendBatchLog(LogFile, line, &why)) return;
    }
    // Standard error is all that is left to keep the line.
    std::fprintf(stderr, "%s: the log %s cannot be written: %s; this line is not logged: %s\n",
                 qUtf8Printable(AppTitle), qUtf8Printable(fallback), qUtf8Printable(why),
                 qUtf8Printable(line));
}

void LogUnattendedRefusal(const QStringList& arguments, const QString& message) {
    const CommandLine line = ParseCommandLine(arguments);
    if (line.HasLogFile) LogFile = line.LogFile;
    std::vector<UnattendedRunFile> files;
    AddProjectFiles(files, line.CommandFile);
    LogFile = UnattendedLogFile(line.HasLogFile, files);
    AppendUnattendedLog(BatchLogFailureLine(QDateTime::currentDateTime(), line.CommandFile, message));
}

void ReportUnattendedFailure(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(AppTitle), qUtf8Printable(message));
    LogFailure(message);
}

int RunUnattendedConversion() {
    NonBlockingMessages messages;
    const bool logOptionGiven = ParseCommandLine(QCoreApplication::arguments().mid(1)).HasLogFile;
    LogFile = UnattendedLogFile(logOptionGiven, UnattendedRunFiles(false));

    // The project is read as the main window reads it, so that its file names
    // resolve against its own folder and the request names this program folder.
    if (OpenProfile(CommandFile) != OpenResult::Opened) {
        LogFailure(messages.Text());
        return kUnattendedFailed;
    }
    // Only now are all the files of the run known, and nothing is written yet.
    LogFile = UnattendedLogFile(logOptionGiven, UnattendedRunFiles(true));
    if (NumFiles == 0 || AudioFiles.size() <= NumFiles || MidiFiles.size() <= NumFiles) {
        // A project without audio converts live input, which needs somebody to play.
        ReportUnattendedFailure(QStringLiteral("The project names no audio file to convert."));
        return kUnattendedFailed;
    }

    bool converted = true;
    // Every refusal is known before the first run writes anything.
    const std::map<int, nw::Message> refused = RefusedFiles();
    for (const int i : ConversionOrder()) {
        messages.Clear();
        if (const auto it = refused.find(i); it != refused.end()) {
            nw::MsgBox(it->second);
            LogFailure(messages.Text());
            converted = false;
            continue;
        }
        bool decoderFailed = false;
        if (!PrepareFile(i, decoderFailed)) {
            RemoveDecodedAudio();
            LogFailure(messages.Text().isEmpty()
                           ? QStringLiteral("Unable to prepare '%1'.").arg(AudioFiles[i])
                           : messages.Text());
            converted = false;
            continue;
        }
        CurrentFileIndex = i;
        const ProgressRun run = RunProgressWindow(nullptr); // logs its own line
        RemoveDecodedAudio();
        if (run.outcome == frmStatus::Outcome::Finished) {
            std::fprintf(stdout, "MIDI file written: %s\n", qUtf8Printable(MidiFiles[i]));
            std::fflush(stdout);
        } else {
            converted = false;
        }
    }
    return converted ? kUnattendedConverted : kUnattendedFailed;
}

} // namespace Global
