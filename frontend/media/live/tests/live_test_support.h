// Common ground of the live panel tests: the scripted bridge, and a fixture
// with a fresh temporary folder, a small program folder, a stand-in main
// window that records its status texts, and a desktop that records the
// programs started.
#pragma once

#include "media/live/frm_live.h"
#include "testing/fake_main_window.h"
#include "testing/scripted_bridge.h"
#include "testing/shell_test_support.h"
#include "toolkit/fakes.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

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
