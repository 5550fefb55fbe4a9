#include "outside/find_ts.h"

#include "core/global_state.h"
#include "outside/desktop.h"
#include "outside/outside_tools.h"
#include "toolkit/services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <unistd.h>

namespace Global {

namespace {

const QString kProgram = QStringLiteral("tstudio2");
const QString kDesktopEntry = QStringLiteral("tstudio2.desktop");

// A regular file (or a link to one) that this user may run.
bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QStringList SplitDirs(const QByteArray& list) {
    QStringList dirs;
    for (const QString& dir : QString::fromLocal8Bit(list).split(QLatin1Char(':')))
        // An empty entry would mean the current folder, which says nothing of an installation.
        if (!dir.isEmpty()) dirs << dir;
    return dirs;
}

// The program on the search path: the first executable of that name; a
// folder or a file without the run bit is passed over, as the shell would.
QString OnSearchPath(const QString& name, const QStringList& dirs) {
    for (const QString& dir : dirs) {
        const QString candidate = QDir(dir).filePath(name);
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

// The program an Exec line starts: its first word, quoted or bare.
QString ExecProgram(const QString& exec) {
    const QString line = exec.trimmed();
    if (!line.startsWith(QLatin1Char('"')))
        return line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    QString word;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) return word;
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line[++i];
            continue;
        }
        word += c;
    }
    return {}; // an unclosed quote names nothing
}

// The program a desktop entry starts, "" when the entry hides the
// application or names nothing that can run.
QString ProgramOfEntry(const QString& path, const QStringList& programDirs) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    bool inEntry = false;
    bool hidden = false;
    QString exec;
    for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = StripAtNul(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Exec"))
            exec = value;
    }
    if (hidden) return {};
    const QString program = ExecProgram(exec);
    if (program.isEmpty()) return {};
    if (program.contains(QLatin1Char('/'))) return IsExecutableFile(program) ? program : QString();
    return OnSearchPath(program, programDirs);
}

} // namespace

TSSearchPlaces TSSearchPlaces::FromEnvironment() {
    TSSearchPlaces places;
    places.programDirs = SplitDirs(qgetenv("PATH"));
    QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (!dataHome.startsWith(QLatin1Char('/'))) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dataDirs = SplitDirs(qgetenv("XDG_DATA_DIRS"));
    if (dataDirs.isEmpty()) dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    places.applicationDirs << dataHome + QStringLiteral("/applications");
    for (const QString& dir : dataDirs)
        places.applicationDirs << dir + QStringLiteral("/applications");
    return places;
}

QString StripAtNul(const QString& Text) {
    const qsizetype nul = Text.indexOf(QChar(u'\0'));
    return nul < 0 ? Text : Text.left(nul);
}

QString FindTSPath(const TSSearchPlaces& places) {
    const QString program = OnSearchPath(kProgram, places.programDirs);
    if (!program.isEmpty()) return program;
    // The user's entry stands in for the system's of the same name, even to hide it.
    for (const QString& dir : places.applicationDirs) {
        const QString entry = QDir(dir).filePath(kDesktopEntry);
        if (QFileInfo(entry).isFile()) return ProgramOfEntry(entry, places.programDirs);
    }
    return {};
}

QString FindTSPath() {
    return FindTSPath(TSSearchPlaces::FromEnvironment());
}

QString TSInstallerPath() {
    return ExePath + QStringLiteral("tsinstall");
}

QString TSDownloadPage() {
    return WebSite + QStringLiteral("x/tsinstall.exe");
}

void TSLinkAndInstall(QSettings& settings, QWidget* owner, const std::function<void()>& beforeQuestion,
                      const std::function<QString()>& find) {
    if (settings.value(kTSOfferKey).toString().trimmed().toInt() != 0) return; // asked before
    QString path = find();
    if (path.isEmpty()) {
        if (beforeQuestion) beforeQuestion();
        auto tell = [owner](const QString& text) {
            nw::MsgBox(text, nw::MsgIcon::None, nw::MsgButtons::OK, AppTitle, 0, owner);
        };
        // The question; No says where to find the editor later and ends the offer for good.
        auto declined = [&](const QString& offer, const QString& title, const QString& later) {
            const QString question =
                QStringLiteral("Notewrighter is compatible with all standard MIDI programs, including the "
                               "award-winning Tamberlo Studio MIDI editing and notation program.  ") +
                offer +
                QStringLiteral("  Note: Notewrighter works regardless of whether you install Tamberlo Studio "
                               "or not.");
            if (nw::MsgBox(question, nw::MsgIcon::Question, nw::MsgButtons::YesNo, title, 0, owner) ==
                nw::MsgAnswer::Yes)
                return false;
            tell(later);
            settings.setValue(kTSOfferKey, QStringLiteral("1"));
            settings.sync();
            return true;
        };
        const QString installer = TSInstallerPath();
        if (QFileInfo(installer).isFile()) {
            if (declined(
                    QStringLiteral("Would you like to install Tamberlo Studio now?"),
                    QStringLiteral("Optional Tamberlo Studio Install"),
                    QStringLiteral("You can install Tamberlo Studio at any time by clicking on its shortcut "
                                   "in the applications menu.")))
                return;
            // Started and left alone: the confirmation below is the only wait.
            Desktop().StartDetachedIn(installer, {}, ExePath);
        } else {
            if (declined(QStringLiteral(
                             "Would like to download the latest version of Tamberlo Studio now for free?"),
                         QStringLiteral("Optional Tamberlo Studio Download"),
                         QStringLiteral("You can download Tamberlo Studio at any time by clicking on Help | "
                                        "Download Latest Tamberlo Studio.")))
                return;
            tell(QStringLiteral("Click Run or Open when prompted."));
            OpenWebPage(TSDownloadPage());
        }
        tell(QStringLiteral("Click OK after Tamberlo Studio has finished installing to continue."));
        path = find();
        if (path.isEmpty()) return; // not installed after all: ask again next time
    }
    settings.setValue(kMidiEditorKey, path);
    settings.setValue(kTSOfferKey, QStringLiteral("1"));
    settings.sync();
}

} // namespace Global
