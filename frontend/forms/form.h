// The life of every window of the front end, in one fixed order:
//   Load:    Form_Load runs once, with FormLoading set while it fills the controls;
//   Unload:  Form_QueryUnload (may cancel), then Form_Unload (may cancel), then
//            the window closes. The close box, Escape and code all come here;
//            Escape comes through the form's cancel button when it has one.
// A form is either shown modally and released by its opener, or loaded hidden
// and driven by another form through its public procedures and controls.
#pragma once

#include "toolkit/placement.h"

#include <QDialog>

class QAbstractButton;
class QWidget;

namespace forms {

// Why a form is asked to unload (Form_QueryUnload's second argument).
enum class UnloadMode {
    CloseBox, // the window's close box (or the desktop closing it)
    Code,     // Unload() called by the form itself or by another form
    Escape,   // the Escape key
    Released, // the opener releases the form while it is still loaded
};

class Form {
  public:
    Form() = default;
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // The window, or nullptr for a stand-in that has none (tests).
    virtual QWidget* Window() = 0;

    // Runs Form_Load unless the form is loaded already. False when the form
    // unloaded itself while loading (its opener then shows nothing).
    bool Load();
    // Form_QueryUnload, then Form_Unload, then the window closes. False when
    // either cancelled: the form stays loaded.
    bool Unload(UnloadMode mode = UnloadMode::Code);
    bool Loaded() const { return state_ == State::Loading || state_ == State::Loaded; }

    // Loads the form when needed and shows it modally; returns when it has
    // unloaded, or at once when it unloaded while loading.
    virtual void ShowModal();

    // Set while code fills the controls: change handlers that must only
    // follow the user skip their work.
    bool FormLoading = false;

    // True while a modal show or a handler of this instance runs (forms::Use).
    bool InUse() const { return uses_ > 0; }
    // True once the registry has let this instance go while it was in use
    // (the form was loaded again meanwhile): its opener must not take it for
    // the form's instance any more.
    bool Replaced() const { return replaced_; }

  protected:
    virtual void Form_Load() {}
    virtual void Form_QueryUnload(bool& /*Cancel*/, UnloadMode /*mode*/) {}
    virtual void Form_Unload(bool& /*Cancel*/) {}
    // Takes the window off the screen once the form has unloaded.
    virtual void CloseWindow() {}

  private:
    friend class Use;
    friend class Registry;
    enum class State { Created, Loading, Loaded, Unloading, Unloaded };
    State state_ = State::Created;
    int uses_ = 0;
    bool replaced_ = false;
};

// Marks a form in use for the life of the guard: its modal show, or a
// handler that may lead to the form's own release or to loading it again.
// The registry never destroys an instance in use.
class Use {
  public:
    explicit Use(Form& form) : form_(form) { ++form_.uses_; }
    ~Use() { --form_.uses_; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

  private:
    Form& form_;
};

// Sets FormLoading for the life of the guard (nested fills keep it set).
class Filling {
  public:
    explicit Filling(Form& form) : form_(form), was_(form.FormLoading) { form_.FormLoading = true; }
    ~Filling() { form_.FormLoading = was_; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

  private:
    Form& form_;
    bool was_;
};

// A dialog window that keeps the protocol: Escape and the close box ask
// Form_QueryUnload like Unload() does, and closing ends a modal show. A form
// with a cancel button hands Escape to that button instead.
class Dialog : public QDialog, public virtual Form {
  public:
    explicit Dialog(QWidget* parent, Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint |
                                                             Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    QWidget* Window() override { return this; }
    void ShowModal() override;

    // The result a modal show returns once the form has unloaded.
    int CloseResult = QDialog::Rejected;
    // Where the window opens when its load did not place it.
    nw::WindowPlace StartUpPosition = nw::WindowPlace::OverOwner;
    // Names the button that Escape presses. While it is greyed, Escape does
    // nothing, as a click on it would; the close box is not bound to it.
    void SetCancelButton(QAbstractButton* button) { cancelButton_ = button; }

  protected:
    void CloseWindow() override;
    // Places the window where the user will see it when Qt's placement over
    // the owner would be wrong (an owner not on screen yet).
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void accept() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QAbstractButton* cancelButton_ = nullptr;
};

} // namespace forms
