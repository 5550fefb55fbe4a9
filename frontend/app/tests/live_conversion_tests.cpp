// A live conversion through the program's forms: the Convert command of a
// project without audio writes the live request and runs the live panel on
// it, which reports to the main window's status text.
#include "app/bind_forms.h"
#include "core/global_state.h"
#include "media/live/frm_live.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"
#include "testing/conversion_test_support.h"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

using namespace Global;

namespace {

class LiveConversion : public ConversionTest {};

TEST_F(LiveConversion, ConvertWithoutAudioRunsThePanelOnTheLiveRequest) {
    ScriptedBridge bridge;
    app::BindProgramForms();
    auto main = LoadMainWindow(SettingsPath());
    QString request;
    QString mainWhileOpen;
    modal->On(QStringLiteral("frmLive"), [&](QDialog& window) {
        QFile file(TempProfile);
        if (file.open(QIODevice::ReadOnly)) request = QString::fromUtf8(file.readAll());
        mainWhileOpen = main->StatusText();
        // One level report, then Close: the engine answers the stop with its end.
        auto& panel = dynamic_cast<media::frmLive&>(window);
        bridge.Then(Status(300));
        panel.tmrStatus_Timer();
        panel.cmdClose->click();
        bridge.Then(Status(-1));
        panel.tmrStatus_Timer();
        EXPECT_TRUE(panel.Finished());
        return window.result();
    });
    NumFiles = 0;
    AudioDevice = 1;
    MidiDevice = 2;
    main->mnuRecognize_Click();

    EXPECT_EQ(modal->Shown(), (QStringList{QStringLiteral("frmAbout"), QStringLiteral("frmWizard"),
                                           QStringLiteral("frmLive")}));
    EXPECT_EQ(bridge.begun, QStringList{TempProfile});
    EXPECT_TRUE(request.contains(QRegularExpression(QStringLiteral("(^|\\n)AudioFile=\\r?\\n"))))
        << request.toStdString();
    EXPECT_TRUE(request.contains(QStringLiteral("AudioDevice=1"))) << request.toStdString();
    EXPECT_TRUE(request.contains(QStringLiteral("MidiDevice=2"))) << request.toStdString();
    EXPECT_GE(bridge.cancels, 1);
    EXPECT_EQ(mainWhileOpen, QStringLiteral("Converting..."));
    EXPECT_EQ(main->StatusText(), QStringLiteral("Ready"));
    EXPECT_FALSE(QFile::exists(TempProfile));
    EXPECT_FALSE(QFile::exists(TempTaps));
    EXPECT_TRUE(messages->Shown().empty());
    EXPECT_EQ(forms::Forms().Instance<forms::frmLive>(), nullptr) << "released when it closes";
}

} // namespace
