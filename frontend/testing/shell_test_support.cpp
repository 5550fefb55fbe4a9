#include "testing/shell_test_support.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "core/project_file.h"
#include "forms/registry.h"
#include "nw_edition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

FakeDesktop::FakeDesktop() : previous_(Global::InstallDesktop(this)) {}
FakeDesktop::~FakeDesktop() {
    Global::InstallDesktop(previous_);
}

bool FakeDesktop::OpenUrl(const QUrl& address) {
    opened.push_back(address);
    return openSucceeds;
}

bool FakeDesktop::StartDetached(const QString& program, const QStringList& arguments) {
    return StartDetachedIn(program, arguments, QString());
}

bool FakeDesktop::StartDetachedIn(const QString& program, const QStringList& arguments,
                                  const QString& folder) {
    started.push_back({program, arguments, folder});
    return startSucceeds;
}

QString FakeDesktop::FindExecutable(const QString& name) {
    const auto it = onPath.find(name);
    return it == onPath.end() ? QString() : it->second;
}

void ShellTest::SetUp() {
    nw::TestApplication();
    root_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(root_->isValid());
    for (const char* folder : {"docs/Notewrighter", "music", "tmp", "audio", "config"})
        QDir().mkpath(Root() + QString::fromLatin1(folder));
    {
        // The outside MIDI editor's offer was answered in an earlier run: a
        // test of the main window sees no question it did not ask for.
        QSettings settings(SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Path/TS"), QStringLiteral("1"));
    }

    using namespace Global;
    AppTitle = QStringLiteral(NW_PRODUCT_NAME " " NW_EDITION_NAME);
    ExePath = QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QStringLiteral("/");
    HelpFile = ExePath + QStringLiteral("help/");
    DocsDir = Root() + QStringLiteral("docs/Notewrighter/");
    MusicDir = Root() + QStringLiteral("music/");
    TempDir = Root() + QStringLiteral("tmp/");
    TempProfile = TempDir + QStringLiteral("~temp.npr");
    TempTaps = TempDir + QStringLiteral("~temp.tt");
    AudioDir = Root() + QStringLiteral("audio/");
    AudioDirError.clear();
    CommandFile.clear();
    LastProjectDir = DocsDir;
    ResetProject();
    ProjectChanged = AudioValid = SettingsApplied = WizardMode = ShowingSplash = 0;
    AudioEditor.clear();
    MidiEditor.clear();
    CDPlayer.clear();
    Mixer.clear();
    EditAudioFile.clear();
    EditMidiFile.clear();
    forms::Forms().Reset();

    messages = std::make_unique<nw::ScriptedMessages>();
    files = std::make_unique<nw::ScriptedFileDialogs>();
    modal = std::make_unique<nw::ScriptedModalWindows>();
    desktop = std::make_unique<FakeDesktop>();
}

void ShellTest::TearDown() {
    forms::Forms().Reset();
    desktop.reset();
    modal.reset();
    files.reset();
    messages.reset();
    root_.reset();
}

QString ShellTest::MakeProgram(const QString& name) const {
    const QString path = Root() + name;
    QFile program(path);
    EXPECT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString ShellTest::WriteProject(const QString& path, const QStringList& audioFiles) const {
    using namespace Global;
    const QString keptFile = ProjectFile;
    const Long keptNum = NumFiles;
    const QStringList keptAudio = AudioFiles, keptMidi = MidiFiles;
    ResetProject();
    ProjectFile = path;
    NumFiles = static_cast<Long>(audioFiles.size());
    AudioFiles = QStringList{QString()} + audioFiles;
    MidiFiles = QStringList{QString()};
    for (const QString& audio : audioFiles)
        MidiFiles << PathOf(audio) + FileTitleOf(audio) + QStringLiteral(".mid");
    EXPECT_TRUE(SaveProfile(false)) << path.toStdString();
    ProjectFile = keptFile;
    NumFiles = keptNum;
    AudioFiles = keptAudio;
    MidiFiles = keptMidi;
    return path;
}
