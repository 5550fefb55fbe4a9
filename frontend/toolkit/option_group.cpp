#include "toolkit/option_group.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace nw {

OptionGroup::OptionGroup(QObject* parent) : QObject(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    // A change of selection toggles two options: act only on the one turned on.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) emit Click(id);
    });
}

void OptionGroup::Add(QAbstractButton* option) {
    Set(options_.Count(), option);
}

void OptionGroup::Set(int index, QAbstractButton* option) {
    if (QAbstractButton* old = options_.At(index)) group_->removeButton(old);
    options_.Set(index, option);
    option->setCheckable(true);
    group_->addButton(option, index);
}

int OptionGroup::Value() const {
    return group_->checkedId();
}

void OptionGroup::SetValue(int index) {
    if (QAbstractButton* option = options_.At(index)) {
        option->setChecked(true);
        return;
    }
    QAbstractButton* selected = group_->checkedButton();
    if (!selected) return;
    // An exclusive group keeps one option on; it is let go for the clearing.
    group_->setExclusive(false);
    selected->setChecked(false);
    group_->setExclusive(true);
}

} // namespace nw
