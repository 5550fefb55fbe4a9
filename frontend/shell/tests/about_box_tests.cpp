// The About box in its two roles: the start-up splash and the About command.
#include "testing/shell_test_support.h"

#include "core/global_state.h"
#include "shell/frm_about.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Global;

namespace {
class AboutBox : public ShellTest {};
} // namespace

TEST_F(AboutBox, AsSplashItHidesItsButtonKeepsItsCaptionAndClosesAfterFourSeconds) {
    ShowingSplash = -1;
    frmAbout splash;
    splash.Load();
    ShowingSplash = 0;
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("About Notewrighter\u00AE"));
    EXPECT_GT(splash.cmdOK->geometry().top(), splash.height() - 4)
        << "the OK button lies below the visible area";
    EXPECT_TRUE(splash.tmrSplash.isActive());
    EXPECT_EQ(splash.tmrSplash.interval(), 4000);
    splash.show();
    splash.tmrSplash.start(1); // the same timer, run short
    EXPECT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 30000));
    EXPECT_EQ(splash.result(), QDialog::Accepted);
}

TEST_F(AboutBox, AsAboutBoxItShowsTheTitleTheVersionAndItsButton) {
    frmAbout about;
    about.Load();
    EXPECT_FALSE(about.tmrSplash.isActive());
    EXPECT_EQ(about.lblTitle->text(), frmAbout::ProgramTitle());
    EXPECT_TRUE(frmAbout::ProgramTitle().endsWith(QStringLiteral(" MP3 to MIDI Converter")));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About ") + frmAbout::ProgramTitle());
    EXPECT_LE(about.cmdOK->geometry().bottom(), about.height());
    EXPECT_TRUE(about.lblAbout->text().startsWith(QStringLiteral("Version ")));
    EXPECT_TRUE(about.lblAbout->text().contains(AppTitle));
    EXPECT_TRUE(about.cmdOK->isDefault());
}

TEST_F(AboutBox, AnyKeyOrClickClosesIt) {
    for (int way = 0; way < 4; ++way) {
        frmAbout about;
        about.Load();
        about.show();
        switch (way) {
        case 0:
            QTest::keyClick(about.cmdOK, Qt::Key_Q);
            break;
        case 1:
            QTest::keyClick(&about, Qt::Key_F7);
            break;
        case 2:
            QTest::mouseClick(&about, Qt::RightButton, {}, QPoint(5, 5));
            break;
        case 3:
            about.cmdOK->click();
            break;
        }
        EXPECT_FALSE(about.isVisible()) << way;
    }
}

TEST_F(AboutBox, TheAboutCommandShowsItModally) {
    auto w = LoadMainWindow(SettingsPath());
    bool splashRole = true;
    modal->On(QStringLiteral("frmAbout"), [&](QDialog&) {
        splashRole = ShowingSplash != 0;
        return 1;
    });
    w->mnuAbout_Click();
    EXPECT_EQ(modal->Shown().size(), 2u) << "the splash, then the About box";
    EXPECT_FALSE(splashRole);
}
