/*
 * Builds the surroundings of a live panel test: a temporary folder with instrument files, global
 * project values, a fake desktop and a bound panel form. Tests get a panel directly through
 * MakePanel or StartPanel, or through the form registry with RunPanel, and all of these share
 * bridge_. Poll queues a record on that bridge and runs one timer tick.
 */
#include "live_test_support.h"

#include "core/global_state.h"
#include "forms/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

using namespace Global;

void LiveTest::SetUp() {
    nw::TestApplication();
    // Report numbers are written with the user's decimal separator.
    QLocale::setDefault(QLocale::c());
    temp_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(temp_->isValid());
    ResetProject();
    programFolder_ = Folder() + QStringLiteral("program/");
    QDir().mkpath(programFolder_);
    WriteFile(programFolder_ + "filter.txt",
              "0 - Acoustic Grand Piano,21,108,10\r\n24 - Nylon Guitar,40,84,6\r\n41 - Viola,48,91,2\r\n");
    WriteFile(programFolder_ + "percussion.txt",
              "35 - Acoustic Bass Drum\n38 - Acoustic Snare\n42 - Closed Hi-Hat\n");
    ExePath = programFolder_;
    TempDir = Folder();
    TempProfile = TempDir + QStringLiteral("~temp.npr");
    TempTaps = TempDir + QStringLiteral("~temp.tt");
    WriteFile(TempProfile, "[audio]\nAudioFile=\n");
    WriteFile(TempTaps, QByteArray("\x10\x02", 2));
    PitchMode = 1;
    StereoMode = 0;
    BeatDetect = 0;
    Constrain = 0;
    KeySignature = 8;
    InputThreshold = 0;
    Filter = -1;
    MidiChan = 1;
    // Matches the second line of filter.txt, so a correct selection differs from the fallback to
    // the first entry.
    MidiPat = 24;
    TempActive.fill(0);
    Mixer = programFolder_ + QStringLiteral("mixer");
    desktop_ = std::make_unique<FakeDesktop>();
    forms::Forms().Reset();
    main_ = &FakeMainWindow::BindAndLoad();
    forms::Forms().Bind<forms::frmLive>(
        [this](QWidget* owner) { return new media::frmLive(bridge_, owner); });
}

void LiveTest::TearDown() {
    // Forms go before the desktop, the reverse of the order in SetUp.
    forms::Forms().Reset();
    desktop_.reset();
    ResetProject();
    TempActive.fill(0);
    Mixer.clear();
}

void LiveTest::NextCase() {
    TearDown();
    SetUp();
    // SetUp does not touch the bridge or the messages, so they are cleared separately.
    bridge_.Reset();
    messages_.Clear();
    messages_.OnShow({});
}

std::unique_ptr<media::frmLive> LiveTest::MakePanel() {
    return std::make_unique<media::frmLive>(bridge_);
}

QString LiveTest::RunPanel() {
    forms::frmLive* panel = forms::Forms().Show<forms::frmLive>();
    // The error is read before the release below, while the panel is still held.
    const QString error = panel ? panel->LoadError() : QStringLiteral("no panel");
    forms::Forms().Release<forms::frmLive>();
    return error;
}

std::unique_ptr<media::frmLive> LiveTest::StartPanel() {
    auto panel = MakePanel();
    // gtest's ASSERT macros need a void function, so a failed load is recorded and the panel still
    // returned.
    EXPECT_TRUE(panel->Load());
    EXPECT_TRUE(bridge_.running);
    return panel;
}

void LiveTest::Poll(media::frmLive& panel, const StatusRecord& record) {
    bridge_.Then(record);
    panel.tmrStatus_Timer();
}

void LiveTest::WriteFile(const QString& path, const QByteArray& content) const {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

bool LiveTest::RequestFilesExist() const {
    // One leftover file is enough for true; false means both are gone.
    return QFileInfo::exists(TempProfile) || QFileInfo::exists(TempTaps);
}
