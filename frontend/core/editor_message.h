// A message box a rule of the project editor asks its form to show.
#pragma once

#include "core/global_state.h"
#include "core/services.h"

#include <QString>

namespace project_editor {

struct EditorMessage {
    QString text;
    QString title;
    Global::Long helpContext = 0; // 0: no Help button
    Global::MessageIcon icon = Global::MessageIcon::Exclamation;

    bool operator==(const EditorMessage&) const = default;
};

// Shows it through the front end's message service.
void Show(const EditorMessage& message);

} // namespace project_editor
