// The front end started on a sample project: the Project Editor opens, inspects
// the project's audio, and Convert then writes the MIDI file.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "core/global_state.h"
#include "core/project_file.h"
#include "forms/registry.h"
#include "media/decoders/frm_decoders.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"
#include "temp_audio_support.h"
#include "test_audio.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace Global;

namespace {

// Opens projects the way a start with a file argument does: CommandFile is set, and loading the
// main window opens the project and shows its editor. All modal handlers must therefore be
// registered before LoadMainWindow, since the windows appear inside that call. The handlers record
// what they saw in local flags, which are checked once loading returns. CommandFile, the
// environment and the installed bridge are shared by the whole process, so the tests restore them.
class OpeningOnTheCommandLine : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        runtime_ = Root() + QStringLiteral("runtime");
        QDir().mkpath(runtime_);
        // Owner-only access is what the XDG base directory specification asks of a runtime folder.
        QFile::setPermissions(runtime_,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.toLocal8Bit());
        // Keeps a value inherited from the calling shell out of the tests.
        qunsetenv("NOTEWRIGHTER_ENGINE");
        app::BindProgramForms();
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }
    QString runtime_;
};

TEST_F(OpeningOnTheCommandLine, TheEditorInspectsTheAudioAndConvertWritesTheMidiFile) {
    const QString samples = QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QStringLiteral("/Samples/");
    const QString title = QStringLiteral("Sugarplum Fairy");
    // Working on copies makes the MIDI file appear under the test's folder instead of among the
    // program's samples.
    for (const QString& ext : {QStringLiteral(".npr"), QStringLiteral(".wav"), QStringLiteral(".tt")})
        QFile::copy(samples + title + ext, Root() + title + ext);
    CommandFile = Root() + title + QStringLiteral(".npr");
    const QString binDir = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
    LoadedEngineBridge bridge({binDir});
    EngineBridge* previous = InstallBridge(&bridge);

    bool editorShown = false;
    modal->On(QStringLiteral("frmProperties"), [&](QDialog&) {
        editorShown = true;
        EXPECT_EQ(AudioValid, -1) << "the editor has inspected the audio as it opened";
        return int(QDialog::Accepted);
    });
    LetProgressWindowsRun();
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    EXPECT_TRUE(editorShown);
    EXPECT_TRUE(main->Button(7)->isEnabled()) << "Convert is offered";
    EXPECT_TRUE(main->mnuRecognize->isEnabled());

    main->mnuRecognize_Click();
    EXPECT_TRUE(QFile::exists(Root() + title + QStringLiteral(".mid")));
    InstallBridge(previous);
    // Otherwise the next main window loaded in this process would open this project again.
    CommandFile.clear();
}

// The editor decodes the audio of an MP3 project into the folder for
// temporary audio on disk: a runtime folder of 1 MB does not hold the 7.9 MB
// of a 3-minute recording, and the editor still opens it with Play offered.
TEST_F(OpeningOnTheCommandLine, AThreeMinuteMp3ProjectOpensWithARuntimeFolderFarSmallerThanItsAudio) {
    QDir().mkpath(Root() + QStringLiteral("songs"));
    // At 16 bits mono, 180 s * 22050 * 2 bytes = 7,938,000 bytes decoded, against a folder of 1 <<
    // 20 = 1,048,576 bytes.
    constexpr int kRate = 22050;
    const QString audio = Root() + QStringLiteral("songs/three minutes.mp3");
    ASSERT_EQ(nw::decoders::testaudio::write_mp3(audio.toStdString(),
                                                 apptest::InstrumentRecording(180, kRate), kRate, 64000),
              "");
    // The audio is listed by file name alone and the project is saved in the same folder, so the
    // name has to be found relative to the project file.
    UseProject({QFileInfo(audio).fileName()});
    ProjectFile = Root() + QStringLiteral("songs/three minutes.npr");
    ASSERT_TRUE(SaveProfile(false));
    CommandFile = ProjectFile;
    // Cleared after saving, so that the project can only be opened through CommandFile.
    ProjectFile.clear();
    // The program's runtime folder in these tests.
    if (const QString why = apptest::MountSmallFolder(TempDir, 1 << 20); !why.isEmpty()) {
        std::printf("Not run here: %s\n", qUtf8Printable(why));
        // Must precede GTEST_SKIP, which returns from the test at once. A non-empty reason means
        // that the small folder could not be mounted here.
        CommandFile.clear();
        GTEST_SKIP() << why.toStdString();
    }
    // The MP3 decoder of this build runs as the installed one would.
    const QString decoder = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR")) + QStringLiteral("/mp3towav");
    // Replaces the binding made in SetUp. The path is captured by value because the factory stays
    // registered after this function's locals are gone.
    forms::Forms().Bind<forms::frmMP3>(
        [decoder](QWidget* owner) { return new media::frmMP3(owner, decoder); });
    modal->On(QStringLiteral("frmMP3"), [](QDialog& window) {
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        const auto* decoding = qobject_cast<media::DecoderWindow*>(&window);
        // The decoder may be done before the loop starts. Its finished signal would then already
        // have passed, and the loop would wait out the full two minutes.
        if (decoding && !decoding->Finished()) loop.exec();
        return window.result();
    });
    bool editorShown = false;
    bool playOffered = false;
    modal->On(QStringLiteral("frmProperties"), [&](QDialog& window) {
        editorShown = true;
        EXPECT_EQ(AudioValid, -1) << "the editor has inspected the decoded audio as it opened";
        // The button is looked up as a plain QObject, so its state is read through the Qt
        // property. If it is not found, playOffered stays false and the test fails.
        if (QObject* play = window.findChild<QObject*>(QStringLiteral("cmdPlay")))
            playOffered = play->property("enabled").toBool();
        return int(QDialog::Rejected);
    });

    auto main = LoadMainWindow(SettingsPath());
    // Comes before the ASSERT, which could otherwise end the test with the folder still mounted.
    apptest::UnmountSmallFolder(TempDir);
    ASSERT_TRUE(main);
    EXPECT_TRUE(editorShown);
    EXPECT_TRUE(playOffered);
    for (const nw::Message& box : messages->Shown())
        EXPECT_NE(box.title, QStringLiteral("Decode Error")) << box.text.toStdString();
    // Shows that the audio did go through the decoder window, so the editor's success rests on a
    // real decode.
    EXPECT_TRUE(modal->Shown().contains(QStringLiteral("frmMP3")));
    CommandFile.clear();
}

} // namespace
