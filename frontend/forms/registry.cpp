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

Form* Registry::ShowForm(std::type_index type, QWidget* owner) {
    Form* form = LoadForm(type, owner);
    if (form && form->Loaded()) {
        // Its opener reads it after the show, even when it was replaced meanwhile.
        const Use use(*form);
        form->ShowModal();
    }
    return form;
}

void Registry::ReleaseForm(std::type_index type) {
    const auto it = slots_.find(type);
    if (it != slots_.end() && it->second.instance) {
        Form* form = it->second.instance;
        if (form->Loaded()) form->Unload(UnloadMode::Released);
        // The form may have been let go while it unloaded.
        if (it->second.instance == form) {
            it->second.instance = nullptr;
            if (form->InUse()) {
                // Its handler or modal show is still running: destroying it
                // now would pull the instance from under that code.
                form->replaced_ = true;
                retired_.emplace_back(type, form);
            } else {
                delete form;
            }
        }
    }
    DeleteRetired(type);
}

void Registry::DeleteRetired(std::type_index type) {
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (it->first != type || it->second->InUse()) {
            ++it;
            continue;
        }
        Form* form = it->second;
        it = retired_.erase(it);
        delete form; // its destructor forgets it; the list no longer holds it
        it = retired_.begin();
    }
}

void Registry::ReleaseAll() {
    for (auto& [type, slot] : slots_)
        ReleaseForm(type);
}

void Registry::Reset() {
    auto held = std::move(slots_);
    auto retired = std::move(retired_);
    slots_.clear();
    retired_.clear();
    services_.clear();
    for (auto& [type, slot] : held)
        delete slot.instance;
    for (auto& [type, form] : retired)
        delete form;
}

void Registry::Forget(const Form* form) {
    for (auto& [type, slot] : slots_)
        if (slot.instance == form) slot.instance = nullptr;
    std::erase_if(retired_, [form](const auto& entry) { return entry.second == form; });
}

} // namespace forms
