// Where a form's window opens: over its owner, over the window the user sees
// while the owner is not on screen yet, or centred on the screen when the form
// is set to open there; a form that placed itself while loading keeps its place.
#include "forms/form.h"
#include "toolkit/fakes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

class Window final : public forms::Dialog {
  public:
    explicit Window(QWidget* owner, nw::WindowPlace place = nw::WindowPlace::OverOwner,
                    std::optional<QPoint> placesItself = std::nullopt)
        : forms::Dialog(owner), placesItself_(placesItself) {
        StartUpPosition = place;
        setFixedSize(240, 90);
    }

  protected:
    void Form_Load() override {
        if (placesItself_) move(*placesItself_);
    }

  private:
    std::optional<QPoint> placesItself_;
};

int OffCentre(const QWidget& window, const QPoint& centre) {
    const QPoint off = window.frameGeometry().center() - centre;
    return std::max(std::abs(off.x()), std::abs(off.y()));
}

class Placement : public ::testing::Test {
  protected:
    void SetUp() override {
        nw::TestApplication();
        screen = QGuiApplication::primaryScreen()->availableGeometry();
        main = std::make_unique<QWidget>();
        main->setGeometry(screen.x() + 20, screen.y() + 30, 400, 300);
        main->show();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }

    QRect screen;
    std::unique_ptr<QWidget> main; // the main window, on screen
    QWidget& seen() { return *main; }
};

} // namespace

TEST_F(Placement, AFormWhoseOwnerLoadsHiddenOpensOverTheWindowTheUserSees) {
    // The project editor loading (not shown yet) opens a window of its own.
    Window loading(&seen());
    loading.setFixedSize(600, 500);
    ASSERT_TRUE(loading.Load());
    Window opened(&loading);
    ASSERT_TRUE(opened.Load());
    opened.show();
    EXPECT_LE(OffCentre(opened, seen().frameGeometry().center()), 4)
        << "at " << opened.x() << "," << opened.y() << ", not over the owner's unset place";
}

TEST_F(Placement, AFormWithoutAnyWindowOnScreenOpensCentredOnTheScreen) {
    seen().hide();
    QWidget owner; // never shown
    owner.setGeometry(0, 0, 200, 100);
    Window opened(&owner);
    ASSERT_TRUE(opened.Load());
    opened.show();
    EXPECT_LE(OffCentre(opened, screen.center()), 4);
}

TEST_F(Placement, AFormSetToOpenCentredOnTheScreenOpensThereWhateverItsOwner) {
    for (QWidget* owner : {static_cast<QWidget*>(&seen()), static_cast<QWidget*>(nullptr)}) {
        Window hiddenOwner(&seen());
        Window decoder(owner ? owner : &hiddenOwner, nw::WindowPlace::CentreOfScreen);
        ASSERT_TRUE(decoder.Load());
        decoder.show();
        EXPECT_LE(OffCentre(decoder, screen.center()), 4) << (owner ? "owner on screen" : "owner hidden");
        // Shown again (a form the wizard shows twice), it opens there again.
        decoder.hide();
        decoder.show();
        EXPECT_LE(OffCentre(decoder, screen.center()), 4);
    }
}

TEST_F(Placement, AFormOverAnOwnerOnScreenOpensOverItAndOneThatPlacedItselfStays) {
    Window over(&seen());
    ASSERT_TRUE(over.Load());
    over.show();
    EXPECT_LE(OffCentre(over, seen().frameGeometry().center()), 12);

    const QPoint chosen(screen.x() + 5, screen.y() + 7);
    Window placed(&seen(), nw::WindowPlace::CentreOfScreen, chosen);
    ASSERT_TRUE(placed.Load());
    placed.show();
    EXPECT_EQ(placed.pos(), chosen);
}
