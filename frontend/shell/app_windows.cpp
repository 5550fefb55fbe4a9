// The windows of the other parts of the front end, bound to the main window's
// commands. Each part adds its lines here as its window arrives.
#include "shell/window_hooks.h"

#include "shell/conversion_driver.h"
#include "shell/frm_main.h"
#include "shell/frm_results.h"
#include "shell/unattended_run.h"

namespace Global {

WindowHooks& Hooks() {
    static WindowHooks hooks;
    return hooks;
}

void InstallWindowHooks() {
    [[maybe_unused]] WindowHooks& hooks = Hooks();
    hooks.Convert = [] {
        if (frmMain* main = frmMain::Instance()) {
            MainWindowConversion steps(*main);
            ConvertProject(steps);
        }
    };
    hooks.UnloadResults = [] {
        if (frmResults* results = frmResults::OpenWindow()) results->Unload();
    };
    hooks.RunUnattended = [] { return RunUnattendedConversion(); };
}

} // namespace Global
