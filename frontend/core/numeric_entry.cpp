/*
 * Keeps the rules of the numeric boxes as a table and applies them. A form finds its rule by the
 * control's name; on leaving a box, LeaveText reads the text through ReadEntry and chooses between
 * the text, a limit and the remembered value. The controller lists are also driven by their table:
 * the number that starts an entry is the only link between a list position and a controller, in
 * both directions.
 */
#include "core/numeric_entry.h"

#include "core/procedures.h"

#include <QLocale>
#include <cmath>
#include <cstring>

namespace project_editor {

std::optional<double> ReadLocaleNumber(const QString& text) {
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    // The conversion must use up the whole text, so "50%" is no number here. The finite test keeps
    // infinity and NaN from passing as an entry.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The speed box needs the Leading reading because SpeedText puts "%" after its number, which the
// Locale reading would refuse.
const std::array<NumericEntryRule, 7> NumericEntryRules = {{
    {"txtTempo", QStringLiteral("0123456789.,"), NumberReading::Locale, 5, 1080},
    {"txtSpeed", QStringLiteral("0123456789.%"), NumberReading::Leading, 25, 400},
    {"txtTimeNum", QStringLiteral("0123456789"), NumberReading::Locale, 1, 99, 4},
    {"txtPitchMode", QStringLiteral("0123456789"), NumberReading::Locale, 1, 128, 3},
    {"txtReferencePitch", QStringLiteral("0123456789-+"), NumberReading::Locale, -50, 50, 3},
    {"txtOctaves", QStringLiteral("0123456789-"), NumberReading::Locale, -10, 10, 3},
    {"txtHalfSteps", QStringLiteral("0123456789-"), NumberReading::Locale, -11, 11, 3},
}};

const NumericEntryRule* NumericEntryRuleFor(const char* box) {
    for (const NumericEntryRule& rule : NumericEntryRules)
        if (std::strcmp(rule.box, box) == 0) return &rule;
    return nullptr;
}

std::optional<double> ReadEntry(const NumericEntryRule& rule, const QString& text) {
    if (rule.reading == NumberReading::Leading) return Global::Val(text);
    return ReadLocaleNumber(text);
}

QString LeaveText(const NumericEntryRule& rule, const QString& text, const QString& HoldVal) {
    const std::optional<double> number = ReadEntry(rule, text);
    if (!number) return HoldVal;
    // For the tempo box "2000" becomes "1080" and "3" becomes "5". A number exactly on a limit
    // keeps its text as typed.
    if (*number > rule.high) return QString::number(rule.high);
    if (*number < rule.low) return QString::number(rule.low);
    return text;
}

QString SpeedText(double percent) {
    return QLocale().toString(percent, 'g', 15) + QLatin1Char('%');
}

// These texts are data as well as captions: ControllerForPosition parses them, so a changed
// leading number changes the controller. Positions and controllers differ, as position 3 is
// controller 4.
const std::array<QString, 22> ControllerListTexts = {
    QStringLiteral("Disabled"),
    QStringLiteral(" 1 - Modulation"),
    QStringLiteral(" 2 - Breath controller*"),
    QStringLiteral(" 4 - Foot pedal*"),
    QStringLiteral(" 5 - Portamento time*"),
    QStringLiteral(" 7 - Volume"),
    QStringLiteral(" 8 - Balance*"),
    QStringLiteral("10 - Pan position"),
    QStringLiteral("11 - Expression"),
    QStringLiteral("71 - Timbre*"),
    QStringLiteral("72 - Release Time*"),
    QStringLiteral("73 - Attack Time*"),
    QStringLiteral("74 - Brightness*"),
    QStringLiteral("75 - Decay Time*"),
    QStringLiteral("76 - Vibrato Rate*"),
    QStringLiteral("77 - Vibrato Depth*"),
    QStringLiteral("78 - Vibrato Delay*"),
    QStringLiteral("91 - Effects depth"),
    QStringLiteral("92 - Tremolo depth"),
    QStringLiteral("93 - Chorus depth"),
    QStringLiteral("94 - Celeste depth"),
    QStringLiteral("95 - Phase depth"),
};

int ControllerListPosition(Long controller) {
    for (int i = 0; i < static_cast<int>(ControllerListTexts.size()); ++i)
        if (ControllerForPosition(i) == controller) return i;
    // A controller without an entry, such as 3, is shown as "Disabled".
    return 0;
}

Long ControllerForPosition(int position) {
    // Also covers -1, the position of a Qt list without a selection.
    if (position < 0 || position >= static_cast<int>(ControllerListTexts.size())) return 0;
    return static_cast<Long>(Global::Val(ControllerListTexts[static_cast<std::size_t>(position)]));
}

} // namespace project_editor
