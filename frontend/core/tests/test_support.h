// What the core's tests share: a fresh folder per test, a message service
// that records instead of showing, and small file helpers.
#pragma once

#include "core/services.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace coretest {

struct ShownMessage {
    QString text;
    Global::MessageIcon icon;
    QString title;
    std::int32_t helpContext;
};

// Registers itself as the global message service for its lifetime, so a message the code shows
// lands in `shown`, oldest first. The destructor clears the service and does not restore an
// earlier one, so two instances must not overlap.
class RecordingMessages final : public Global::MessageService {
  public:
    RecordingMessages() { Global::SetMessageService(this); }
    ~RecordingMessages() override { Global::SetMessageService(nullptr); }
    void ShowMessage(const QString& text, Global::MessageIcon icon, const QString& title,
                     std::int32_t helpContext) override {
        shown.push_back({text, icon, title, helpContext});
    }
    std::vector<ShownMessage> shown;
};

class TestFolder {
  public:
    // QTemporaryDir replaces the six X with characters that make the name unique, and removes the
    // folder and its contents when this object is destroyed.
    TestFolder() : dir_(QDir::tempPath() + QStringLiteral("/nw-core-XXXXXX")) {}
    QString path() const { return dir_.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return path() + name; }

  private:
    QTemporaryDir dir_;
};

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// A file that cannot be opened and an empty file both give an empty array, so a test cannot tell
// them apart by this.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace coretest
