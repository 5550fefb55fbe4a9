// The outside MIDI editor Tamberlo Studio: where it is installed, and the
// one-time offer to install or download it that the main window makes while
// it loads. An editor found becomes the MIDI editor that RunMidiEditor starts.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QSettings;
class QWidget;

namespace Global {

// Where the editor is looked for: the program "tstudio2" on the search path,
// then a desktop entry "tstudio2.desktop" in the applications folders (the
// user's first, then the system's).
struct TSSearchPlaces {
    QStringList programDirs;
    QStringList applicationDirs;
    // PATH, XDG_DATA_HOME (or ~/.local/share) and XDG_DATA_DIRS (or
    // /usr/local/share and /usr/share) of this process.
    static TSSearchPlaces FromEnvironment();
};

// `Text` up to, not including, its first NUL; unchanged when it holds none.
QString StripAtNul(const QString& Text);

// The editor's full path, or "" when it is not installed. The first place
// that holds the program or the entry decides: a folder, a file without the
// run bit, an entry marked Hidden or whose Exec names no executable program
// all count as not installed.
QString FindTSPath(const TSSearchPlaces& places);
QString FindTSPath();

// The installer that may be shipped in the program folder.
QString TSInstallerPath();
// The editor's download page on the maker's web site.
QString TSDownloadPage();

// The settings the offer reads and writes.
inline const QString kTSOfferKey = QStringLiteral("Path/TS");
inline const QString kMidiEditorKey = QStringLiteral("Custom/MidiEditor");

// The offer, made at most once per user: a found editor becomes the MIDI
// editor in `settings` without a word; otherwise the install question (with
// the installer in the program folder) or the download question. No records
// the answer; after Yes, an editor still missing leaves the settings as they
// were, so the offer comes again at the next start. `beforeQuestion` runs
// before the first question (the main window shows its plain title).
void TSLinkAndInstall(
    QSettings& settings, QWidget* owner, const std::function<void()>& beforeQuestion,
    const std::function<QString()>& find = [] { return FindTSPath(); });

} // namespace Global
