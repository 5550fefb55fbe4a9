// The front-end program: every window library bound to the forms registry,
// then the shell's start.
#include "app/bind_forms.h"
#include "conversion/unattended_run.h"
#include "shell/start.h"

int main(int argc, char** argv) {
    // Before the application object exists: an unattended run needs no display.
    Global::UseHeadlessDisplayForUnattendedRuns(argc, argv);
    app::BindProgramForms();
    return Global::Main(argc, argv);
}
