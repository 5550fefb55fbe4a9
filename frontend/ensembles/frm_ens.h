// The ensemble editor window "Edit Ensemble": the sixteen part rows in a
// scrolling grid, the master pitch range with its coverage bar, the name and
// the file commands. Every rule lives in Ensembles::EnsembleEditor; the
// window calls it for each user action and shows what it holds.
#pragma once

#include "ensembles/ensemble_editor_logic.h"
#include "forms/ensemble_editors.h"
#include "forms/form.h"

#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QToolButton;

namespace nw {
class FormLayout;
class RangeSlider;
class RowGrid;
class UpDown;
} // namespace nw

namespace forms {
class frmProperties;
}

namespace Ensembles {

// The coverage bar: one coloured segment per note over the bar's width.
class CoverageBarWidget : public QWidget {
  public:
    explicit CoverageBarWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetRuns(std::vector<CoverageRun> runs);
    const std::vector<CoverageRun>& Runs() const { return runs_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<CoverageRun> runs_;
};

// Sounds a preview through the project editor's PlaySound, the one preview
// of the program (it opens the output, cuts off the previous preview and ends
// this one after the preview length), with its error messages kept quiet. Mode
// 3 sounds `Program` when it is not -1. Nothing sounds without the editor.
void SoundPreview(int mode, int Index, Long Program = -1);

class frmEns : public forms::Dialog, public forms::frmEns {
  public:
    explicit frmEns(QWidget* parent = nullptr);
    ~frmEns() override;

    EnsembleEditor& Editor() { return *editor_; }

    // ---- Controls (row 15 the drum row, 16 the master row where it has one) ----
    QLineEdit* txtPatchMap = nullptr;
    QCheckBox* chkAutoName = nullptr;
    QCheckBox* chkSplitStereo = nullptr;
    QToolButton* cmdLoad = nullptr;
    QToolButton* cmdSaveAs = nullptr;
    QToolButton* cmdDrumKitBrowse = nullptr;
    QToolButton* cmdDrumKitEdit = nullptr;
    QLabel* lblDrumKit = nullptr;
    QLabel* lblTrack = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdFullRange = nullptr;
    CoverageBarWidget* picPitchRange = nullptr;
    nw::RowGrid* grid = nullptr;
    std::array<QCheckBox*, 16> chkActive{};
    std::array<QCheckBox*, 16> chkMute{};
    std::array<QComboBox*, 16> cboPatch{};
    std::array<nw::UpDown*, 16> spnPoly{};
    std::array<QRadioButton*, 16> optTrackL{};
    std::array<QRadioButton*, 16> optTrackR{};
    std::array<QLineEdit*, 17> txtKeyMin{};
    std::array<QLineEdit*, 17> txtKeyMax{};
    std::array<nw::UpDown*, 17> spnKeyMin{};
    std::array<nw::UpDown*, 17> spnKeyMax{};
    std::array<nw::RangeSlider*, 17> sldNoteRange{};

    // ---- Handlers ----
    void cmdLoad_Click();
    void cmdSaveAs_Click();
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdFullRange_Click();
    void cmdDrumKitBrowse_Click();
    void cmdDrumKitEdit_Click();
    void chkActive_Click(int Index);
    void chkMute_Click(int Index);
    void cboPatch_Click(int Index);
    void txtPoly_LostFocus(int Index);
    void txtKeyMin_LostFocus(int Index);
    void txtKeyMax_LostFocus(int Index);
    void ScrollGrid();
    void DrumKitApplied(const QString& KitName, Global::Long Poly) override;
    // Shows every value the editor holds.
    void Refresh();

  protected:
    void Form_Load() override;

  private:
    std::vector<QWidget*> BuildRow(int row, QWidget* frame);
    void BuildMasterRow(QWidget* frame);
    void WireNoteRow(int row);
    void Report(const std::optional<EditorMessage>& message);
    void Commit(int row, const NoteCommit& commit, QLineEdit* box);
    void CommitFocusedBox();
    SingleInstrument Single() const;
    forms::frmProperties* Project() const;

    std::unique_ptr<nw::FormLayout> layout_;
    std::unique_ptr<EnsembleEditor> editor_;
    bool refreshing_ = false;
};

} // namespace Ensembles
