// The windows that the main window opens but other parts of the front end
// build. Each is a hook that the part owning the window sets in
// InstallWindowHooks (app_windows.cpp); an empty hook means the window is not
// part of this build yet, and its command does nothing.
#pragma once

#include <functional>

namespace Global {

struct WindowHooks {
    std::function<void()> ShowProjectEditor; // the Project Editor, shown modally and released
    std::function<void()> ShowWizard;        // the New Project Wizard, shown modally and released
    std::function<void()> ShowOptions;       // the Options dialog, shown modally and released
    std::function<void()> ShowSyncPlayer;    // the SyncPlayer, shown modally and released
    std::function<void()> Convert;           // the Convert command
    std::function<void()> UnloadResults;     // closes the results window when it is open
    // The unattended "/prf=" run: copies the project over the request, runs
    // the progress window and returns the program's exit status.
    std::function<int()> RunUnattended;
};

WindowHooks& Hooks();

// Sets the hooks of the windows this program is built with.
void InstallWindowHooks();

} // namespace Global
