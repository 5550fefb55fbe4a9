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

// True when a line can be appended at path: an existing file that may be
// written, or a new one in a folder that exists and may be written or can be
// made (only a named log gets its folders made).
bool LogCanBeWritten(const QString& path, bool foldersMayBeMade) {
    const QFileInfo log(path);
    if (log.exists()) return log.isFile() && log.isWritable();
    QString folder = log.absolutePath();
    if (foldersMayBeMade) {
        while (!QFileInfo::exists(folder)) {
            const QString parent = QFileInfo(folder).absolutePath();
            if (parent == folder) return false;
            folder = parent;
        }
    }
    const QFileInfo where(folder);
    return where.isDir() && where.isWritable();
}

// What the log at `path` is to the run ("the project", ...), or "" when it is
// none of the run's files.
QString RoleOfLog(const QString& path, const std::vector<UnattendedRunFile>& runFiles) {
    for (const UnattendedRunFile& file : runFiles)
        if (IsSameFile(path, file.path)) return file.role;
    return {};
}

void AddProjectFiles(std::vector<UnattendedRunFile>& files, const QString& project) {
    if (project.isEmpty()) return;
    files.push_back({project, QStringLiteral("the project")});
    files.push_back({TapFilePathFor(project), QStringLiteral("the project's tap file")});
}

void LogFailure(const QString& message) {
    AppendBatchLog(LogFile, BatchLogFailureLine(QDateTime::currentDateTime(), ProjectFile, message));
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
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/notewrighter/log.txt");
    if (LogFile.isEmpty()) return fallback;
    // A line appended to a file the run reads or writes would damage it, or
    // be lost when the run replaces it: it is refused like an unwritable log.
    if (const QString role = RoleOfLog(LogFile, runFiles); !role.isEmpty() && LogFile != fallback) {
        std::fprintf(stderr, "%s: the log %s is %s of this run; this run is logged in %s\n",
                     qUtf8Printable(AppTitle), qUtf8Printable(LogFile), qUtf8Printable(role),
                     qUtf8Printable(fallback));
        return fallback;
    }
    if (LogCanBeWritten(LogFile, logOptionGiven)) return LogFile;
    // The log the user named cannot take a line: the run is logged where the
    // user's own log lives, and standard error says so.
    if (logOptionGiven)
        std::fprintf(stderr, "%s: the log %s cannot be written; this run is logged in %s\n",
                     qUtf8Printable(AppTitle), qUtf8Printable(LogFile), qUtf8Printable(fallback));
    return fallback;
}

void LogUnattendedRefusal(const QStringList& arguments, const QString& message) {
    const CommandLine line = ParseCommandLine(arguments);
    if (line.HasLogFile) LogFile = line.LogFile;
    std::vector<UnattendedRunFile> files;
    AddProjectFiles(files, line.CommandFile);
    LogFile = UnattendedLogFile(line.HasLogFile, files);
    AppendBatchLog(LogFile, BatchLogFailureLine(QDateTime::currentDateTime(), line.CommandFile, message));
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
