// The per-user settings: the recent-file list, the preferences, the tools,
// the remembered folders and the version that wrote them, kept in an INI file
// in the user's configuration folder under the program title.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace Global {

// The recent projects, newest first, at most six; the order the File menu shows.
class RecentFileList {
  public:
    static constexpr int kMax = 6;

    const QStringList& Paths() const { return paths_; }
    int Count() const { return static_cast<int>(paths_.size()); }
    // Puts `path` on top: an entry already listed (same text exactly) moves
    // up, others shift down, and a seventh entry drops the oldest. "" is ignored.
    void Put(const QString& path);

  private:
    QStringList paths_;
};

// `label` with every "&" doubled, so that a menu shows the ampersand itself.
QString CheckAmpersand(const QString& label);

class UserSettings {
  public:
    // The settings file of this program title in the user's configuration folder.
    static QString DefaultPath();
    explicit UserSettings(const QString& iniPath = DefaultPath());

    // "Recent File List": File-1 .. File-6.
    QString RecentFile(int n) const;
    // On a first start (File-1 missing or empty) the three sample projects become File-1..File-3.
    void StoreSamplesIfEmpty();
    // The list the File menu starts with: File-6 first, File-1 last on top.
    RecentFileList ReadRecentFiles() const;
    void WriteRecentFiles(const RecentFileList& list);

    // Reads the "Custom", "Path" and "Version" values into the shared state,
    // with their defaults, and hands the soundfont to the synthesizer; settings
    // of a version before 7 give the audio editor, device and folder from their
    // older keys.
    void ReadPreferences();
    // Writes them back (never AutoPlay), with the program's version.
    void WritePreferences();

    void Sync() { store_->sync(); }
    QSettings& Store() { return *store_; }

  private:
    std::unique_ptr<QSettings> store_;
};

} // namespace Global
