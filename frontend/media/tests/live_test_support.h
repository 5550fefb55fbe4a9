// Common ground of the live panel tests: a scripted bridge that answers polls
// from a queue and records the commands it accepted, status records as the
// engine writes them in a live run, and a fixture with a fresh temporary
// folder, a small program folder, a stand-in main window that records its
// status texts, and a desktop that records the programs started.
#pragma once

#include "media/frm_live.h"
#include "outside/bridge_loader.h"
#include "testing/fake_main_window.h"
#include "testing/shell_test_support.h"
#include "toolkit/fakes.h"

#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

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

    // The panel on this test's bridge, not yet loaded.
    std::unique_ptr<media::frmLive> MakePanel();
    // The panel as its opener shows it: through the registry, modally, then released.
    // Returns why it could not load ("" when it loaded).
    QString RunPanel();
    // A loaded panel whose engine has started.
    std::unique_ptr<media::frmLive> StartPanel();
    // One poll answered with `record`.
    void Poll(media::frmLive& panel, const StatusRecord& record);

    QString Folder() const { return temp_->path() + QStringLiteral("/"); }
    void WriteFile(const QString& path, const QByteArray& content) const;
    bool RequestFilesExist() const;

    std::unique_ptr<QTemporaryDir> temp_;
    QString programFolder_;
    ScriptedBridge bridge_;
    nw::ScriptedMessages messages_;
    std::unique_ptr<FakeDesktop> desktop_;
    FakeMainWindow* main_ = nullptr;
};
