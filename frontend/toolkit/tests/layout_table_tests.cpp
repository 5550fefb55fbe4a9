// Windows built from layout tables: every row becomes a named control of its
// kind, in its container, at its place.
#include "toolkit/fakes.h"
#include "toolkit/layout_table.h"
#include "toolkit/numeric_box.h"
#include "toolkit/option_group.h"
#include "toolkit/tab_control.h"
#include "toolkit/time_box.h"
#include "toolkit/transport_bar.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace nw;

namespace {

// Feeds tables of ControlRow to FormLayout and checks the widgets that come out. The kEditor table
// serves two tests: one asks for single controls by name and checks their parent, place and text,
// the other takes an option array and hands it to an OptionGroup. The last test gives FormLayout
// small broken tables and expects std::invalid_argument. A row names its container by an earlier
// row's name, with an index in brackets for a tab page, so the order of rows matters.
class LayoutTable : public ::testing::Test {
  protected:
    void SetUp() override { TestApplication(); }
};

using K = ControlKind;

// A cut-down project editor: a tab control, a frame with an option array on
// its first page, time and numeric boxes, a list and the dialog's buttons.
const ControlRow kEditor[] = {
    {K::TabControl, "tabProperties", "&Audio|&Pitch|&Timing", 120, 120, 7000, 5000},
    {K::Frame, "fraStereo", "Stereo", 120, 2400, 3000, 1335, "tabProperties(0)"},
    {K::Option, "optStereo(0)", "&Mix", 120, 240, 1400, 255, "fraStereo"},
    {K::Option, "optStereo(1)", "&Split", 120, 540, 1400, 255, "fraStereo"},
    {K::Option, "optStereo(3)", "&Right", 1560, 540, 1400, 255, "fraStereo"},
    {K::TimeBox, "txtStartPoint", "00:00:00", 720, 600, 1000, 285, "tabProperties(0)"},
    {K::NumericBox, "txtTempo", "120", 120, 240, 735, 285, "tabProperties(2)"},
    {K::UpDown, "spnTempo", "", 855, 240, 255, 285, "tabProperties(2)"},
    {K::NegatedSlider, "sldGain", "", 3000, 240, 400, 2000, "tabProperties(2)"},
    {K::ComboBox, "cboRes", "1/4|1/8|1/16", 120, 900, 1500, 315, "tabProperties(2)"},
    {K::Label, "lblRes", "Timing &Resolution:", 120, 660, 1500, 255, "tabProperties(2)"},
    {K::ComboBox, "cboChordRes", "1|2|4", 1800, 900, 1500, 315, "tabProperties(2)"},
    {K::TransportBar, "MMControl", "", 120, 1500, 2400, 375, "tabProperties(2)"},
    {K::Label, "lblTitle", "Rock && Roll", 120, 2000, 1500, 255, "tabProperties(2)"},
    {K::Button, "cmdHelp", "&Help", 120, 5280, 1095, 375},
    {K::Button, "cmdOK", "&OK", 3600, 5280, 1095, 375},
};

} // namespace

TEST_F(LayoutTable, BuildsEveryRowAsANamedControlInItsContainerAtItsPlace) {
    QDialog form;
    const FormLayout layout(&form, kEditor);
    EXPECT_EQ(layout.Count(), 16);

    auto* tabs = layout.Get<TabControl>(QStringLiteral("tabProperties"));
    // The caption text is split at the bars, which gives pages 0 to 2; the checks below use pages
    // 0 and 2, so a wrong count stops the test here.
    ASSERT_EQ(tabs->Tabs(), 3);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("&Pitch"));
    EXPECT_EQ(tabs->parentWidget(), &form);
    // Rows are measured in twips, 15 to a pixel: left and top 120 come to 8 pixels.
    EXPECT_EQ(tabs->geometry(), TwipsRect(120, 120, 7000, 5000));

    auto* stereo = layout.Get<QGroupBox>(QStringLiteral("fraStereo"));
    EXPECT_EQ(stereo->title(), QStringLiteral("Stereo"));
    EXPECT_EQ(stereo->parentWidget(), tabs->Page(0));
    auto* tempo = layout.Get<NumericBox>(QStringLiteral("txtTempo"));
    EXPECT_EQ(tempo->parentWidget(), tabs->Page(2));
    EXPECT_EQ(tempo->text(), QStringLiteral("120"));
    EXPECT_EQ(tempo->objectName(), QStringLiteral("txtTempo"));
    EXPECT_EQ(layout.Get<TimeBox>(QStringLiteral("txtStartPoint"))->Text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(layout.Get<UpDown>(QStringLiteral("spnTempo"))->UpButton()->parentWidget()->objectName(),
              QStringLiteral("spnTempo"));
    // Asking for the base class QSlider works for a NegatedSlider row, and the row is 400 wide by
    // 2000 high.
    EXPECT_EQ(layout.Get<QSlider>(QStringLiteral("sldGain"))->orientation(), Qt::Vertical);
    EXPECT_EQ(layout.Get<QComboBox>(QStringLiteral("cboRes"))->count(), 3);
    EXPECT_EQ(layout.Get<QComboBox>(QStringLiteral("cboRes"))->itemText(2), QStringLiteral("1/16"));
    auto* resolution = layout.Get<QLabel>(QStringLiteral("lblRes"));
    EXPECT_EQ(resolution->text(), QStringLiteral("Timing &Resolution:"));
    // The next control in row order decides, not the nearest one: cboRes stands right below the
    // label on the page, but its row comes before the label's.
    EXPECT_EQ(resolution->buddy(), layout.Find(QStringLiteral("cboChordRes")))
        << "its access key reaches the next control";
    // The doubled ampersand is a literal one, so the label takes no buddy although another
    // control's row follows.
    EXPECT_EQ(layout.Get<QLabel>(QStringLiteral("lblTitle"))->buddy(), nullptr)
        << "a caption without access key";
    EXPECT_NE(layout.Get<TransportBar>(QStringLiteral("MMControl")), nullptr);

    auto* ok = layout.Get<QPushButton>(QStringLiteral("cmdOK"));
    EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
    // Push buttons inside a QDialog are auto-default unless told otherwise, so the layout has to
    // switch this off.
    EXPECT_FALSE(ok->autoDefault()) << "no button presses on Enter unless the window makes it the default";
    EXPECT_EQ(ok->geometry(), TwipsRect(3600, 5280, 1095, 375));

    // A missing name gives null from Find but an exception from Get, so Find is the one to use
    // where absence is allowed.
    EXPECT_EQ(layout.Find(QStringLiteral("cmdCancel")), nullptr);
    EXPECT_THROW(layout.Get<QPushButton>(QStringLiteral("cmdCancel")), std::invalid_argument);
    EXPECT_THROW(layout.Get<QPushButton>(QStringLiteral("txtTempo")), std::invalid_argument) << "wrong kind";
}

TEST_F(LayoutTable, ControlArraysKeepTheirIndicesAndFeedOptionGroups) {
    QDialog form;
    const FormLayout layout(&form, kEditor);
    const ControlArray<QRadioButton> options = layout.Array<QRadioButton>(QStringLiteral("optStereo"));
    // The count is the highest index plus one: 0, 1 and 3 give 4, with a gap at 2.
    ASSERT_EQ(options.Count(), 4);
    EXPECT_EQ(options.At(2), nullptr) << "an index the table leaves out";
    EXPECT_EQ(options[3]->text(), QStringLiteral("&Right"));
    // Elements share the array's name as object name; the nwIndex property tells them apart.
    EXPECT_EQ(options[3]->objectName(), QStringLiteral("optStereo"));
    EXPECT_EQ(options[3]->property("nwIndex").toInt(), 3);
    EXPECT_EQ(layout.Find(QStringLiteral("optStereo"), 1), options[1]);
    EXPECT_EQ(layout.Find(QStringLiteral("optStereo")), nullptr) << "the array's name alone is no control";

    OptionGroup group;
    // Gaps are skipped but the numbers are kept, so the group reports the table's index 3 and not
    // a position.
    for (int i = 0; i < options.Count(); ++i)
        if (options.At(i)) group.Set(i, options.At(i));
    std::vector<int> clicks;
    QObject::connect(&group, &OptionGroup::Click, [&](int index) { clicks.push_back(index); });
    options[3]->click();
    // Setting the value in code raises Click as well, and choosing option 0 clears option 3.
    group.SetValue(0);
    EXPECT_EQ(clicks, (std::vector<int>{3, 0}));
    EXPECT_FALSE(options[3]->isChecked());
}

TEST_F(LayoutTable, MalformedTablesAreRefused) {
    struct Case {
        const char* what;
        std::vector<ControlRow> rows;
    };
    // Each case breaks one rule. A container has to be built before the controls in it, so
    // fraLater is refused for the button ahead of it, and a tab control with the one caption &One
    // has page 0 but no page 1.
    const Case cases[] = {
        {"a name used twice",
         {{K::Button, "cmdOK", "&OK", 0, 0, 100, 100}, {K::Button, "cmdOK", "&OK", 0, 0, 100, 100}}},
        {"an array element used twice",
         {{K::Option, "opt(1)", "", 0, 0, 100, 100}, {K::Option, "opt(1)", "", 0, 0, 100, 100}}},
        {"a name both single and an array",
         {{K::Option, "opt", "", 0, 0, 100, 100}, {K::Option, "opt(0)", "", 0, 0, 100, 100}}},
        {"a container built after its control",
         {{K::Button, "cmdGo", "", 0, 0, 100, 100, "fraLater"}, {K::Frame, "fraLater", "", 0, 0, 100, 100}}},
        {"a tab page the control lacks",
         {{K::TabControl, "tabs", "&One", 0, 0, 100, 100},
          {K::Button, "cmdGo", "", 0, 0, 100, 100, "tabs(1)"}}},
        {"a name that is no name", {{K::Button, "cmd OK", "", 0, 0, 100, 100}}},
        {"a negative index", {{K::Button, "cmd(-1)", "", 0, 0, 100, 100}}},
    };
    for (const Case& c : cases) {
        QWidget form;
        EXPECT_THROW(FormLayout(&form, c.rows), std::invalid_argument) << c.what;
    }
}
