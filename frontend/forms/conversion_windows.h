// The windows of a conversion as the conversion driver and the main window
// use them: the progress window, the results window, and the Convert command
// itself, which the conversion library offers without a form of its own.
#pragma once

#include "forms/form.h"

namespace forms {

// frmStatus: runs one engine conversion of the request at TempProfile. It
// starts the engine as it loads; a start that fails unloads it at once.
class frmStatus : public virtual Form {
  public:
    enum class Outcome {
        NotStarted, // the engine could not be started; nothing was converted
        Running,
        Finished,
        UserAbort,
        Error
    };
    virtual Outcome Result() const = 0;
    // The engine's last progress value (its error report after a failure).
    virtual float LastReport() const = 0;
    // A failed start has asked the program to close: the caller ends its command.
    virtual bool ProgramClosing() const = 0;
};

// frmResults: the results of a one-file conversion and the next step, left
// in ResultsAction.
class frmResults : public virtual Form {
  public:
    // True when the window closed through Close (or options 2 and 5): only
    // then does ResultsAction hold the step chosen in it.
    virtual bool ClosedByChoice() const = 0;
};

// The Convert command and the unattended run of a saved project ("/prf=").
class Conversion {
  public:
    virtual ~Conversion() = default;
    virtual void ConvertProject() = 0;
    // Returns the program's exit status.
    virtual int RunUnattended() = 0;
};

} // namespace forms
