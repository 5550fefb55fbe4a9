// The numeric boxes of the project editor: which keys each accepts, how its
// text is read, the range its number is clamped to on leaving, and the two
// controller lists of the Dynamics and Pitch tabs. The toolkit's numeric box
// carries the focus, key filter and restore behaviour; a form configures each
// box from this table.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <array>
#include <optional>

namespace project_editor {

using Global::Long;

// The whole text as a number with the user's separators; nothing when it is none.
std::optional<double> ReadLocaleNumber(const QString& text);

enum class NumberReading {
    Locale,  // the whole text in the user's locale; may fail
    Leading, // the leading number, "." as decimal point; never fails
};

struct NumericEntryRule {
    const char* box;     // the control's name
    QString allowedKeys; // besides Backspace
    NumberReading reading;
    double low;
    double high;
    int maxLength = 0; // characters the box holds; 0 for no limit of its own
};

// txtTempo, txtSpeed, txtTimeNum, txtPitchMode, txtReferencePitch,
// txtOctaves, txtHalfSteps (the channel box's rules depend on the instrument choice).
extern const std::array<NumericEntryRule, 7> NumericEntryRules;
const NumericEntryRule* NumericEntryRuleFor(const char* box);

// The number a box's text gives under its rule, if any.
std::optional<double> ReadEntry(const NumericEntryRule& rule, const QString& text);

// The text a box shows after it is left: the remembered text when its own is
// no number, the nearer limit when its number lies outside the range, else
// the text unchanged.
QString LeaveText(const NumericEntryRule& rule, const QString& text, const QString& HoldVal);

// The speed box as it shows a speed: the number followed by "%".
QString SpeedText(double percent);

// ---- Controller lists (cboCCVolume, cboCCBright) ----------------------------------

extern const std::array<QString, 22> ControllerListTexts;
// The entry whose leading number equals the controller, else 0 ("Disabled").
int ControllerListPosition(Long controller);
// The leading number of an entry ("Disabled" gives 0).
Long ControllerForPosition(int position);

} // namespace project_editor
