/*
 * Checks the rules of the number boxes and the list of controllers. A rule is looked up by the
 * box's name; it says which keys the box accepts and, through LeaveText, what it shows once left.
 * The controller list is tested both ways, from controller number to position and back.
 */
#include "core/numeric_entry.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace project_editor;

namespace {

class CLocale : public ::testing::Test {
  protected:
    // Fixes the decimal point as "." whatever the machine's language settings.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

const NumericEntryRule& Rule(const char* box) {
    const NumericEntryRule* rule = NumericEntryRuleFor(box);
    EXPECT_NE(rule, nullptr) << box;
    return *rule;
}

} // namespace

TEST_F(CLocale, LeavingABoxClampsItsNumberOrRestoresTheRememberedText) {
    // "held" stands for the remembered text. A number in range keeps its typed form, so "120%"
    // stays, while a clamped one is written anew without the sign: "500%" gives "400". Speed
    // differs from the other boxes on text without a number: "abc" gives its lower limit 25, not
    // the remembered text.
    const struct {
        const char* box;
        const char* text;
        const char* shown;
    } cases[] = {
        {"txtTempo", "2000", "1080"},       {"txtTempo", "1", "5"},
        {"txtTempo", "", "held"},           {"txtTempo", ".", "held"},
        {"txtTempo", "97", "97"},           {"txtSpeed", "500%", "400"},
        {"txtSpeed", "abc", "25"},          {"txtSpeed", "120%", "120%"},
        {"txtTimeNum", "Auto", "held"},     {"txtTimeNum", "0", "1"},
        {"txtTimeNum", "150", "99"},        {"txtPitchMode", "200", "128"},
        {"txtPitchMode", "0", "1"},         {"txtReferencePitch", "75", "50"},
        {"txtReferencePitch", "-", "held"}, {"txtReferencePitch", "-60", "-50"},
        {"txtOctaves", "-11", "-10"},       {"txtHalfSteps", "12", "11"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeaveText(Rule(c.box), QString::fromLatin1(c.text), QStringLiteral("held")),
                  QString::fromLatin1(c.shown))
            << c.box << " " << c.text;
}

TEST_F(CLocale, EachBoxAcceptsItsOwnKeys) {
    EXPECT_EQ(Rule("txtTempo").allowedKeys, QStringLiteral("0123456789.,"));
    EXPECT_EQ(Rule("txtSpeed").allowedKeys, QStringLiteral("0123456789.%"));
    EXPECT_EQ(Rule("txtTimeNum").allowedKeys, QStringLiteral("0123456789"));
    EXPECT_EQ(Rule("txtReferencePitch").allowedKeys, QStringLiteral("0123456789-+"));
    EXPECT_EQ(Rule("txtOctaves").allowedKeys, QStringLiteral("0123456789-"));
    EXPECT_EQ(NumericEntryRuleFor("txtChannel"), nullptr);
}

TEST_F(CLocale, SpeedShowsItsNumberWithAPercentSign) {
    EXPECT_EQ(SpeedText(100), QStringLiteral("100%"));
    EXPECT_EQ(SpeedText(97.5), QStringLiteral("97.5%"));
}

TEST(ControllerLists, SelectByLeadingNumberWithDisabledForOthers) {
    // Entry 0 is the disabled state, so real controllers take positions 1 to 21.
    ASSERT_EQ(ControllerListTexts.size(), 22u);
    EXPECT_EQ(ControllerListTexts[2], QStringLiteral(" 2 - Breath controller*"));
    const struct {
        Long controller;
        int position;
    } cases[] = {{11, 8}, {7, 5}, {0, 0}, {12, 0}, {74, 12}, {95, 21}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ControllerListPosition(c.controller), c.position) << c.controller;
        // Controllers 0, 12 and -1 all share position 0, so only other positions can lead back to
        // their number.
        if (c.position) {
            EXPECT_EQ(ControllerForPosition(c.position), c.controller);
        }
    }
    EXPECT_EQ(ControllerForPosition(0), 0);
    // 22 is one past the last position.
    EXPECT_EQ(ControllerForPosition(22), 0);
    EXPECT_EQ(ControllerForPosition(-1), 0);
}
