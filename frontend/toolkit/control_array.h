// Control arrays: controls of one window that share a name and are told apart
// by an index (cmdNav(0) to cmdNav(4), chkActive(0) to chkActive(15)). One
// handler serves them all and receives the index first, then the signal's
// own arguments.
#pragma once

#include <QObject>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace nw {

template <typename Control> class ControlArray {
  public:
    ControlArray() = default;

    // Puts a control at an index; indices need not be contiguous (a missing one reads nullptr).
    void Set(int index, Control* control) {
        if (index < 0) throw std::out_of_range("control array index below 0");
        if (static_cast<std::size_t>(index) >= controls_.size()) controls_.resize(index + 1, nullptr);
        controls_[index] = control;
    }
    void Add(Control* control) { controls_.push_back(control); }

    // The control at an index; nullptr for an index the array does not hold.
    Control* At(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < controls_.size() ? controls_[index] : nullptr;
    }
    // The control at an index that must exist.
    Control* operator[](int index) const {
        Control* control = At(index);
        if (!control) throw std::out_of_range("no control at this index of the control array");
        return control;
    }
    // One past the highest index (the designed UBound + 1).
    int Count() const { return static_cast<int>(controls_.size()); }
    // The index of a control of the array, or -1.
    int IndexOf(const QObject* control) const {
        for (std::size_t i = 0; i < controls_.size(); ++i)
            if (controls_[i] == control) return static_cast<int>(i);
        return -1;
    }

    // Connects a signal of every control to handler(index, arguments...). The
    // connections live as long as the controls do.
    template <typename Owner, typename... Args, typename Handler>
    void On(void (Owner::*signal)(Args...), Handler handler) const {
        for (std::size_t i = 0; i < controls_.size(); ++i) {
            Control* control = controls_[i];
            if (!control) continue;
            const int index = static_cast<int>(i);
            QObject::connect(control, signal, control,
                             [handler, index](Args... args) { handler(index, args...); });
        }
    }

    auto begin() const { return controls_.begin(); }
    auto end() const { return controls_.end(); }

  private:
    std::vector<Control*> controls_;
};

} // namespace nw
