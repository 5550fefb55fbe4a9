// Behaviour of the form toolkit's controls and services.
#include "toolkit/dial.h"
#include "toolkit/fakes.h"
#include "toolkit/key_rule.h"
#include "toolkit/message_dialog.h"
#include "toolkit/numeric_box.h"
#include "toolkit/placement.h"
#include "toolkit/range_slider.h"
#include "toolkit/services.h"
#include "toolkit/sliders.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace nw;

namespace {

// Drives the toolkit's controls and services with made-up events and direct calls, then checks
// texts, values, signals and window state. Many tests walk a table of cases and build a new
// control for each. For the key rule, KeyWindow sets up the surroundings, Press delivers a key and
// CheckKey compares the outcome with a row of kKeyCases. Tests of real focus show and activate a
// window and wait for it. The help handler and the environment variables belong to the process, so
// a test that changes them has to undo this at its end.
class Toolkit : public ::testing::Test {
  protected:
    void SetUp() override { TestApplication(); }
};

// Hands the event straight to the widget. The real focus does not move, so no visible window is
// needed and the reason can be chosen freely.
void SendFocus(QWidget* w, QEvent::Type type, Qt::FocusReason reason) {
    QFocusEvent event(type, reason);
    QApplication::sendEvent(w, &event);
}

} // namespace

// ---- Numeric box -------------------------------------------------------------

TEST_F(Toolkit, NumericBoxDropsKeysOutsideItsFilter) {
    struct Case {
        const char* allowed;
        const char* typed;
        const char* shown;
    };
    // Filtering goes by character and not by the shape of a number: with the filter of digits,
    // point and comma, the first case loses a and x but keeps its trailing comma, and a plus after
    // the digits stays wherever plus is allowed.
    const Case cases[] = {
        {"0123456789.,", "12a.5,x", "12.5,"},
        {"0123456789", "-4 2+", "42"},
        {"0123456789-+", "-4 2+", "-42+"},
        {"0123456789.%", "99%!", "99%"},
    };
    for (const Case& c : cases) {
        NumericBox box;
        box.SetAllowedKeys(QString::fromLatin1(c.allowed));
        QTest::keyClicks(&box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box.text(), QString::fromLatin1(c.shown)) << c.typed;
    }
}

TEST_F(Toolkit, NumericBoxLetsEditingKeysThrough) {
    NumericBox box;
    box.setText(QStringLiteral("123"));
    box.setCursorPosition(3);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClick(&box, Qt::Key_Home);
    QTest::keyClick(&box, Qt::Key_Delete);
    // Backspace at the end makes 123 into 12, Home goes to the front and Delete takes the 1.
    EXPECT_EQ(box.text(), QStringLiteral("2"));
    // Code 8 for Backspace and code 0 for editing keys pass although the filter lists just the
    // digit 0; code 1 is not in the filter and is refused.
    EXPECT_TRUE(KeyPasses(8, QStringLiteral("0")));
    EXPECT_TRUE(KeyPasses(0, QStringLiteral("0")));
    EXPECT_FALSE(KeyPasses(1, QStringLiteral("0")));
}

// ---- The key rule -------------------------------------------------------------

TEST_F(Toolkit, KeyAsciiIsTheTypedCharacterAndZeroForEditingKeysWhateverTheirText) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        int ascii;
    };
    // The text alone does not decide. Backspace gives 8 even with empty text, while Delete, Tab,
    // Return and Escape give 0 although they carry a control character. Ctrl or Alt turns a letter
    // into 0, Shift does not, and a control character from an unknown key gives 0 too.
    const Case cases[] = {
        {Qt::Key_5, Qt::NoModifier, "5", '5'},       {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
        {Qt::Key_Period, Qt::NoModifier, ".", '.'},  {Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
        {Qt::Key_Backspace, Qt::NoModifier, "", 8},  {Qt::Key_Delete, Qt::NoModifier, "\x7f", 0},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 0},      {Qt::Key_Backtab, Qt::ShiftModifier, "\t", 0},
        {Qt::Key_Return, Qt::NoModifier, "\r", 0},   {Qt::Key_Enter, Qt::KeypadModifier, "\r", 0},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", 0}, {Qt::Key_Left, Qt::NoModifier, "", 0},
        {Qt::Key_Home, Qt::NoModifier, "", 0},       {Qt::Key_PageDown, Qt::NoModifier, "", 0},
        {Qt::Key_A, Qt::ControlModifier, "\x01", 0}, {Qt::Key_V, Qt::ControlModifier, "\x16", 0},
        {Qt::Key_X, Qt::AltModifier, "x", 0},        {Qt::Key_unknown, Qt::NoModifier, "\x7f", 0},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        EXPECT_EQ(KeyAscii(event), c.ascii) << c.key << " " << c.text;
    }
}

namespace {

// A window with a filtered control between two others, so that Tab, Enter and
// Escape can show their meaning.
struct KeyWindow {
    // Declared first because the boxes take it as parent in their own initialisers; it also
    // deletes them, together with the box under test.
    QDialog window;
    QLineEdit* before = new QLineEdit(&window);
    QLineEdit* after = new QLineEdit(&window);
    std::vector<int> handled; // the key codes the handler saw
    bool returnPressed = false;

    // Sets the tab order before, box, after, and gives the box the focus. The box must already be
    // a child of the window. Activation may come later than this call, so callers wait for the
    // active window before they press keys.
    void Place(QLineEdit* box) {
        QWidget::setTabOrder(before, box);
        QWidget::setTabOrder(box, after);
        QObject::connect(box, &QLineEdit::returnPressed, &window, [this] { returnPressed = true; });
        window.show();
        window.activateWindow();
        box->setFocus();
    }
};

// Unlike QTest::keyClick with a key code, this lets the caller fix the event's text exactly, so
// that Delete can carry its control character and one key can carry two characters.
void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// How each key is met in a box showing "123" with the cursor after "1".
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    const char* shown;  // the box's text afterwards
    const char* focus;  // "box", "before" or "after" (while the window is open)
    bool returnPressed; // the box's Return ran
    bool rejected;      // the window was dismissed by Escape
};

// Worked from 123 with the cursor after the 1: a typed 7 gives 1723, Backspace takes the 1 and
// Delete the 2. For the moving keys the text includes the 7 sent afterwards, so Right gives 1273,
// and Ctrl+A, which selects everything, leaves just the 7.
const KeyCase kKeyCases[] = {
    {"digit", Qt::Key_7, Qt::NoModifier, "7", "1723", "box", false, false},
    {"letter", Qt::Key_X, Qt::NoModifier, "x", "123", "box", false, false},
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "23", "box", false, false},
    {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", "13", "box", false, false},
    {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", "123", "after", false, false},
    {"Backtab", Qt::Key_Backtab, Qt::ShiftModifier, "\t", "123", "before", false, false},
    {"Return", Qt::Key_Return, Qt::NoModifier, "\r", "123", "box", true, false},
    {"Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "123", "box", true, false},
    {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", "123", "", false, true},
    {"Right", Qt::Key_Right, Qt::NoModifier, "", "1273", "box", false, false},
    {"Home", Qt::Key_Home, Qt::NoModifier, "", "7123", "box", false, false},
    {"End", Qt::Key_End, Qt::NoModifier, "", "1237", "box", false, false},
    {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "\x01", "7", "box", false, false},
};

// Sends the case's key to `box` (then "7" for the moving keys, to show where
// the cursor went) and checks the outcome.
void CheckKey(const KeyCase& c, QLineEdit* box, KeyWindow& w) {
    box->setText(QStringLiteral("123"));
    // setText puts the cursor at the end, so the position has to be set after it.
    box->setCursorPosition(1);
    Press(box, c.key, c.modifiers, QString::fromLatin1(c.text));
    const bool moves =
        c.key == Qt::Key_Right || c.key == Qt::Key_Home || c.key == Qt::Key_End || c.key == Qt::Key_A;
    if (moves) Press(box, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    EXPECT_EQ(box->text(), QString::fromLatin1(c.shown)) << c.name;
    QWidget* focus = QApplication::focusWidget();
    const std::string where = focus == box        ? "box"
                              : focus == w.before ? "before"
                              : focus == w.after  ? "after"
                                                  : "?";
    if (!c.rejected) {
        EXPECT_EQ(where, c.focus) << c.name;
    }
    EXPECT_EQ(w.returnPressed, c.returnPressed) << c.name;
    // A QDialog that was never finished also has Rejected as its result, as that is 0, so the
    // window must be hidden as well to count as dismissed.
    EXPECT_EQ(w.window.result() == QDialog::Rejected && !w.window.isVisible(), c.rejected) << c.name;
}

} // namespace

TEST_F(Toolkit, FilteredBoxesSeeTypedCharactersOnlyAndEditingKeysKeepTheirMeaning) {
    // Each key is tried twice, each time in a new window: on a NumericBox with its own filter,
    // then on a plain QLineEdit filtered through FilterKeys. Both have to give the same row of
    // results.
    for (const KeyCase& c : kKeyCases) {
        {
            KeyWindow w;
            auto* box = new NumericBox(&w.window);
            w.Place(box);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
            CheckKey(c, box, w);
        }
        {
            KeyWindow w;
            auto* box = new QLineEdit(&w.window);
            // The code comes in by reference, and setting it to 0 drops the character. The
            // parameter hides the toolkit function of the same name.
            FilterKeys(box, [&w](int& KeyAscii) {
                w.handled.push_back(KeyAscii);
                if (!KeyPasses(KeyAscii, QStringLiteral("0123456789"))) KeyAscii = 0;
            });
            w.Place(box);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
            CheckKey(c, box, w);
            // The handler heard the typed characters and Backspace, and nothing else.
            std::vector<int> expected;
            // The handler hears a letter even though it then drops it, so x is expected here while
            // the box still shows 123. Backspace needs its own branch, as its text is not
            // printable, and Ctrl+A itself is kept out.
            if (c.key == Qt::Key_Backspace)
                expected.push_back(8);
            else if (const QString text = QString::fromLatin1(c.text);
                     !(c.modifiers & Qt::ControlModifier) && !text.isEmpty() && text.at(0).isPrint())
                expected.push_back(text.at(0).unicode());
            if (c.key == Qt::Key_Right || c.key == Qt::Key_Home || c.key == Qt::Key_End || c.key == Qt::Key_A)
                expected.push_back('7');
            EXPECT_EQ(w.handled, expected) << c.name;
        }
    }
}

TEST_F(Toolkit, FilterKeysPutsEachCharacterOfAKeyToTheHandler) {
    QLineEdit box;
    std::vector<int> handled;
    FilterKeys(&box, [&handled](int& KeyAscii) {
        handled.push_back(KeyAscii);
        if (KeyAscii == 'b') KeyAscii = 0;
    });
    Press(&box, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ac"));
    // A refused character drops the whole key, not itself alone: this press offers a and b, b is
    // refused, and a is not inserted either, or the box would show aca.
    Press(&box, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ab"));
    EXPECT_EQ(box.text(), QStringLiteral("ac"));
    EXPECT_EQ(handled, (std::vector<int>{'a', 'c', 'a', 'b'}));
}

TEST_F(Toolkit, NumericBoxClampsOrRestoresWhenLeft) {
    struct Case {
        const char* text;
        const char* shownAfter;
        double kept; // NaN: restored
    };
    const double restored = std::numeric_limits<double>::quiet_NaN();
    // The bounds count as inside, 2000 comes down to 1080 and 3 goes up to 5. Text that cannot be
    // read as a number, the empty one included, brings back HoldVal, and ClampToRange returns no
    // value.
    const Case cases[] = {
        {"120", "120", 120}, {"2000", "1080", 1080}, {"3", "5", 5},         {"1080", "1080", 1080},
        {"5", "5", 5},       {"", "96", restored},   {".", "96", restored}, {"abc", "96", restored},
    };
    for (const Case& c : cases) {
        NumericBox box;
        box.SetRange(5, 1080);
        box.HoldVal() = QStringLiteral("96");
        // setText does not go through the key filter, so even abc gets into the box.
        box.setText(QString::fromLatin1(c.text));
        const std::optional<double> kept = box.ClampToRange();
        EXPECT_EQ(box.text(), QString::fromLatin1(c.shownAfter)) << c.text;
        // NaN is unequal to itself, so the restored cases must be told by isnan and not by
        // comparing with restored.
        if (std::isnan(c.kept))
            EXPECT_FALSE(kept.has_value()) << c.text;
        else
            EXPECT_EQ(kept.value_or(-1), c.kept) << c.text;
    }
}

TEST_F(Toolkit, NumericBoxRemembersItsTextOnFocusInTheSharedHoldVal) {
    // One slot serves both boxes and holds the text of whichever got the focus last. It is
    // declared before the boxes, so it is still there when they are destroyed.
    QString holdVal;
    NumericBox tempo, speed;
    tempo.ShareHoldVal(&holdVal);
    speed.ShareHoldVal(&holdVal);
    tempo.setText(QStringLiteral("120"));
    speed.setText(QStringLiteral("100%"));
    QSignalSpy got(&tempo, &NumericBox::GotFocus);

    SendFocus(&tempo, QEvent::FocusIn, Qt::TabFocusReason);
    EXPECT_EQ(holdVal, QStringLiteral("120"));
    EXPECT_EQ(got.count(), 1);
    EXPECT_EQ(tempo.selectedText(), QStringLiteral("120"));
    SendFocus(&speed, QEvent::FocusIn, Qt::MouseFocusReason);
    EXPECT_EQ(holdVal, QStringLiteral("100%"));

    tempo.setText(QString());
    tempo.Restore();
    EXPECT_EQ(tempo.text(), QStringLiteral("100%")) << "restores whatever the form's HoldVal holds";
}

TEST_F(Toolkit, ANumericBoxClickedIntoSelectsItsWholeText) {
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* box = new NumericBox(&window);
    box->setGeometry(0, 40, 120, 24);
    box->setText(QStringLiteral("12345"));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    const QPoint at(box->fontMetrics().horizontalAdvance(QStringLiteral("123")), box->height() / 2);
    QTest::mousePress(box, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    ASSERT_TRUE(box->hasFocus());
    // The hand moves a little while the button is down, as hands do.
    QMouseEvent jitter(QEvent::MouseMove, QPointF(at + QPoint(1, 0)),
                       box->mapToGlobal(QPointF(at + QPoint(1, 0))), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    // With the left button held, a QLineEdit takes a move as a drag and selects from the place of
    // the press, which would replace the selection of the whole text.
    QApplication::sendEvent(box, &jitter);
    QTest::mouseRelease(box, Qt::LeftButton, {}, at + QPoint(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(box->selectedText(), QStringLiteral("12345"));
}

TEST_F(Toolkit, FocusLostToAMessageBoxOrMenuRaisesNoLostFocus) {
    NumericBox box;
    QSignalSpy lost(&box, &NumericBox::LostFocus);
    // The reasons for a switch of window and for a popup are left out of LostFocus, so a form that
    // checks its box on LostFocus is not set off when its own message box opens.
    SendFocus(&box, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    SendFocus(&box, QEvent::FocusOut, Qt::PopupFocusReason);
    EXPECT_EQ(lost.count(), 0);
    SendFocus(&box, QEvent::FocusOut, Qt::TabFocusReason);
    SendFocus(&box, QEvent::FocusOut, Qt::MouseFocusReason);
    EXPECT_EQ(lost.count(), 2);
}

// ---- Up-down -----------------------------------------------------------------

TEST_F(Toolkit, UpDownStepsWithinItsBounds) {
    UpDown spin;
    spin.SetRange(0, 10);
    spin.SetIncrement(3);
    QSignalSpy change(&spin, &UpDown::Change);
    QSignalSpy up(&spin, &UpDown::UpClick);

    for (int i = 0; i < 5; ++i)
        spin.UpButton()->click();
    EXPECT_EQ(spin.Value(), 10);
    EXPECT_EQ(change.count(), 4) << "0→3→6→9→10, then no change at the top";
    EXPECT_EQ(up.count(), 5) << "every click of the arrow is reported";

    spin.DownButton()->click();
    EXPECT_EQ(spin.Value(), 7);
    spin.SetValue(-5);
    EXPECT_EQ(spin.Value(), 0);
    spin.SetValue(0);
    // The four upward changes, then 10 to 7 and 7 to 0 make six. Minus 5 is clamped to 0, and
    // setting 0 again changes nothing and sends no signal.
    EXPECT_EQ(change.count(), 6);
}

TEST_F(Toolkit, UpDownWrapsWhenAsked) {
    UpDown spin(Qt::Horizontal);
    spin.SetRange(1, 3);
    spin.SetWrap(true);
    // A step past either bound goes to the other one: up from 3 gives 1, down from 1 gives 3.
    spin.SetValue(3);
    spin.StepUp();
    EXPECT_EQ(spin.Value(), 1);
    spin.StepDown();
    EXPECT_EQ(spin.Value(), 3);
}

TEST_F(Toolkit, UpDownWritesItsBoxAndStartsFromWhatTheBoxShows) {
    NumericBox box;
    UpDown spin;
    spin.SetRange(0, 99);
    spin.SetBuddy(&box);
    // Connected after SetBuddy, so the count below covers the steps and the texts set here: 1, 41,
    // 42, Auto and 41 make five.
    QSignalSpy boxChanged(&box, &QLineEdit::textChanged);

    spin.StepUp();
    EXPECT_EQ(box.text(), QStringLiteral("1"));
    box.setText(QStringLiteral("41"));
    // The step starts from the box: 41 gives 42, and not 2 from the value of the last step.
    spin.StepUp();
    EXPECT_EQ(spin.Value(), 42);
    EXPECT_EQ(box.text(), QStringLiteral("42"));
    box.setText(QStringLiteral("Auto"));
    spin.StepDown();
    EXPECT_EQ(box.text(), QStringLiteral("41")) << "an unreadable box leaves the last value to step from";
    EXPECT_EQ(boxChanged.count(), 5);
}

// ---- Sliders -----------------------------------------------------------------

TEST_F(Toolkit, NegatedSliderHoldsTheNegatedSettingWithTheLargestOnTop) {
    NegatedSlider slider;
    slider.SetSettingRange(25, 400);
    // The slider holds minus the setting, so the bounds change places: the largest setting, 400,
    // becomes the minimum, -400.
    EXPECT_EQ(slider.minimum(), -400);
    EXPECT_EQ(slider.maximum(), -25);
    slider.SetSetting(100);
    EXPECT_EQ(slider.value(), -100);
    EXPECT_EQ(slider.Setting(), 100);

    slider.setSingleStep(1);
    // One step up takes the value from -100 to -101; the appearance is inverted, so the low values
    // stand at the top.
    QTest::keyClick(&slider, Qt::Key_Up);
    EXPECT_EQ(slider.Setting(), 101) << "the up key raises the setting";
    QTest::keyClick(&slider, Qt::Key_End);
    QTest::keyClick(&slider, Qt::Key_Home);
    // Home goes to the minimum value, which is the largest setting at the top.
    EXPECT_EQ(slider.Setting(), 400);
    EXPECT_TRUE(slider.invertedAppearance());
}

TEST_F(Toolkit, RangeSliderDrawsItsBandBetweenStartAndEnd) {
    RangeSlider slider;
    slider.resize(400, 40);
    slider.setRange(0, 100);
    EXPECT_TRUE(slider.SelectionBandRect().isEmpty());
    slider.SetSelStart(20);
    slider.SetSelLength(30);
    const QRect band = slider.SelectionBandRect();
    ASSERT_FALSE(band.isEmpty());
    // The band's edges are mapped back through ValueAt: the left one gives the start, 20, the
    // right one start plus length, 50.
    EXPECT_EQ(slider.ValueAt(QPoint(band.left(), 20)), 20);
    EXPECT_EQ(slider.ValueAt(QPoint(band.right(), 20)), 50);
    slider.SetSelLength(0);
    EXPECT_TRUE(slider.SelectionBandRect().isEmpty());
}

TEST_F(Toolkit, RangeSliderDragTakesTheThumbAndReportsTheModifiers) {
    RangeSlider slider;
    slider.resize(400, 40);
    slider.setRange(0, 100);
    slider.show();
    QSignalSpy down(&slider, &RangeSlider::MouseDown);
    QSignalSpy up(&slider, &RangeSlider::MouseUp);
    QSignalSpy moved(&slider, &QSlider::valueChanged);

    int valueAtDown = -1;
    // The value has to be taken inside the signal, as the press may already have moved the thumb
    // by the time mousePress returns.
    QObject::connect(&slider, &RangeSlider::MouseDown, &slider, [&] { valueAtDown = slider.value(); });
    slider.setValue(70);
    const QPoint from(slider.width() / 4, 20);
    const QPoint to(slider.width() / 2, 20);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::ShiftModifier, from);
    EXPECT_EQ(valueAtDown, 70) << "MouseDown comes before the thumb moves";
    QTest::mouseMove(&slider, to);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::ShiftModifier, to);

    ASSERT_EQ(down.count(), 1);
    ASSERT_EQ(up.count(), 1);
    EXPECT_EQ(up.at(0).at(0).value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    EXPECT_EQ(slider.value(), slider.ValueAt(to));
    EXPECT_NEAR(slider.value(), 50, 2);
    EXPECT_GE(moved.count(), 2);
    EXPECT_FALSE(slider.isSliderDown());
}

// ---- Dial and twips ----------------------------------------------------------

TEST_F(Toolkit, DialCentreAndHubFollowItsDesignedPlace) {
    GaugeDial dial;
    dial.SetTwipsGeometry(1000, 500, 2000, 1000);
    // Worked in twips: 1000 plus half of 2000 is 2000 across, 500 plus half of 1000 is 1000 down,
    // and the hub lies 60 above that centre.
    EXPECT_EQ(dial.CenterX(), 2000);
    EXPECT_EQ(dial.CenterY(), 1000);
    EXPECT_EQ(dial.Hub(), QPoint(2000, 940));
    // The widget's own geometry is in pixels, rounded from twips: 1000 / 15 is 66.7 and gives 67,
    // 500 / 15 is 33.3 and gives 33.
    EXPECT_EQ(dial.geometry(), QRect(67, 33, 133, 67));
    dial.SetNeedleEnd(2000, 440);
    EXPECT_EQ(dial.NeedleEnd(), QPoint(2000, 440));
    EXPECT_EQ(Twips(15), 1);
    // Rounds to the nearest pixel: 22 is 1.47 pixels and gives 1, 23 is 1.53 and gives 2, and -23
    // goes to -2 in the same way.
    EXPECT_EQ(Twips(22), 1);
    EXPECT_EQ(Twips(23), 2);
    EXPECT_EQ(Twips(-23), -2);
}

// ---- Message boxes and file dialogs --------------------------------------------

TEST_F(Toolkit, MessageBoxHelpOpensTheTopicAndKeepsTheBoxOpen) {
    std::vector<int> topics;
    SetHelpHandler([&](int context) { topics.push_back(context); });
    Message m;
    m.text = QStringLiteral("Unable to run MIDI Editor.");
    m.title = QStringLiteral("MIDI Editor");
    m.icon = MsgIcon::Stop;
    m.helpContext = 89;
    MessageDialog box(m);
    box.show();
    ASSERT_NE(box.HelpButton(), nullptr);
    box.HelpButton()->click();
    EXPECT_EQ(topics, std::vector<int>{89});
    EXPECT_TRUE(box.isVisible());
    box.Button(MsgAnswer::OK)->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Answer(), MsgAnswer::OK);
    SetHelpHandler(nullptr);

    m.helpButton = false;
    MessageDialog noHelp(m);
    EXPECT_EQ(noHelp.HelpButton(), nullptr);
}

TEST_F(Toolkit, MessageBoxEscapeAnswersCancelButAYesNoBoxMustBeAnswered) {
    Message m;
    m.buttons = MsgButtons::YesNoCancel;
    MessageDialog three(m);
    three.show();
    QTest::keyClick(&three, Qt::Key_Escape);
    EXPECT_FALSE(three.isVisible());
    EXPECT_EQ(three.Answer(), MsgAnswer::Cancel);

    m.buttons = MsgButtons::YesNo;
    MessageDialog two(m);
    two.show();
    // Calls reject directly, the slot QDialog uses for Escape; without a Cancel button there is no
    // answer to give, so the box ignores it.
    two.reject();
    EXPECT_TRUE(two.isVisible());
    two.Button(MsgAnswer::No)->click();
    EXPECT_EQ(two.Answer(), MsgAnswer::No);
}

TEST_F(Toolkit, MessageBoxEnterPressesTheDefaultButtonWhichMayBeNo) {
    struct Case {
        MsgButtons buttons;
        std::optional<MsgAnswer> preset;
        MsgAnswer enter;
    };
    const Case cases[] = {
        {MsgButtons::YesNo, std::nullopt, MsgAnswer::Yes},
        {MsgButtons::YesNo, MsgAnswer::No, MsgAnswer::No},
        {MsgButtons::YesNoCancel, MsgAnswer::Cancel, MsgAnswer::Cancel},
        {MsgButtons::OKCancel, MsgAnswer::No, MsgAnswer::OK}, // a button the box lacks: the first
    };
    for (const Case& c : cases) {
        Message m;
        m.text =
            QStringLiteral("The file '/music/a.mid' already exists.  Do you want to replace existing file?");
        m.buttons = c.buttons;
        m.defaultButton = c.preset;
        EXPECT_EQ(m.DefaultAnswer(), c.enter);
        MessageDialog box(m);
        box.show();
        auto* preset = qobject_cast<QPushButton*>(box.Button(c.enter));
        ASSERT_NE(preset, nullptr);
        EXPECT_TRUE(preset->isDefault());
        // Sent to the dialog and not to a button: QDialog itself presses its default button on
        // Return.
        QTest::keyClick(&box, Qt::Key_Return);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.Answer(), c.enter);
    }
}

TEST_F(Toolkit, MessageBoxButtonsAnswerToTheirLetterAlone) {
    // The letter typed alone, shifted or with Alt; a letter no shown button
    // marks leaves the box open, and Help opens the topic and keeps it open.
    std::vector<int> topics;
    SetHelpHandler([&](int context) { topics.push_back(context); });
    struct Case {
        MsgButtons buttons;
        bool help;
        char letter;
        Qt::KeyboardModifiers modifiers;
        std::optional<MsgAnswer> answer; // nothing: the box stays open
        bool opensHelp;
    };
    // What a letter does depends on the shown set: n answers a Yes/No box but does nothing in an
    // OK/Cancel box, and h opens a topic only where Help is shown. Ctrl with a letter is no access
    // key and leaves the box open.
    const Case cases[] = {
        {MsgButtons::OK, false, 'o', Qt::NoModifier, MsgAnswer::OK, false},
        {MsgButtons::OK, false, 'c', Qt::NoModifier, std::nullopt, false},
        {MsgButtons::OK, false, 'y', Qt::NoModifier, std::nullopt, false},
        {MsgButtons::OK, true, 'h', Qt::NoModifier, std::nullopt, true},
        {MsgButtons::OK, false, 'h', Qt::NoModifier, std::nullopt, false},
        {MsgButtons::OKCancel, false, 'o', Qt::NoModifier, MsgAnswer::OK, false},
        {MsgButtons::OKCancel, false, 'c', Qt::NoModifier, MsgAnswer::Cancel, false},
        {MsgButtons::OKCancel, false, 'n', Qt::NoModifier, std::nullopt, false},
        {MsgButtons::YesNo, false, 'y', Qt::NoModifier, MsgAnswer::Yes, false},
        {MsgButtons::YesNo, false, 'n', Qt::NoModifier, MsgAnswer::No, false},
        {MsgButtons::YesNo, false, 'N', Qt::ShiftModifier, MsgAnswer::No, false},
        {MsgButtons::YesNo, false, 'n', Qt::AltModifier, MsgAnswer::No, false},
        {MsgButtons::YesNo, false, 'c', Qt::NoModifier, std::nullopt, false},
        {MsgButtons::YesNo, false, 'o', Qt::NoModifier, std::nullopt, false},
        {MsgButtons::YesNo, false, 'n', Qt::ControlModifier, std::nullopt, false},
        {MsgButtons::YesNo, true, 'h', Qt::NoModifier, std::nullopt, true},
        {MsgButtons::YesNoCancel, false, 'y', Qt::NoModifier, MsgAnswer::Yes, false},
        {MsgButtons::YesNoCancel, false, 'n', Qt::NoModifier, MsgAnswer::No, false},
        {MsgButtons::YesNoCancel, false, 'c', Qt::NoModifier, MsgAnswer::Cancel, false},
        {MsgButtons::YesNoCancel, true, 'h', Qt::NoModifier, std::nullopt, true},
        {MsgButtons::YesNoCancel, false, 'r', Qt::NoModifier, std::nullopt, false},
        {MsgButtons::RetryCancel, false, 'r', Qt::NoModifier, MsgAnswer::Retry, false},
        {MsgButtons::RetryCancel, false, 'c', Qt::NoModifier, MsgAnswer::Cancel, false},
        {MsgButtons::RetryCancel, true, 'h', Qt::NoModifier, std::nullopt, true},
        {MsgButtons::RetryCancel, false, 'y', Qt::NoModifier, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buttons " << static_cast<int>(c.buttons) << ", help " << c.help
                                        << ", letter " << c.letter << ", modifiers " << c.modifiers.toInt());
        topics.clear();
        Message m;
        m.text = QStringLiteral("Convert now?");
        m.buttons = c.buttons;
        // A context of 0 means no help topic, and the box then has no Help button for h to reach.
        m.helpContext = c.help ? 169 : 0;
        MessageDialog box(m);
        box.show();
        box.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        // The key goes where the user's key goes: to the button that has the focus.
        QWidget* focus = box.focusWidget() ? box.focusWidget() : box.Button(m.DefaultAnswer());
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, c.letter, c.modifiers);
        if (c.answer) {
            // An access key with Alt presses its button after a short show of the press.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 30000));
            EXPECT_EQ(box.Answer(), *c.answer);
            // The dialog's result code is the answer as a number, so what exec returns can be read
            // as an answer.
            EXPECT_EQ(box.result(), static_cast<int>(*c.answer));
        } else {
            EXPECT_TRUE(box.isVisible());
        }
        EXPECT_EQ(topics, c.opensHelp ? std::vector<int>{169} : std::vector<int>{});
        // Every shown button marks a letter of its own.
        std::set<QChar> letters;
        // Takes in Help as well as the answers. AccessKeyOf gives lower case, so two buttons
        // cannot differ by case alone; insert reports a second use of a letter through its bool.
        for (QAbstractButton* b : box.findChildren<QAbstractButton*>()) {
            const QChar key = AccessKeyOf(b->text());
            EXPECT_FALSE(key.isNull()) << b->text().toStdString();
            EXPECT_TRUE(letters.insert(key).second) << b->text().toStdString();
        }
    }
    SetHelpHandler(nullptr);
}

TEST_F(Toolkit, AnAccessKeyIsTheLetterAfterASingleAmpersand) {
    EXPECT_EQ(AccessKeyOf(QStringLiteral("&No")), QLatin1Char('n'));
    EXPECT_EQ(AccessKeyOf(QStringLiteral("S&yncPlay...")), QLatin1Char('y'));
    // A doubled ampersand is passed over as one literal character, and the single one after it
    // marks the r.
    EXPECT_EQ(AccessKeyOf(QStringLiteral("Rock && &Roll")), QLatin1Char('r'));
    EXPECT_TRUE(AccessKeyOf(QStringLiteral("Rock && Roll")).isNull());
    EXPECT_TRUE(AccessKeyOf(QStringLiteral("Help")).isNull());
    EXPECT_TRUE(AccessKeyOf(QStringLiteral("Help&")).isNull());
}

TEST_F(Toolkit, ScriptedMessagesAnswerAnUnscriptedBoxWithItsDefaultButton) {
    // While this object lives it takes the place of the message service, so the MsgBox calls below
    // are answered from its script.
    ScriptedMessages messages;
    Message question;
    question.buttons = MsgButtons::YesNo;
    question.defaultButton = MsgAnswer::No;
    EXPECT_EQ(MsgBox(question), MsgAnswer::No) << "as if the user pressed Enter";
    messages.Answer(MsgAnswer::Yes);
    EXPECT_EQ(MsgBox(question), MsgAnswer::Yes);
    ASSERT_EQ(messages.Shown().size(), 2u);
    EXPECT_EQ(messages.Shown()[0].defaultButton, std::optional<MsgAnswer>(MsgAnswer::No));
}

TEST_F(Toolkit, FileDialogOpensWideEnoughForItsColumns) {
    QFileDialog dialog(nullptr, QStringLiteral("Open Project"), QDir::tempPath());
    // The columns are looked up in Qt's own dialog; a native one has no treeView child to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    FileDialogRequest request;
    request.filter = QStringLiteral("Projects (*.npr)|*.npr|All Files (*.*)|*.*");
    PrepareFileDialog(dialog, request);
    dialog.show();
    QCoreApplication::processEvents();
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    QHeaderView* header = details->header();
    ASSERT_GE(header->count(), 4);

    const QFontMetrics metrics(details->font());
    const QString date =
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    EXPECT_GT(header->sectionSize(3), metrics.horizontalAdvance(date)) << "the date column shows whole dates";
    int columns = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) continue;
        EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i))
            << "column " << i << " shows its heading";
        columns += header->sectionSize(i);
    }
    EXPECT_GE(header->sectionSize(0), metrics.averageCharWidth() * 30) << "room for long file names";
    // The visible columns must fit the view together: room for thirty characters in the name
    // column must not push the date out to the right.
    EXPECT_LE(columns, details->viewport()->width()) << "no column is pushed out of sight";
    EXPECT_LE(dialog.width(), dialog.screen()->availableGeometry().width());
}

TEST_F(Toolkit, ABoxOpensOverTheWindowOnScreen) {
    QWidget shown;
    auto* control = new QLineEdit(&shown);
    shown.show();
    shown.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    EXPECT_EQ(WindowOnScreen(control), &shown) << "its owner while it is on screen";

    // A hidden window driven by the one on screen, as the project editor under the wizard.
    QDialog hidden(&shown);
    auto* hiddenControl = new QLineEdit(&hidden);
    // The dialog has not been shown, so its controls and the dialog itself fall back to the window
    // that is active.
    EXPECT_EQ(WindowOnScreen(hiddenControl), &shown);
    EXPECT_EQ(WindowOnScreen(&hidden), &shown);
    EXPECT_EQ(WindowOnScreen(nullptr), &shown) << "the active window";

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The hidden dialog's parent is still visible, yet the active window is taken before it.
    EXPECT_EQ(WindowOnScreen(hiddenControl), &other) << "the window the user is looking at";
    EXPECT_EQ(WindowOnScreen(control), &shown) << "a window on screen keeps its own boxes";
}

namespace {
// How far the centre of a window stands from a point, in pixels along each axis.
int OffCentre(const QWidget& window, const QPoint& centre) {
    const QPoint off = window.frameGeometry().center() - centre;
    // The larger of the two distances counts, so an offset of 3 across and 4 down gives 4.
    return std::max(std::abs(off.x()), std::abs(off.y()));
}
} // namespace

TEST_F(Toolkit, ABoxWhoseOwnerIsNotOnScreenYetOpensWhereTheUserLooks) {
    Message m;
    m.text = QStringLiteral("Analyzing MP3 file... Please Wait");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // Nothing on screen yet: the middle of the screen, not the owner's unset place.
        QWidget owner;
        // This puts the hidden owner's centre near the top left corner, so a box centred on it
        // would miss the middle of the screen by far.
        owner.setGeometry(0, 0, 200, 120);
        MessageDialog box(m, &owner);
        box.show();
        EXPECT_LE(OffCentre(box, screen.center()), 4)
            << "at " << box.frameGeometry().x() << "," << box.frameGeometry().y();
        EXPECT_TRUE(screen.contains(box.frameGeometry()));
    }
    {
        // A form loading hidden under the window the user sees: over that window.
        QWidget seen;
        seen.setGeometry(screen.x() + 30, screen.y() + 40, 420, 300);
        seen.show();
        seen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&seen));
        QDialog loading(&seen);
        loading.setGeometry(0, 0, 500, 400);
        MessageDialog box(m, &loading);
        box.show();
        EXPECT_LE(OffCentre(box, seen.frameGeometry().center()), 4);

        // Set to open centred on the screen: there, wherever its owner stands.
        QDialog decoder(&seen);
        decoder.resize(300, 120);
        const std::optional<QPoint> atCentre = PlacementOf(decoder, &seen, WindowPlace::CentreOfScreen);
        ASSERT_TRUE(atCentre.has_value());
        const QPoint off = QRect(*atCentre, decoder.size()).center() - screen.center();
        EXPECT_LE(std::max(std::abs(off.x()), std::abs(off.y())), 4);

        // An owner on screen: Qt's own placement over it holds.
        QDialog asked(&seen);
        EXPECT_EQ(PlacementOf(asked, &seen, WindowPlace::OverOwner), std::nullopt);
    }
}

TEST_F(Toolkit, AWindowCentredOverAnotherStaysWithinTheScreen) {
    const QRect screen(0, 0, 1280, 1024);
    // Left is 100 + (600 - 200) / 2 = 300 and top is 100 + (400 - 100) / 2 = 250.
    EXPECT_EQ(CentredOn(QRect(100, 100, 600, 400), QSize(200, 100), screen), QPoint(300, 250));
    EXPECT_EQ(CentredOn(screen, QSize(300, 200), screen), QPoint(490, 412));
    // Centring alone would give -400, -200, so both are moved to the edge at 0.
    EXPECT_EQ(CentredOn(QRect(-500, -300, 400, 300), QSize(200, 100), screen), QPoint(0, 0));
    // Centring gives 1300, 1100; the box must end inside the screen, so left is 1280 - 200 = 1080
    // and top is 1024 - 100 = 924.
    EXPECT_EQ(CentredOn(QRect(1200, 1000, 400, 300), QSize(200, 100), screen), QPoint(1080, 924));
}

TEST_F(Toolkit, AFileDialogOpensInTheNearestFolderThatExists) {
    QTemporaryDir home;
    const QByteArray keptHome = qgetenv("HOME");
    const QByteArray keptMusic = qgetenv("XDG_MUSIC_DIR");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Without this, a music folder set for the real user could be found instead of the one in the
    // temporary home.
    qunsetenv("XDG_MUSIC_DIR");
    const QString root = home.path() + QLatin1Char('/');
    QDir(root).mkpath(QStringLiteral("songs/live"));
    // Each result ends in a slash, whether the request did or not. From songs/gone/deeper the
    // search climbs two levels to songs. Where no folder of the path exists below the file
    // system's root, the home folder is used, and so it is for an empty request.
    const struct {
        QString asked;
        QString opened;
    } cases[] = {
        {root + QStringLiteral("songs/live/"), root + QStringLiteral("songs/live/")},
        {root + QStringLiteral("songs/live"), root + QStringLiteral("songs/live/")},
        {root + QStringLiteral("songs/gone/deeper/"), root + QStringLiteral("songs/")},
        {root + QStringLiteral("Music/"), root},
        {QStringLiteral("/nw-no-such-folder/Music/"), root},
        {QString(), root},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExistingFolder(c.asked), c.opened) << c.asked.toStdString();
    // Made after the loop, as the cases above expect the home folder while no Music folder exists
    // yet.
    QDir(root).mkpath(QStringLiteral("Music"));
    EXPECT_EQ(ExistingFolder(QStringLiteral("/nw-no-such-folder/Music/")), root + QStringLiteral("Music/"))
        << "the music folder before the home folder";
    qputenv("HOME", keptHome);
    if (!keptMusic.isEmpty()) qputenv("XDG_MUSIC_DIR", keptMusic);
}

TEST_F(Toolkit, FileFiltersBecomeQtFilters) {
    // Each extension gets an upper case twin, since names on a case-sensitive file system may end
    // in .NPR. The *.* pattern becomes a single star, because in Qt's filters *.* would need a dot
    // in the name.
    EXPECT_EQ(QtFileFilter(QStringLiteral("Projects (*.npr)|*.npr|All Files (*.*)|*.*")),
              QStringLiteral("Projects (*.npr *.NPR);;All Files (*)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("Audio (*.wav;*.mp3)|*.wav;*.mp3")),
              QStringLiteral("Audio (*.wav *.WAV *.mp3 *.MP3)"));
}

TEST_F(Toolkit, ScriptedServicesAnswerInOrderAndStandInWhileTheyLive) {
    MessageService* real = &Messages();
    {
        ScriptedMessages messages;
        ScriptedFileDialogs files;
        // One answer is queued for two questions: a takes No, and b finds the queue empty and gets
        // its default button, Yes.
        messages.Answer(MsgAnswer::No);
        files.Choose(QStringLiteral("/tmp/x.npr"));
        EXPECT_EQ(MsgBox(QStringLiteral("a"), MsgIcon::Question, MsgButtons::YesNo, QStringLiteral("t")),
                  MsgAnswer::No);
        EXPECT_EQ(
            MsgBox(QStringLiteral("b"), MsgIcon::Question, MsgButtons::YesNoCancel, QStringLiteral("t")),
            MsgAnswer::Yes);
        EXPECT_EQ(FileDialogs().Open({}, nullptr), std::optional<QString>(QStringLiteral("/tmp/x.npr")));
        // The single choice went to Open, so Save gets none, as when the user cancels.
        EXPECT_EQ(FileDialogs().Save({}, nullptr), std::nullopt);
        ASSERT_EQ(messages.Shown().size(), 2u);
        EXPECT_EQ(messages.Shown()[1].text, QStringLiteral("b"));
        ASSERT_EQ(files.Asks().size(), 2u);
        EXPECT_TRUE(files.Asks()[1].save);
    }
    EXPECT_EQ(&Messages(), real);
}
