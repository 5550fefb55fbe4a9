// Behaviour of the toolkit's form controls: tabs, time boxes, control arrays
// and option groups, row grids, transport buttons and timers.
#include "toolkit/control_array.h"
#include "toolkit/fakes.h"
#include "toolkit/form_timer.h"
#include "toolkit/numeric_box.h"
#include "toolkit/option_group.h"
#include "toolkit/row_grid.h"
#include "toolkit/tab_control.h"
#include "toolkit/time_box.h"
#include "toolkit/transport_bar.h"
#include "toolkit/twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace nw;
using namespace std::chrono_literals;

namespace {

// Qt needs its application object before the first widget is made, so the set-up asks for it ahead
// of every test body.
class Controls : public ::testing::Test {
  protected:
    void SetUp() override { TestApplication(); }
};

// Shows a window and makes it the active one, so that focus and shortcuts work as on a desktop.
bool Activate(QWidget& window) {
    window.show();
    window.activateWindow();
    // The window system activates a window in its own time, so this waits, and returns false if it
    // never happens. Callers assert on it, since focus and shortcuts would otherwise fail for an
    // unrelated reason.
    return QTest::qWaitForWindowActive(&window);
}

// Delivers the event at once with the reason given, but does not move the real focus: the widget
// still has it afterwards.
void SendFocus(QWidget* w, QEvent::Type type, Qt::FocusReason reason) {
    QFocusEvent event(type, reason);
    QApplication::sendEvent(w, &event);
}

} // namespace

// ---- Tab control -------------------------------------------------------------

TEST_F(Controls, TabControlAccessKeysChooseTheirTabAndEachChangeClicksOnce) {
    QWidget window;
    auto* tabs = new TabControl(&window);
    // The five access letters differ, so each Alt key can mean only one tab.
    for (const char* caption : {"&Audio", "&Pitch", "&Timing", "&Dynamics", "&MIDI"})
        tabs->AddTab(QString::fromLatin1(caption));
    // Puts the keyboard focus inside a page, so the access keys are tried from where a user would
    // be typing.
    auto* box = new QLineEdit(tabs->Page(0));
    tabs->resize(400, 300);
    std::vector<int> previous;
    QObject::connect(tabs, &TabControl::Click, [&](int tab) { previous.push_back(tab); });
    ASSERT_TRUE(Activate(window));
    box->setFocus();
    EXPECT_EQ(tabs->Tab(), 0) << "the first tab shows without a Click";

    // Sent to the native window rather than to a widget, so the key passes through Qt's shortcut
    // handling as a real one does.
    QTest::keyClick(window.windowHandle(), Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(tabs->Tab(), 1) << "Alt+P shows \"&Pitch\"";
    QTest::keyClick(window.windowHandle(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(tabs->Tab(), 4);
    // Only the first of these three calls changes the tab, from 4 to 2. The second finds 2 already
    // shown, and 9 is out of range with five tabs.
    tabs->SetTab(2);
    tabs->SetTab(2);
    tabs->SetTab(9);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    EXPECT_EQ(tabs->Tab(), 0);
    // The path is 0 to 1 to 4 to 2 to 0, and each step reports the tab it left.
    EXPECT_EQ(previous, (std::vector<int>{0, 1, 4, 2})) << "one Click per real change, with the tab left";
}

// ---- Time box ----------------------------------------------------------------

TEST_F(Controls, TimeBoxShowsItsMaskAndReadsPartEntriesAsShown) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    // In "1a2:b3" the letters fit no digit place and are dropped, so 1, 2 and 3 fill the mask from
    // the left and the rest stays blank.
    const Case cases[] = {
        {"013005", "01:30:05"},
        {"0130", "01:30:__"},
        {"1a2:b3", "12:3_:__"},
        {"", "__:__:__"},
    };
    for (const Case& c : cases) {
        TimeBox box;
        // With an input mask the typed characters go in at the cursor, so it has to stand on the
        // first place.
        box.setCursorPosition(0);
        QTest::keyClicks(&box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box.Text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    TimeBox box;
    // In Qt's mask a 9 is a digit that may be left out, and the character after the semicolon is
    // shown for a blank.
    EXPECT_EQ(box.inputMask(), QStringLiteral("99:99:99;_"));
    box.SetText(QStringLiteral("00:03:05"));
    EXPECT_EQ(box.Text(), QStringLiteral("00:03:05"));
}

TEST_F(Controls, TimeBoxLosesTheFocusOnlyToAnotherControlAndCanTakeItBack) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* start = new TimeBox;
    auto* end = new TimeBox;
    layout->addWidget(start);
    layout->addWidget(end);
    ASSERT_TRUE(Activate(window));
    // The other box takes the focus first, so that start gaining it is a real change for the spy
    // to count.
    end->setFocus(Qt::TabFocusReason);
    QSignalSpy got(start, &TimeBox::GotFocus);
    start->setFocus(Qt::TabFocusReason);
    int lost = 0;
    QObject::connect(start, &TimeBox::LostFocus, [&] {
        ++lost;
        // The window rejects a partly filled time and keeps the user in the box.
        if (start->Text().contains(QLatin1Char('_'))) start->ReturnFocus();
    });
    // Leaves "00:61:__", which still holds a blank, so the handler above sends the user back when
    // the box is left.
    QTest::keyClicks(start, QStringLiteral("0061"));
    // Stands in for a message box opening. As the real focus stays in start, the Tab key below
    // still leaves from there.
    SendFocus(start, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    EXPECT_EQ(lost, 0) << "a message box taking the activation raises no LostFocus";
    QTest::keyClick(start, Qt::Key_Tab);
    EXPECT_EQ(lost, 1) << "a partly filled box still raises LostFocus";
    // Retries while events are processed, since the focus may come back only after the key press
    // has been handled.
    QTRY_VERIFY(start->hasFocus());
    // Once for the setFocus call above and once for the return after Tab.
    EXPECT_EQ(got.count(), 2);
    // Coming back selects the whole entry, blanks included, so the next typing replaces it.
    QTRY_COMPARE(start->selectedText(), start->displayText());
}

// ---- Control arrays and option groups ------------------------------------------

TEST_F(Controls, ControlArrayHandlersReceiveTheIndex) {
    QWidget window;
    ControlArray<QPushButton> cmdNav;
    for (int i = 0; i < 5; ++i)
        cmdNav.Add(new QPushButton(&window));
    ControlArray<QCheckBox> chkActive;
    // Indexes 0 and 3 leave a gap at 1 and 2, which the checks on Count, At and the brackets below
    // depend on.
    chkActive.Set(0, new QCheckBox(&window));
    chkActive.Set(3, new QCheckBox(&window));
    std::vector<std::string> events;
    cmdNav.On(&QPushButton::clicked,
              [&](int index, bool) { events.push_back("nav" + std::to_string(index)); });
    chkActive.On(&QCheckBox::toggled, [&](int index, bool on) {
        events.push_back("active" + std::to_string(index) + (on ? "+" : "-"));
    });

    cmdNav[3]->click();
    QTest::mouseClick(cmdNav[0], Qt::LeftButton);
    chkActive[3]->setChecked(true);
    // The box is already checked, so toggled is not emitted again and "active3+" appears only once
    // in the list.
    chkActive[3]->setChecked(true);
    chkActive[0]->click();
    EXPECT_EQ(events, (std::vector<std::string>{"nav3", "nav0", "active3+", "active0+"}));

    // Count is the highest index plus one, not the number of boxes, of which there are two.
    EXPECT_EQ(chkActive.Count(), 4);
    // At answers null both for a gap and for an index past the end, while the brackets throw for
    // the gap.
    EXPECT_EQ(chkActive.At(1), nullptr);
    EXPECT_EQ(chkActive.At(9), nullptr);
    EXPECT_THROW(chkActive[1], std::out_of_range);
    EXPECT_EQ(cmdNav.IndexOf(cmdNav[4]), 4);
}

TEST_F(Controls, OptionGroupClicksOncePerRealChangeByUserOrCode) {
    // The options sit in two containers, as a window's frames may hold them, and stay one group.
    QWidget window, left, right;
    OptionGroup optStereo;
    for (int i = 0; i < 4; ++i) {
        auto* option = new QRadioButton(QStringLiteral("Option %1").arg(i), i < 2 ? &left : &right);
        // A radio button takes a click only on its mark and label, so it is given its natural size
        // for the mouse click at its centre to land.
        option->adjustSize();
        optStereo.Add(option);
    }
    std::vector<int> clicks;
    QObject::connect(&optStereo, &OptionGroup::Click, [&](int index) { clicks.push_back(index); });

    struct Step {
        const char* what;
        std::function<void()> run;
        int value;
    };
    // The steps run in order and each starts from the state the one before left, so moving one
    // changes what the others prove.
    const Step steps[] = {
        {"code selects 2", [&] { optStereo.SetValue(2); }, 2},
        {"code selects 2 again", [&] { optStereo.SetValue(2); }, 2},
        {"user clicks 0", [&] { QTest::mouseClick(optStereo[0], Qt::LeftButton); }, 0},
        {"user clicks the selected one", [&] { optStereo[0]->click(); }, 0},
        {"code checks 3 directly", [&] { optStereo[3]->setChecked(true); }, 3},
        {"code clears", [&] { optStereo.SetValue(-1); }, -1},
        {"code selects 1", [&] { optStereo.SetValue(1); }, 1},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(optStereo.Value(), step.value) << step.what;
        // Counts the checked buttons themselves: Qt's own exclusion works among buttons of one
        // parent, so a leftover in the other container would show up here.
        int selected = 0;
        for (QAbstractButton* option : optStereo.Options())
            selected += option->isChecked() ? 1 : 0;
        EXPECT_EQ(selected, step.value < 0 ? 0 : 1) << step.what;
    }
    // Seven steps give four clicks. Choosing the selected option again and clearing the group
    // report nothing.
    EXPECT_EQ(clicks, (std::vector<int>{2, 0, 3, 1}));
}

// ---- Row grid ----------------------------------------------------------------

namespace {

// A row of the ensemble editor's kind: Active, instrument list, polyphony box.
std::vector<QWidget*> EnsembleRow(int row, QWidget* frame) {
    auto* active = new QCheckBox(frame);
    auto* patch = new QComboBox(frame);
    patch->addItem(QStringLiteral("Row %1").arg(row));
    auto* poly = new NumericBox(frame);
    PlaceTwips(active, 240, 0, 255, 255);
    PlaceTwips(patch, 1440, 0, 2415, 315);
    PlaceTwips(poly, 3960, 0, 380, 285);
    return {active, patch, poly};
}

} // namespace

TEST_F(Controls, RowGridShowsEightRowsFromTheScrollValueAndKeepsFixedRowsInPlace) {
    QWidget form;
    auto* grid = new RowGrid(&form);
    PlaceTwips(grid, 120, 1200, 9735, 5415);
    grid->PlaceScrollBar(9480, 120, 255, 4425);
    QLabel* active = grid->AddHeading(QStringLiteral("Active"), 120, 240, 615, 255);
    // Fifteen scrolled rows with eight in view leave a highest scroll value of 15 - 8 = 7. The
    // fixed row comes after them with index 15 and does not count for scrolling.
    grid->BuildRows(15, EnsembleRow);
    // The drum row: on the form itself, only a check box and a locked list.
    const int drums = grid->AddFixedRow(&form, 240, 5880, 9255, 615, [](int, QWidget* frame) {
        return std::vector<QWidget*>{new QCheckBox(frame), new QComboBox(frame)};
    });
    std::vector<int> scrolled;
    QObject::connect(grid, &RowGrid::Scrolled, [&](int top) { scrolled.push_back(top); });

    EXPECT_EQ(drums, 15);
    EXPECT_EQ(grid->RowCount(), 16);
    EXPECT_EQ(grid->ScrollBar()->maximum(), 7);
    EXPECT_EQ(active->text(), QStringLiteral("Active"));
    EXPECT_EQ(active->alignment(), Qt::AlignCenter);

    // The first, the last and a middle position. The grid already stands at 0, so only 7 and 3 are
    // reported as scrolled.
    for (const int top : {0, 7, 3}) {
        grid->SetTopRow(top);
        for (int i = 0; i < 15; ++i) {
            const bool shown = i >= top && i < top + 8;
            EXPECT_EQ(!grid->Row(i)->isHidden(), shown) << "row " << i << " at " << top;
            if (shown) {
                // The first row in view sits at 600 twips and each next one 480 lower: with top 3,
                // row 5 is at 600 + 480 * 2 = 1560.
                EXPECT_EQ(grid->Row(i)->y(), Twips(600 + 480 * (i - top))) << "row " << i << " at " << top;
            }
        }
        EXPECT_FALSE(grid->Row(15)->isHidden());
        EXPECT_EQ(grid->Row(15)->geometry(), TwipsRect(240, 5880, 9255, 615));
    }
    EXPECT_EQ(scrolled, (std::vector<int>{7, 3}));

    // The mouse wheel over the grid scrolls by rows, within the scroll bar's range.
    QWheelEvent down(QPointF(10, 10), grid->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -240), Qt::NoButton,
                     {}, Qt::NoScrollPhase, false);
    // A wheel notch is 120 units, so -240 is two notches down and moves the top row from 3 to 5.
    QApplication::sendEvent(grid, &down);
    EXPECT_EQ(grid->TopRow(), 5);
    QWheelEvent farUp(QPointF(10, 10), grid->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120 * 20),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    // Twenty notches up from row 5 would go far past the start, so the top row is held at 0.
    QApplication::sendEvent(grid, &farUp);
    EXPECT_EQ(grid->TopRow(), 0);
}

TEST_F(Controls, RowGridFindsCellsByRowAndColumnAndRowsByTheirControls) {
    QWidget form;
    // Declared after the form, so it is destroyed first and leaves the form's list of children. In
    // the other order the form would delete an object on the stack.
    RowGrid grid(&form);
    grid.BuildRows(15, EnsembleRow);
    const int drums = grid.AddFixedRow(&form, 240, 5880, 9255, 615, [](int, QWidget* frame) {
        return std::vector<QWidget*>{new QCheckBox(frame), nullptr, new NumericBox(frame)};
    });

    auto* patch = grid.CellAs<QComboBox>(9, 1);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->currentText(), QStringLiteral("Row 9"));
    EXPECT_EQ(grid.Cell(drums, 1), nullptr) << "the fixed row lacks an instrument list";
    // One past the last row, one past the last column and a negative row all give null rather than
    // fail.
    EXPECT_EQ(grid.Cell(16, 0), nullptr);
    EXPECT_EQ(grid.Cell(0, 3), nullptr);
    EXPECT_EQ(grid.Cell(-1, 0), nullptr);
    EXPECT_EQ(grid.CellAs<QCheckBox>(0, 1), nullptr) << "a cell of another kind";

    const std::vector<QWidget*> poly = grid.Column(2);
    // Fifteen scrolled rows and the fixed one. The size is asserted because the loop indexes the
    // list up to 15.
    ASSERT_EQ(poly.size(), 16u);
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(grid.RowOf(poly[static_cast<std::size_t>(row)]), row);
    EXPECT_EQ(grid.RowOf(&form), -1);
    EXPECT_EQ(grid.Row(4)->property("nwIndex").toInt(), 4);

    // Rebuilding the scrolled rows keeps the fixed row after them.
    grid.BuildRows(3, EnsembleRow);
    // Three new rows and the kept one. The drum row moves from index 15 to 3, and its old control
    // still finds it.
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.RowOf(poly[15]), 3);
    // Three rows fit into the eight places, so there is nothing left to scroll.
    EXPECT_EQ(grid.ScrollBar()->maximum(), 0);
}

// ---- Transport bar -------------------------------------------------------------

TEST_F(Controls, TransportClickAsksItsHandlersRunsItsActionThenReportsDone) {
    TransportBar bar;
    std::vector<std::string> steps;
    bool cancelStop = false;
    // The handler refuses a press by setting the flag behind the pointer, and only for Stop while
    // cancelStop is true.
    QObject::connect(&bar, &TransportBar::WillClick, [&](TransportButton button, bool* cancel) {
        steps.push_back("will" + std::to_string(static_cast<int>(button)));
        if (button == TransportButton::Stop) *cancel = cancelStop;
    });
    QObject::connect(&bar, &TransportBar::Done, [&](TransportButton button) {
        steps.push_back("done" + std::to_string(static_cast<int>(button)));
    });
    bar.SetAction(TransportButton::Play, [&] { steps.push_back("play"); });
    bar.SetAction(TransportButton::Stop, [&] { steps.push_back("stop"); });

    EXPECT_TRUE(bar.Press(TransportButton::Play));
    cancelStop = true;
    EXPECT_FALSE(bar.Press(TransportButton::Stop));
    cancelStop = false;
    // A click on the button itself takes the same path as Press: question, action, report.
    bar.Button(TransportButton::Stop)->click();
    // Play has the number 2 and Stop 4. The first "will4" stands alone because that press was
    // refused: neither the action nor Done followed.
    const std::vector<std::string> expected = {"will2", "play", "done2", "will4", "will4", "stop", "done4"};
    EXPECT_EQ(steps, expected);
}

TEST_F(Controls, DrawnTransportPicturesLookEnabledWhereverTheStripIsBuilt) {
    QWidget shown;
    QWidget parked;
    // Disabled before the bar is built in it, so the pictures are drawn while the parent's colours
    // are the greyed ones.
    parked.setEnabled(false);
    auto* onShow = new TransportBar(&shown);
    auto* built = new TransportBar(&parked);
    // Reads one pixel of the Eject picture at 32 by 32, a spot that the drawing covers.
    const auto ink = [](TransportBar* bar) {
        auto* eject = bar->findChild<QToolButton*>(QStringLiteral("Eject"));
        return eject->icon().pixmap(32, 32).toImage().pixelColor(16, 23);
    };
    EXPECT_EQ(ink(built), ink(onShow));
    // Comparing the two bars alone would also pass if both were grey, so one is checked against
    // the active text colour.
    EXPECT_EQ(ink(onShow), QApplication::palette().color(QPalette::Active, QPalette::ButtonText));
}

TEST_F(Controls, TransportButtonsKeepTheirOwnEnabledAndVisibleFlags) {
    QWidget window;
    auto* bar = new TransportBar(&window);
    bar->resize(300, 30);
    bar->ShowOnly({TransportButton::Play, TransportButton::Stop, TransportButton::Record});
    bar->SetButtonEnabled(TransportButton::Play, false);
    int clicks = 0;
    QObject::connect(bar, &TransportBar::WillClick, [&] { ++clicks; });

    // Read while the window is hidden, as a wizard reads the bar of a form it drives.
    EXPECT_TRUE(bar->ButtonVisible(TransportButton::Record));
    EXPECT_FALSE(bar->ButtonVisible(TransportButton::Eject));
    EXPECT_FALSE(bar->ButtonEnabled(TransportButton::Play));
    EXPECT_TRUE(bar->ButtonEnabled(TransportButton::Stop));

    window.show();
    EXPECT_FALSE(bar->Press(TransportButton::Play)) << "a disabled button does nothing";
    QTest::mouseClick(bar->Button(TransportButton::Play), Qt::LeftButton);
    EXPECT_FALSE(bar->Press(TransportButton::Eject)) << "a hidden button does nothing";
    // Disabling the bar blocks every press, yet must not overwrite the single flags: afterwards
    // Play is still off and Stop still on.
    bar->setEnabled(false);
    EXPECT_FALSE(bar->Press(TransportButton::Stop)) << "nothing works while the whole bar is disabled";
    EXPECT_TRUE(bar->ButtonEnabled(TransportButton::Stop)) << "but each button keeps its own flag";
    bar->setEnabled(true);
    EXPECT_FALSE(bar->ButtonEnabled(TransportButton::Play));
    // Record has no action set, and the press still counts as carried out.
    EXPECT_TRUE(bar->Press(TransportButton::Record));
    // Only the Record press got as far as WillClick; disabled and hidden buttons are turned away
    // before it.
    EXPECT_EQ(clicks, 1);

    for (int i = 0; i < kTransportButtons; ++i)
        EXPECT_FALSE(bar->Button(static_cast<TransportButton>(i))->icon().isNull()) << i;
    EXPECT_GT(bar->Button(TransportButton::Stop)->width(), 0);
}

// ---- Timers ------------------------------------------------------------------

TEST_F(Controls, FormTimerTicksOnlyWhenEnabledWithAnIntervalAboveZero) {
    FormTimer timer;
    EXPECT_EQ(timer.Precision(), Qt::PreciseTimer);
    EXPECT_FALSE(timer.Running()) << "off until enabled";
    timer.SetEnabled(true);
    EXPECT_FALSE(timer.Running()) << "an interval of 0 is off";
    timer.SetInterval(1);
    EXPECT_TRUE(timer.Running());
    // An interval of 0 stops the timer but leaves Enabled set, so a later interval above 0 would
    // start it again.
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Running());
    EXPECT_TRUE(timer.Enabled());
    // A negative interval is stored as 0, which means off.
    timer.SetInterval(-5);
    EXPECT_EQ(timer.Interval(), 0);
    timer.SetInterval(1);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Running());

    QSignalSpy ticks(&timer, &FormTimer::Timer);
    timer.SetEnabled(true);
    // The interval is 1 ms, so the tick comes quickly; the ten seconds are only the limit for a
    // busy machine.
    EXPECT_TRUE(ticks.wait(10000)) << "a running timer ticks";
}

TEST_F(Controls, PacedClockKeepsEventsOnTheTimeLineWhateverThePolls) {
    FakeClock clock;
    PacedClock paced(clock);
    EXPECT_FALSE(paced.Poll()) << "nothing before Start";
    paced.Start(500);
    struct Poll {
        int atMs;
        bool due;
        int count;
    };
    // Late polls give their event late; the next events stay at 500, 1000, 1500 ...
    const Poll polls[] = {
        {0, true, 1},    {0, false, 1},   {499, false, 1},  {500, true, 2},   {501, false, 2},
        {1700, true, 3}, {1700, true, 4}, {1700, false, 4}, {1999, false, 4}, {2000, true, 5},
    };
    int now = 0;
    for (const Poll& p : polls) {
        // The table holds absolute times, while the clock moves by steps, hence the difference to
        // the time before.
        clock.advance(std::chrono::milliseconds(p.atMs - now));
        now = p.atMs;
        EXPECT_EQ(paced.Poll(), p.due) << "at " << p.atMs;
        EXPECT_EQ(paced.Count(), p.count) << "at " << p.atMs;
    }
    EXPECT_EQ(paced.ElapsedMs(), 2000);
    EXPECT_DOUBLE_EQ(paced.NextDueMs(), 2500);
    // The event at 2500 was already planned with the old period and stays. Only after it does the
    // new one count: 2500 + 250 = 2750.
    paced.SetPeriod(250);
    clock.advance(500ms);
    EXPECT_TRUE(paced.Poll());
    EXPECT_DOUBLE_EQ(paced.NextDueMs(), 2750) << "a new period applies from the next event";
    paced.Stop();
    clock.advance(10s);
    EXPECT_FALSE(paced.Poll());
}

TEST_F(Controls, ClockPollerReportsEachDueEventOnItsPreciseOneMillisecondTimer) {
    FakeClock clock;
    ClockPoller poller(clock);
    std::vector<int> due;
    QObject::connect(&poller, &ClockPoller::Due, [&](int count) { due.push_back(count); });
    poller.Start(1000);
    EXPECT_TRUE(poller.Timer().Running());
    EXPECT_EQ(poller.Timer().Interval(), 1);
    EXPECT_EQ(poller.Timer().Precision(), Qt::PreciseTimer);

    // Poll is called by hand and no event loop runs here, so the 1 ms timer cannot add polls of
    // its own and the counts are exact.
    poller.Poll();
    clock.advance(999ms);
    poller.Poll();
    clock.advance(1ms);
    poller.Poll();
    clock.advance(5s);
    poller.Poll();
    // The first event comes at 0 with count 0, the poll at 999 gives nothing, and 1000 gives 1. At
    // 6000 several events are overdue, but one poll reports one.
    EXPECT_EQ(due, (std::vector<int>{0, 1, 2}));

    poller.Stop();
    EXPECT_FALSE(poller.Timer().Running());
    poller.Poll();
    // The list still holds its three entries: a poll after Stop reports nothing.
    EXPECT_EQ(due.size(), 3u);
}
