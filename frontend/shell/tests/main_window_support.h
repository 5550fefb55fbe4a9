// The main window of a shell test, made through the forms registry on the
// test's settings and loaded as at start-up. Letting it go destroys it without
// unloading it, so nothing is saved that the test did not save itself.
#pragma once

#include "forms/registry.h"
#include "shell/frm_main.h"

#include <memory>

struct DestroyMainWindow {
    void operator()(frmMain* window) const { delete window; }
};
using MainWindowPtr = std::unique_ptr<frmMain, DestroyMainWindow>;

inline MainWindowPtr LoadMainWindow(const QString& settingsPath) {
    forms::Forms().Bind<forms::frmMain>([settingsPath](QWidget*) { return new frmMain(settingsPath); });
    return MainWindowPtr(dynamic_cast<frmMain*>(forms::Forms().Load<forms::frmMain>()));
}
