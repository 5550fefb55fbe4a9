/*
 * Works out what the project editor shows: which controls are visible, the texts of the timing
 * resolution and chord resolution lists, and which entry is selected. The functions keep no state
 * and touch no widgets; results depend on the arguments and the constant tables here. A resolution
 * is the base-2 logarithm of the notes per whole note, negative for automatic.
 * ResolutionListTexts, ResolutionPosition and ResolutionForPosition share one order of 17
 * positions, so a change to one must be matched in the others.
 */
#include "core/control_visibility.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace project_editor {

namespace {

// A flag hides the control when its setting is 0. The flags add up: one that applies is enough,
// and a control with none set is always shown.
struct VisibilityRule {
    const char* control;
    bool hiddenForBasic;
    bool hiddenWithoutPlayback;
    bool hiddenWithoutNotation;
};

constexpr VisibilityRule kRules[] = {
    {"fraTimeRange", true, false, false},
    {"fraStereo", true, false, false},
    {"lblReferencePitch", true, false, false},
    {"txtReferencePitch", true, false, false},
    {"spnReferencePitch", true, false, false},
    {"fraNoteRange", false, false, false},
    {"fraTranspose", true, false, false},
    {"chkPitchBend", false, true, false},
    {"lblCCBright", true, false, false},
    {"cboCCBright", true, false, false},
    {"lblMiddleC", false, false, true},
    {"fraKey", false, false, true},
    {"chkTrackTempo", true, true, false},
    {"fraSpeed", true, false, false},
    {"spnSpeed", true, false, false},
    {"lblSpeedSlower", true, false, false},
    {"lblSpeedFaster", true, false, false},
    {"lblChordRes", true, false, false},
    {"cboChordRes", true, false, false},
    {"fraMeter", false, false, true},
    {"fraDetect", true, true, false},
    {"lblCCVolume", true, false, false},
    {"cboCCVolume", true, false, false},
    {"fraThreshold", true, false, false},
    {"chkAGC", true, false, false},
    {"sldGain", true, true, false},
    {"lblVolume", true, true, false},
    {"lblBoost", true, true, false},
    {"lblNoChange", true, true, false},
    {"lblCut", true, true, false},
    {"cmdGainZero", true, true, false},
};

// The order is fixed by position: entry k here is list position k + 1, plain values at odd
// positions and their triplets at even ones. kBritish must keep the same order.
const std::array<const char*, 16> kAmerican = {"Whole",
                                               "Whole triplets",
                                               "Half",
                                               "Half triplets",
                                               "Quarter",
                                               "Quarter triplets",
                                               "Eighth",
                                               "Eighth triplets",
                                               "Sixteenth",
                                               "Sixteenth triplets",
                                               "Thirty-second",
                                               "Thirty-second triplets",
                                               "Sixty-fourth",
                                               "Sixty-fourth triplets",
                                               "Hundred twenty-eighth",
                                               "Hundred twenty-eighth triplets"};

const std::array<const char*, 16> kBritish = {"Semibreve",
                                              "Semibreve triplets",
                                              "Minim",
                                              "Minim triplets",
                                              "Crotchet",
                                              "Crotchet triplets",
                                              "Quaver",
                                              "Quaver triplets",
                                              "Semiquaver",
                                              "Semiquaver triplets",
                                              "Demisemiquaver",
                                              "Demisemiquaver triplets",
                                              "Hemidemisemiquaver",
                                              "Hemidemisemiquaver triplets",
                                              "Quasihemidemisemiquaver",
                                              "Quasihemidemisemiquaver triplets"};

// A positive number with one leading blank, no 0 before the point of a number
// below 1, "." as point and no trailing zeros.
QString NotesPerBeatText(double value, int significantDigits) {
    // Only a leading "0." loses its zero: 0.25 becomes " .25", while 10.5 keeps its digits.
    QString text = QString::number(value, 'g', significantDigits);
    if (text.startsWith(QLatin1String("0."))) text.remove(0, 1);
    return QLatin1Char(' ') + text;
}

// log2(3) - 1.5: the triplet positions lie this far above the half steps.
constexpr double kTriplet = 0.084962500721156;

} // namespace

std::map<QString, bool> HideControls(Long UserLevel, Long UsagePlayback, Long UsageNotate) {
    std::map<QString, bool> visible;
    for (const VisibilityRule& rule : kRules) {
        bool shown = true;
        if (UserLevel == 0 && rule.hiddenForBasic) shown = false;
        if (UsagePlayback == 0 && rule.hiddenWithoutPlayback) shown = false;
        if (UsageNotate == 0 && rule.hiddenWithoutNotation) shown = false;
        visible[QString::fromLatin1(rule.control)] = shown;
    }
    // The one control that works the other way round: it shows only at the basic level.
    visible[QStringLiteral("lblBlank")] = UserLevel == 0;
    return visible;
}

QStringList ResolutionListTexts(Long UsageNotate, Long BritishNames, double beatValue) {
    QStringList texts{QStringLiteral("Auto Detect")};
    if (UsageNotate != 0) {
        for (const char* name : BritishNames != 0 ? kBritish : kAmerican)
            texts.append(QString::fromLatin1(name));
        return texts;
    }
    // Without a usable beat value a quarter note counts as the beat, which also avoids dividing by
    // zero.
    const double b = beatValue > 0 ? beatValue : 4;
    for (int i = 0; i <= 7; ++i) {
        // 2^i notes to the whole note, divided by the beats in it. With b = 4, i = 0 gives " .25"
        // and its triplet " .375"; i = 2 gives " 1" and " 1.5".
        const Single x = static_cast<Single>(std::ldexp(1.0, i) / b);
        texts.append(NotesPerBeatText(x, 7));
        // The triplet is computed from the rounded Single and printed with 15 digits, so its
        // rounding shows: b = 3, i = 0 gives " .3333333" and then " .500000014901161".
        texts.append(NotesPerBeatText(1.5 * double(x), 15));
    }
    return texts;
}

QString ResolutionLabel(Long UsageNotate) {
    return UsageNotate != 0 ? QStringLiteral("Timing Resolution:") : QStringLiteral("Notes Per Beat:");
}

int ResolutionPosition(Single Resolution) {
    // NaN is caught here because converting it to int below would be undefined.
    if (Resolution < 0 || std::isnan(Resolution)) return 0;
    // Each half step is one position: 1.0 (half notes) gives 3, and 1.585 (half triplets) gives
    // floor(3.17) + 1 = 4.
    const double position = std::floor(2.0 * Resolution) + 1;
    return position > 16 ? 16 : static_cast<int>(position);
}

Single ResolutionForPosition(int position) {
    if (position <= 0) return -1;
    const double half = (position - 1) / 2.0;
    // Even positions are triplets: 4 gives 1.5 + 0.085 = 1.585, which is log2(3).
    // ResolutionPosition turns it back into 4.
    return static_cast<Single>(position % 2 == 0 ? half + kTriplet : half);
}

ChordResList LoadChordRes(Long beatsPerMeasure) {
    // Starts on "1", which stays selected when no divisor matches the target below, as for 1 or 2
    // beats.
    ChordResList list{{QStringLiteral("Auto"), QStringLiteral("1")}, 1};
    // Widened to 64 bits to give i * i and 2 * n room for large counts.
    const std::int64_t n = beatsPerMeasure;
    if (n <= 0) {
        list.selected = 0;
        return list;
    }
    // The divisors of n from 2 up, found in pairs below its square root, so
    // that any count of beats costs at most some ten thousand steps.
    std::vector<std::int64_t> low, high;
    for (std::int64_t i = 1; i * i <= n; ++i) {
        if (n % i != 0) continue;
        low.push_back(i);
        // A square root is its own partner and must not be listed twice: 4 gives low 1, 2 and high
        // 4.
        if (i != n / i) high.push_back(n / i);
    }
    // Drops the 1, which the list already holds; it is always found, since n is at least 1. The
    // high partners were found in falling order, so they are appended reversed to keep the list
    // rising.
    std::vector<std::int64_t> divisors(low.begin() + 1, low.end());
    divisors.insert(divisors.end(), high.rbegin(), high.rend());
    // Half the measure for an even count, the whole measure for an odd one. For 6 the target is 3,
    // and the list Auto, 1, 2, 3, 6 selects index 3.
    const std::int64_t target = n % 2 == 0 ? n / 2 : n;
    for (const std::int64_t i : divisors) {
        list.items.append(QString::number(i));
        if (i == target) list.selected = static_cast<int>(list.items.size()) - 1;
    }
    // Multiples of the measure follow up to 24: 6 adds 12, 18 and 24, while counts above 12 add
    // none.
    for (std::int64_t multiple = 2 * n; multiple <= 24; multiple += n)
        list.items.append(QString::number(multiple));
    return list;
}

} // namespace project_editor
