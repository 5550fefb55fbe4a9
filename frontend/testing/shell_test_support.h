// Common ground of the shell's window tests: a fresh folder per test for the
// documents, music, temporary folder and settings; the program folder of the
// build; the scripted dialog services and a desktop that only records.
#pragma once

#include "outside/desktop.h"
#include "toolkit/fakes.h"

#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

class FakeDesktop final : public Global::DesktopService {
  public:
    struct Start {
        QString program;
        QStringList arguments;
        QString folder; // the working folder, "" when not chosen
    };
    FakeDesktop();
    ~FakeDesktop() override;

    bool OpenUrl(const QUrl& address) override;
    bool StartDetached(const QString& program, const QStringList& arguments) override;
    bool StartDetachedIn(const QString& program, const QStringList& arguments,
                         const QString& folder) override;
    QString FindExecutable(const QString& name) override;

    std::vector<QUrl> opened;
    std::vector<Start> started;
    bool openSucceeds = true;
    bool startSucceeds = true;
    std::map<QString, QString> onPath;

  private:
    Global::DesktopService* previous_;
};

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    QString Root() const { return root_->path() + QStringLiteral("/"); }
    QString SettingsPath() const { return Root() + QStringLiteral("config/Notewrighter Tuttora.ini"); }
    // An executable file (a tool the settings can name).
    QString MakeProgram(const QString& name) const;
    // A project with these audio files, written by the project writer; returns its path.
    QString WriteProject(const QString& path, const QStringList& audioFiles) const;

    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<nw::ScriptedMessages> messages;
    std::unique_ptr<nw::ScriptedFileDialogs> files;
    std::unique_ptr<nw::ScriptedModalWindows> modal;
    std::unique_ptr<FakeDesktop> desktop;
};
