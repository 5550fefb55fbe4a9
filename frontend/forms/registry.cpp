#include "forms/registry.h"

#include <QWidget>

namespace forms {

Registry& Forms() {
    static Registry registry;
    return registry;
}

void Registry::BindMaker(std::type_index type, Maker make) {
    ReleaseForm(type);
    if (make)
        slots_[type].make = std::move(make);
    else
        slots_.erase(type);
}

bool Registry::IsBound(std::type_index type) const {
    const auto it = slots_.find(type);
    return it != slots_.end() && it->second.make;
}

Form* Registry::LoadForm(std::type_index type, QWidget* owner) {
    const auto it = slots_.find(type);
    if (it == slots_.end() || !it->second.make) return nullptr;
    if (it->second.instance && it->second.instance->Loaded()) return it->second.instance;
    // A form that has unloaded is made anew, as a released form would be.
    ReleaseForm(type);
    Form* form = it->second.make(owner);
    if (!form) return nullptr;
    it->second.instance = form;
    form->Load();
    // Load may have let the form go (a form that releases itself).
    return it->second.instance;
}

Form* Registry::LoadedForm(std::type_index type) const {
    Form* form = Held(type);
    return form && form->Loaded() ? form : nullptr;
}

Form* Registry::Held(std::type_index type) const {
    const auto it = slots_.find(type);
    return it == slots_.end() ? nullptr : it->second.instance;
}

void Registry::ReleaseForm(std::type_index type) {
    const auto it = slots_.find(type);
    if (it == slots_.end() || !it->second.instance) return;
    Form* form = it->second.instance;
    if (form->Loaded()) form->Unload(UnloadMode::Released);
    // The form may have been let go while it unloaded.
    if (it->second.instance != form) return;
    it->second.instance = nullptr;
    delete form;
}

void Registry::ReleaseAll() {
    for (auto& [type, slot] : slots_)
        ReleaseForm(type);
}

void Registry::Reset() {
    auto held = std::move(slots_);
    slots_.clear();
    services_.clear();
    for (auto& [type, slot] : held)
        delete slot.instance;
}

void Registry::Forget(const Form* form) {
    for (auto& [type, slot] : slots_)
        if (slot.instance == form) slot.instance = nullptr;
}

} // namespace forms
