// The ensemble and drum kit editors, shown modally by the project editor
// (and the drum kit editor by the ensemble editor). They read and write the
// editing ensemble and the project editor's controls; their outcome is
// EnsembleAccepted and the name they put into frmProperties.txtPatchMap.
#pragma once

#include "core/global_state.h"
#include "forms/form.h"

#include <QString>

#include <array>

class QLineEdit;
class QPushButton;

namespace forms {

// frmEns, "Edit Ensemble". The drum kit editor opened from it (while
// DrumKitFromEnsemble is set) reads and writes these controls.
class frmEns : public virtual Form {
  public:
    QLineEdit* txtDrumKit = nullptr;      // the kit name box
    std::array<QLineEdit*, 17> txtPoly{}; // polyphony of each row; 15 the drum row
    QPushButton* cmdApply = nullptr;

    // The drum kit editor's Apply: its kit name and drum polyphony into the
    // drum row; enables Apply.
    virtual void DrumKitApplied(const QString& KitName, Global::Long Poly) = 0;
};

// frmDrum, "Edit Drum Kit".
class frmDrum : public virtual Form {};

} // namespace forms
