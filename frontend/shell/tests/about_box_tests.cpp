// The About box in its two roles: the start-up splash and the About command.
#include "testing/shell_test_support.h"

#include "core/global_state.h"
#include "shell/frm_about.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace Global;

namespace {
class AboutBox : public ShellTest {};
} // namespace

TEST_F(AboutBox, AsSplashItHidesItsButtonKeepsItsCaptionAndClosesAfterFourSeconds) {
    // The flag is up only while the box is constructed and loaded. The checks below run after it
    // is back at 0, so the splash role must be settled by the end of Load.
    ShowingSplash = -1;
    frmAbout splash;
    splash.Load();
    ShowingSplash = 0;
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("About Notewrighter\u00AE"));
    // The button is moved out of sight, not hidden: in a box 300 high its top must be at 297 or
    // lower, which leaves at most three rows showing.
    EXPECT_GT(splash.cmdOK->geometry().top(), splash.height() - 4)
        << "the OK button lies below the visible area";
    EXPECT_TRUE(splash.tmrSplash.isActive());
    EXPECT_EQ(splash.tmrSplash.interval(), 4000);
    splash.show();
    // start(1) also replaces the timer's interval, so the check for 4000 has to come before it.
    splash.tmrSplash.start(1); // the same timer, run short
    // The wait runs the event loop, which the timer needs in order to fire, and returns as soon as
    // the box is gone; 30000 ms is only the upper limit.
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
    // Each way gets a fresh box, since the one before is already closed. Case 0 sends its key to
    // the button and case 1 to the box itself, so both receivers are covered.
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
        // Nothing runs the event loop before this check, so the box must close while the key or
        // click is being handled.
        EXPECT_FALSE(about.isVisible()) << way;
    }
}

TEST_F(AboutBox, TheAboutCommandShowsItModally) {
    auto w = LoadMainWindow(SettingsPath());
    // Both flags start at the failing value, so the test also fails when the handler is never
    // called.
    bool splashRole = true;
    bool loaded = false;
    QString title;
    modal->On(QStringLiteral("frmAbout"), [&](QDialog& window) {
        splashRole = ShowingSplash != 0;
        auto& about = dynamic_cast<frmAbout&>(window);
        loaded = about.Loaded();
        title = about.lblTitle->text();
        return 1;
    });
    w->mnuAbout_Click();
    EXPECT_EQ(modal->Shown().size(), 2u) << "the splash, then the About box";
    EXPECT_FALSE(splashRole);
    EXPECT_TRUE(loaded) << "shown through its load, like every window";
    EXPECT_EQ(title, frmAbout::ProgramTitle());
}

// The About command through the program's own modal loop: a key sent from
// inside the loop must end it. Should the box stay open, a guard closes it
// after a long while so that the test fails instead of hanging.
TEST_F(AboutBox, OKEscapeEnterAndItsAccessKeyCloseTheAboutBoxOfTheCommand) {
    // The main window loads while `modal` is still in place, because loading shows the splash;
    // only the About box below then runs in the real modal loop.
    auto w = LoadMainWindow(SettingsPath());
    ASSERT_NE(w, nullptr);
    w->show();
    modal.reset(); // the program's modal windows from here on

    struct Way {
        const char* name;
        std::function<void(frmAbout&)> press;
    };
    const Way ways[] = {
        {"a click on OK", [](frmAbout& about) { QTest::mouseClick(about.cmdOK, Qt::LeftButton); }},
        {"Escape", [](frmAbout& about) { QTest::keyClick(&about, Qt::Key_Escape); }},
        {"Enter", [](frmAbout& about) { QTest::keyClick(about.cmdOK, Qt::Key_Return); }},
        {"Enter on the box", [](frmAbout& about) { QTest::keyClick(&about, Qt::Key_Enter); }},
        {"Alt+O", [](frmAbout& about) { QTest::keyClick(about.cmdOK, Qt::Key_O, Qt::AltModifier); }},
    };
    for (const Way& way : ways) {
        bool shown = false;
        QString title, text, caption;
        bool okVisible = false;
        bool forced = false;
        QTimer press;
        press.setSingleShot(true);
        // A zero interval fires at the first pass of an event loop. Here that is the loop inside
        // mnuAbout_Click, which does not return until the box closes.
        press.setInterval(0);
        QObject::connect(&press, &QTimer::timeout, [&] {
            auto* about = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
            if (!about) return;
            shown = true;
            title = about->lblTitle->text();
            text = about->lblAbout->text();
            caption = about->windowTitle();
            okVisible = !about->cmdOK->isHidden() && about->cmdOK->geometry().bottom() <= about->height();
            // The press comes last because it closes the box; everything the checks need has been
            // copied out by then.
            way.press(*about);
        });
        QTimer guard;
        guard.setSingleShot(true);
        guard.setInterval(10000);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            // The cast is to QDialog, not frmAbout, so that another dialog left open in the box's
            // place is ended too.
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                forced = true;
                open->done(QDialog::Rejected);
            }
        });
        // Both timers must be running before the command, which blocks until the box is closed.
        press.start();
        guard.start();
        w->mnuAbout_Click();
        guard.stop();

        // If the box was never seen, the copied strings are empty and the checks below would say
        // nothing useful, so the test stops here.
        ASSERT_TRUE(shown) << way.name << ": the About box was shown modally";
        EXPECT_FALSE(forced) << way.name << " left the About box open";
        EXPECT_EQ(title, frmAbout::ProgramTitle()) << way.name;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Version "))) << way.name;
        EXPECT_TRUE(text.contains(AppTitle)) << way.name;
        EXPECT_EQ(caption, QStringLiteral("About ") + frmAbout::ProgramTitle()) << way.name;
        EXPECT_TRUE(okVisible) << way.name;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << way.name;
    }
}
