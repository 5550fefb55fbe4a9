// A group of option buttons that a window treats as one control array
// (optStereo(0) to optStereo(3)): at most one is selected, and Click(index)
// runs once for each real change of selection, whether the user or the code
// made it. Selecting the option that is already selected runs nothing.
#pragma once

#include "toolkit/control_array.h"

#include <QObject>

class QAbstractButton;
class QButtonGroup;

namespace nw {

class OptionGroup : public QObject {
    Q_OBJECT
  public:
    explicit OptionGroup(QObject* parent = nullptr);

    // Adds an option at the next index (or at `index`); the options may sit in different containers.
    void Add(QAbstractButton* option);
    void Set(int index, QAbstractButton* option);

    QAbstractButton* operator[](int index) const { return options_[index]; }
    QAbstractButton* At(int index) const { return options_.At(index); }
    int Count() const { return options_.Count(); }
    const ControlArray<QAbstractButton>& Options() const { return options_; }

    // The selected option's index, or -1 when none is.
    int Value() const;
    // Selects the option at an index; -1 (or an index the group lacks) clears the selection without a Click.
    void SetValue(int index);

  signals:
    void Click(int index);

  private:
    QButtonGroup* group_;
    ControlArray<QAbstractButton> options_;
};

} // namespace nw
