// The windows of the other parts of the front end, bound to the main window's
// commands. Each part adds its lines here as its window arrives.
#include "shell/window_hooks.h"

namespace Global {

WindowHooks& Hooks() {
    static WindowHooks hooks;
    return hooks;
}

void InstallWindowHooks() {
    [[maybe_unused]] WindowHooks& hooks = Hooks();
}

} // namespace Global
