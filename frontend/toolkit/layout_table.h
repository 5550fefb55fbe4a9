// Windows described as data: a table of rows (kind, name, caption, place in
// twips, container) from which FormLayout builds and names the controls, so a
// window's constructor holds its table and the code that binds handlers, not
// hundreds of lines that create and place controls one by one.
//
// Names follow the designed ones. "optStereo(2)" is element 2 of the control
// array optStereo: the control is named "optStereo" and carries its index.
// The container is "" for the window, the name of a control built by an
// earlier row ("fraStereo", "fraGrid(3)"), or a page of a tab control
// ("tabProperties(0)"). Captions: a button's, label's or frame's text; a
// text box's first text; the entries of a list and the tabs of a tab control,
// separated by "|". A label whose caption has an access key ("&Tempo:")
// hands the focus to the control of the next row, as a caption beside a box does.
#pragma once

#include "toolkit/control_array.h"

#include <QString>
#include <QWidget>
#include <map>
#include <span>
#include <stdexcept>
#include <utility>

namespace nw {

enum class ControlKind {
    Label,         // QLabel
    Button,        // QPushButton, not a default button
    CheckBox,      // QCheckBox
    Option,        // QRadioButton
    TextBox,       // QLineEdit
    NumericBox,    // NumericBox
    TimeBox,       // TimeBox
    ComboBox,      // QComboBox, a drop-down list
    EditCombo,     // QComboBox that takes typed text
    ListBox,       // QListWidget
    Frame,         // QGroupBox with a caption
    Panel,         // QFrame without a border
    Slider,        // QSlider, horizontal when wider than high
    NegatedSlider, // NegatedSlider
    RangeSlider,   // RangeSlider
    UpDown,        // UpDown, horizontal when wider than high
    ProgressBar,   // QProgressBar
    PictureButton, // QToolButton
    Picture,       // QLabel for an image
    ScrollBar,     // QScrollBar, vertical when higher than wide
    Dial,          // GaugeDial
    TabControl,    // TabControl
    TransportBar,  // TransportBar
};

struct ControlRow {
    ControlKind kind;
    const char* name;
    const char* caption;
    int left;
    int top;
    int width;
    int height;
    const char* container = "";
};

class FormLayout {
  public:
    // Builds every row on `form`, in order. A malformed table (a name used
    // twice, a container not built before, a bad index) throws std::invalid_argument.
    FormLayout(QWidget* form, std::span<const ControlRow> rows);

    QWidget* Form() const { return form_; }
    // The control of this name (and index, for an element of a control array); nullptr when none.
    QWidget* Find(const QString& name, int index = -1) const;
    // The control, which must exist and be a T.
    template <typename T> T* Get(const QString& name, int index = -1) const {
        T* control = qobject_cast<T*>(Find(name, index));
        if (!control) throw std::invalid_argument("no control " + name.toStdString() + " of that kind");
        return control;
    }
    // The elements of a control array, by index.
    template <typename T> ControlArray<T> Array(const QString& name) const {
        ControlArray<T> array;
        for (auto it = controls_.lower_bound({name, 0}); it != controls_.end() && it->first.first == name;
             ++it)
            array.Set(it->first.second, qobject_cast<T*>(it->second));
        return array;
    }
    int Count() const { return static_cast<int>(controls_.size()); }

    // "optStereo(2)" to ("optStereo", 2); "cmdOK" to ("cmdOK", -1).
    static std::pair<QString, int> SplitName(const QString& name);

  private:
    QWidget* Container(const QString& container) const;
    QWidget* Make(const ControlRow& row, QWidget* parent) const;

    QWidget* form_;
    std::map<std::pair<QString, int>, QWidget*> controls_;
};

} // namespace nw
