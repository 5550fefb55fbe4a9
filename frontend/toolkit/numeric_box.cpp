/*
 * Ties a line edit's focus and key events to the rules of a number box. Gaining the focus stores
 * the text through holdVal_, which may point to a text shared with other boxes. Losing it only
 * emits LostFocus, so whoever handles that signal has to call ClampToRange.
 */
#include "toolkit/numeric_box.h"

#include "core/numeric_entry.h"
#include "toolkit/focus.h"
#include "toolkit/key_rule.h"

namespace nw {

std::optional<double> LocaleNumber(const QString& text) {
    return project_editor::ReadLocaleNumber(text);
}

NumericBox::NumericBox(QWidget* parent) : QLineEdit(parent) {
    WatchFocus(
        this,
        [this] {
            *holdVal_ = text();
            SelectAllDeferred(this);
            emit GotFocus();
        },
        [this] { emit LostFocus(); });
    FilterKeys(this, [this](int& KeyAscii) {
        if (!KeyPasses(KeyAscii, allowed_)) KeyAscii = 0;
    });
}

void NumericBox::SetRange(double low, double high) {
    low_ = low;
    high_ = high;
    ranged_ = true;
}

std::optional<double> NumericBox::ClampToRange() {
    const std::optional<double> number = Number();
    if (!number) {
        Restore();
        return std::nullopt;
    }
    // Before SetRange both limits are 0; without this test every number would be clamped to 0.
    if (!ranged_) return number;
    if (*number > high_) {
        setText(QString::number(high_));
        return high_;
    }
    if (*number < low_) {
        setText(QString::number(low_));
        return low_;
    }
    return number;
}

} // namespace nw
