// The front end started on a sample project: the Project Editor opens, inspects
// the project's audio, and Convert then writes the MIDI file.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "core/global_state.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

using namespace Global;

namespace {

class OpeningOnTheCommandLine : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        runtime_ = Root() + QStringLiteral("runtime");
        QDir().mkpath(runtime_);
        QFile::setPermissions(runtime_,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.toLocal8Bit());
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
    CommandFile.clear();
}

} // namespace
