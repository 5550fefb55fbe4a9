// Common ground of the live panel tests: a scripted bridge that answers polls
// from a queue and records the commands it accepted, status records as the
// engine writes them in a live run, and a fixture with a fresh temporary
// folder, a small program folder and a main window that only records its
// status texts.
#pragma once

#include "media/frm_live.h"
#include "shell/bridge_loader.h"
#include "toolkit/fakes.h"

#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// A live status: the input level, the current note with its fine pitch, the chord.
StatusRecord LiveStatus(float level, int note = 0, float finePitch = 64, const char* chord = "N/C");

class ScriptedBridge final : public Global::EngineBridge {
  public:
    // The next polls: a record (result 0), or a bare result.
    void Then(const StatusRecord& record) { answers_.push_back({NW_BRIDGE_OK, record}); }
    void Then(std::int32_t result) { answers_.push_back({result, StatusRecord{}}); }

    bool Available() override { return available; }
    std::int32_t BeginConvert(const QString& request) override;
    std::int32_t CancelConvert() override { return Command(QStringLiteral("1")); }
    std::int32_t GetStatus(StatusRecord& record) override;
    std::int32_t SetPatch(std::int16_t patch) override { return Command(QStringLiteral("3 %1").arg(patch)); }
    std::int32_t SetThreshold() override { return Command(QStringLiteral("2")); }

    bool available = true;
    std::int32_t beginResult = NW_BRIDGE_OK;
    QStringList begun;    // requests started
    QStringList commands; // commands written while a run was going
    int refused = 0;      // commands refused: no run going
    bool running = false;

  private:
    std::int32_t Command(const QString& command);

    struct Answer {
        std::int32_t result;
        StatusRecord record;
    };
    std::deque<Answer> answers_;
};

class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh start for the next case of a table: folders, project, bridge, messages.
    void NextCase();

    // The panel on this test's bridge and main window, not yet loaded.
    std::unique_ptr<media::frmLive> MakePanel();
    // A loaded panel whose engine has started.
    std::unique_ptr<media::frmLive> StartPanel();
    // One poll answered with `record`.
    void Poll(media::frmLive& panel, const StatusRecord& record);

    media::LiveShell Shell();
    QString Folder() const { return temp_->path() + QStringLiteral("/"); }
    void WriteFile(const QString& path, const QByteArray& content) const;
    bool RequestFilesExist() const;

    std::unique_ptr<QTemporaryDir> temp_;
    QString programFolder_;
    ScriptedBridge bridge_;
    nw::ScriptedMessages messages_;
    QStringList mainStatus_; // every status text the main window was given
    int mainClosed_ = 0;
    int mixerOpened_ = 0;
};
