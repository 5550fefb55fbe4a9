/*
 * Unpacks a message into the shared message service's argument order, icon before title.
 */
#include "core/editor_message.h"

namespace project_editor {

void Show(const EditorMessage& message) {
    Global::Messages().ShowMessage(message.text, message.icon, message.title, message.helpContext);
}

} // namespace project_editor
