// The drum kit editor window "Edit Drum Kit": the 61 drum boxes with their
// captions, the kit's name and polyphony, and the kit file commands. Every
// rule lives in Ensembles::DrumKitEditor; the window shows what it holds.
#pragma once

#include "ensembles/drum_kit_logic.h"
#include "forms/ensemble_editors.h"
#include "forms/form.h"

#include <array>
#include <memory>

class QCheckBox;
class QToolButton;

namespace nw {
class FormLayout;
class NumericBox;
class UpDown;
} // namespace nw

namespace Ensembles {

class frmDrum : public forms::Dialog, public forms::frmDrum {
  public:
    explicit frmDrum(QWidget* parent = nullptr);
    ~frmDrum() override;

    DrumKitEditor& Editor() { return *editor_; }

    QLineEdit* txtDrumKit = nullptr;
    QCheckBox* chkAutoName = nullptr;
    QToolButton* cmdLoad = nullptr;
    QToolButton* cmdSaveAs = nullptr;
    nw::NumericBox* txtPitchMode = nullptr;
    nw::UpDown* spnPitchMode = nullptr;
    std::array<QCheckBox*, kDrumCount> chkDrum{};
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdHelp = nullptr;

    void chkDrum_Click(int Index);
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdLoad_Click();
    void cmdSaveAs_Click();
    void txtPitchMode_LostFocus();
    void Refresh();

  protected:
    void Form_Load() override;

  private:
    bool ApplyKit();

    std::unique_ptr<nw::FormLayout> layout_;
    std::unique_ptr<DrumKitEditor> editor_;
    bool refreshing_ = false;
};

} // namespace Ensembles
