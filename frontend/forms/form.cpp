/*
 * Moves a form through its load and unload states. Dialog routes Escape, acceptance and the close
 * box towards Unload, whose CloseWindow step calls done to end a modal show. State changes before
 * handlers run, so nested calls see the step in progress.
 */
#include "forms/form.h"

#include "forms/registry.h"
#include "toolkit/services.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QShowEvent>

namespace forms {

Form::~Form() {
    Forms().Forget(this);
}

bool Form::Load() {
    if (Loaded()) return true;
    if (state_ == State::Unloading) return false;
    state_ = State::Loading;
    {
        const Filling filling(*this);
        Form_Load();
    }
    if (state_ != State::Loading) return false; // it unloaded itself while loading
    state_ = State::Loaded;
    return true;
}

bool Form::Unload(UnloadMode mode) {
    // A form not loaded counts as unloaded, but a nested call from an unload handler gets false
    // and runs nothing.
    if (!Loaded()) return state_ != State::Unloading;
    // May be Loading: an unload cancelled inside Form_Load restores it, so Load can still end in
    // Loaded.
    const State before = state_;
    state_ = State::Unloading;
    bool cancel = false;
    Form_QueryUnload(cancel, mode);
    if (!cancel) Form_Unload(cancel);
    if (cancel) {
        state_ = before;
        return false;
    }
    // Set before closing, so a close event raised by CloseWindow is accepted without a second
    // unload.
    state_ = State::Unloaded;
    CloseWindow();
    return true;
}

void Form::ShowModal() {
    Load();
}

// ---- Dialog ------------------------------------------------------------------

Dialog::Dialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    setModal(true);
}

void Dialog::ShowModal() {
    if (!Load()) return;
    const Use use(*this);
    nw::ModalWindows().ShowModal(*this);
}

void Dialog::showEvent(QShowEvent* event) {
    // A window that placed itself while it loaded keeps its place.
    const bool placedItself = testAttribute(Qt::WA_Moved);
    // QDialog may position the window here, so the flag is read first.
    QDialog::showEvent(event);
    if (!event->spontaneous() && !placedItself) nw::PlaceWindow(*this, parentWidget(), StartUpPosition);
}

void Dialog::CloseWindow() {
    done(CloseResult);
}

void Dialog::reject() {
    // A greyed cancel button ignores the click, and so Escape with it.
    if (cancelButton_) {
        cancelButton_->click();
        return;
    }
    Unload(UnloadMode::Escape);
}

void Dialog::accept() {
    Unload(UnloadMode::Code);
}

void Dialog::closeEvent(QCloseEvent* event) {
    if (!Loaded() || Unload(UnloadMode::CloseBox))
        event->accept();
    else
        event->ignore();
}

} // namespace forms
