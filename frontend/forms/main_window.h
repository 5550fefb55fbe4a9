// The main window as the other windows use it: its commands, its status text,
// its caption and the Edit Project commands that the wizard switches.
#pragma once

#include "forms/form.h"

#include <QString>

class QAction;

namespace forms {

class frmMain : public virtual Form {
  public:
    // The Edit Project menu item; the wizard disables it while it runs.
    QAction* mnuProject = nullptr;
    // Toolbar buttons by position 1..11 (5 Edit Project, 7 Convert, 8 SyncPlay).
    virtual QAction* Button(int position) const = 0;

    virtual void mnuNew_Click() = 0;
    virtual void mnuRecognize_Click() = 0; // the Convert command
    virtual void mnuPlayer_Click() = 0;
    virtual void mnuProject_Click() = 0;
    virtual void mnuCustomize_Click() = 0;
    // False when the project was not saved.
    virtual bool mnuSaveAs_Click() = 0;
    virtual void CheckEditFiles(int i) = 0;
    virtual void CheckRecognize() = 0;
    // Save and Save As, enabled while the project has unsaved changes.
    virtual void EnableSave(bool enabled) = 0;

    // The status bar's text ("Ready", "Converting...", "Finished" ...).
    virtual QString StatusText() const = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // The window's caption, which the progress window uses to show progress.
    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString& text) = 0;
    // Brings the window to the front after a modal window has closed.
    virtual void BringToFront() = 0;
};

} // namespace forms
