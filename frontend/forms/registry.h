// The one registry of the front end's forms. Each form that another form uses
// has an interface in this library; the program binds each interface to the
// window that implements it (frontend/app), tests bind stand-ins the same way.
// The registry holds at most one instance of each form: Load makes it and runs
// its Load, Get returns it while it is loaded (a form not loaded is null),
// Release unloads it and lets it go. Nothing is loaded implicitly.
// An instance in use (its modal show or a handler holding forms::Use) is
// never destroyed under it: released, or replaced by a fresh one when the
// form is loaded again, it is unloaded and marked Replaced, and kept until
// its use has ended and the form is released again.
//
// Besides the forms, the registry holds the few procedures that a window
// library offers to others without a form of its own (the Convert command).
#pragma once

#include "forms/form.h"

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

class QWidget;

namespace forms {

class Registry {
  public:
    // Makes a new instance of a form, with its owner window (may be null).
    using Maker = std::function<Form*(QWidget* owner)>;

    // Binds interface I to a maker of its implementation; replaces the
    // binding (and releases an instance of the old one).
    template <class I, class Make> void Bind(Make make) {
        BindMaker(typeid(I), [make](QWidget* owner) -> Form* { return static_cast<I*>(make(owner)); });
    }
    template <class I> void Unbind() { BindMaker(typeid(I), {}); }
    template <class I> bool Bound() const { return IsBound(typeid(I)); }

    // The form's instance, loaded (a fresh one when it is not loaded), or
    // null when nothing is bound. A form that unloads itself while loading is
    // returned unloaded, for its opener to read why.
    template <class I> I* Load(QWidget* owner = nullptr) {
        return dynamic_cast<I*>(LoadForm(typeid(I), owner));
    }
    // The loaded instance, or null.
    template <class I> I* Get() const { return dynamic_cast<I*>(LoadedForm(typeid(I))); }
    // The instance whether loaded or not (its opener reads it after a modal
    // show), or null before Load and after Release.
    template <class I> I* Instance() const { return dynamic_cast<I*>(Held(typeid(I))); }
    // Loads the form and shows it modally; it stays for the opener to read
    // until Release.
    template <class I> I* Show(QWidget* owner = nullptr) {
        return dynamic_cast<I*>(ShowForm(typeid(I), owner));
    }
    // Unloads the form when it is still loaded and lets the instance go.
    template <class I> void Release() { ReleaseForm(typeid(I)); }
    void ReleaseAll();
    // Lets every instance go without unloading it and drops every binding:
    // a test's fresh start.
    void Reset();

    // Procedures offered without a form; the registry does not own them.
    template <class S> void Provide(S* service) { services_[typeid(S)] = service; }
    template <class S> S* Service() const {
        const auto it = services_.find(typeid(S));
        return it == services_.end() ? nullptr : static_cast<S*>(it->second);
    }

    // Called by a form as it is destroyed, whoever destroys it.
    void Forget(const Form* form);

  private:
    struct Slot {
        Maker make;
        Form* instance = nullptr;
    };
    void BindMaker(std::type_index type, Maker make);
    bool IsBound(std::type_index type) const;
    Form* LoadForm(std::type_index type, QWidget* owner);
    Form* LoadedForm(std::type_index type) const;
    Form* Held(std::type_index type) const;
    Form* ShowForm(std::type_index type, QWidget* owner);
    void ReleaseForm(std::type_index type);
    // Destroys the let-go instances of `type` whose use has ended.
    void DeleteRetired(std::type_index type);

    std::map<std::type_index, Slot> slots_;
    // Instances let go while in use, waiting for their use to end.
    std::vector<std::pair<std::type_index, Form*>> retired_;
    std::map<std::type_index, void*> services_;
};

// The registry of the program.
Registry& Forms();

} // namespace forms
