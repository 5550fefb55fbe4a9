#pragma once

// Helpers the Project Editor's source files share. Not part of the window's
// interface: only the frm_properties*.cpp files include this.

#include "core/global_state.h"

#include <QString>
#include <optional>

class QLineEdit;
namespace nw {
class NumericBox;
}

namespace project_editor::properties_internal {

// The numeric box a line edit of the layout is.
nw::NumericBox* Box(QLineEdit* box);

// Whole numbers are rounded halves to even, within the range of a Long.
std::optional<Global::Long> WholeNumber(std::optional<double> value);

// The whole number a text starts with, or 0.
Global::Long LeadingWhole(const QString& text);

} // namespace project_editor::properties_internal
