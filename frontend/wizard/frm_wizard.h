// The New Project Wizard window: eighteen steps, one on show at a time, with
// the navigation strip below them. The window keeps no project settings of its
// own: it loads the project editor hidden, forwards each choice to it at once
// and copies back what the editor then shows. The step engine decides which
// step follows which; the source pages run the recorder and CD steps.
#pragma once

#include "forms/form.h"
#include "forms/project_editor.h"
#include "forms/wizard.h"
#include "toolkit/control_array.h"
#include "wizard/source_pages.h"
#include "wizard/step_engine.h"

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace nw {
class GaugeDial;
class OptionGroup;
class UpDown;
} // namespace nw

namespace wizard {

class FrmWizard final : public forms::Dialog,
                        public forms::frmWizard,
                        public WizardHost,
                        public SourcePagesHost {
  public:
    explicit FrmWizard(QWidget* owner, forms::Registry& registry);
    ~FrmWizard() override;

    QWidget* Window() override { return this; }

    // ---- Frame and navigation ----
    std::array<QWidget*, kLastStep + 1> fraStep{};
    std::array<QWidget*, kLastStep + 1> fra{}; // the inner panel of each step
    std::array<QLabel*, kLastStep + 1> imgStep{};
    std::array<QLabel*, kLastStep + 1> lblStep{};
    QWidget* picNav = nullptr;
    std::array<QPushButton*, 5> cmdNav{};
    void cmdNav_Click(int Index);
    int CurrentStep() const { return engine_.CurrentStep(); }

    // ---- Step 1 ----
    std::array<QRadioButton*, 5> optWave{};
    // ---- Step 4 (cboAudioFile is the interface's) ----
    QToolButton* cmdWaveBrowse = nullptr;
    QToolButton* cmdWaveEdit = nullptr;
    // ---- Step 5 ----
    std::array<QRadioButton*, 2> optFilter1{};
    // ---- Step 6 (cboFilter is the interface's) ----
    QLabel* lblFilter = nullptr;
    QToolButton* cmdsndFilter = nullptr;
    QLabel* lblPatch1 = nullptr;
    QComboBox* cboMidiPatch1 = nullptr;
    QToolButton* cmdsndPatch1 = nullptr;
    // ---- Step 7 ----
    QGroupBox* fraPatchMap = nullptr;
    QLabel* lblPatchMap = nullptr;
    QLineEdit* txtPatchMap = nullptr;
    QToolButton* cmdPatchMapBrowse = nullptr;
    QToolButton* cmdPatchMapEdit = nullptr;
    QToolButton* cmdDrumKitEdit = nullptr;
    // ---- Step 8 ----
    QLabel* lblPitchMode = nullptr;
    QLineEdit* txtPitchMode = nullptr;
    nw::UpDown* spnPitchMode = nullptr;
    // ---- Step 9 ----
    QLabel* lblBeatCountVal = nullptr;
    QToolButton* cmdPlay = nullptr;
    QToolButton* cmdTempoTapper = nullptr;
    QToolButton* cmdStop = nullptr;
    nw::GaugeDial* gauTempo1 = nullptr;
    QLabel* lblTempo1 = nullptr;
    QLineEdit* txtTempo1 = nullptr;
    QCheckBox* chkTempoDetect = nullptr;
    // ---- Step 10 ----
    QLabel* lblRes = nullptr;
    QComboBox* cboRes = nullptr;
    // ---- Step 11 (cboMidiFile is the interface's) ----
    QToolButton* cmdMidiBrowse = nullptr;
    // ---- Step 12 ----
    QPushButton* cmdProp = nullptr;
    // ---- Step 14 ----
    std::array<QRadioButton*, 2> optSync{};
    // ---- Step 15 ----
    std::array<QRadioButton*, 4> optFilter{};
    // ---- Step 16 ----
    QLabel* lblPatch = nullptr;
    QComboBox* cboMidiPatch = nullptr;
    QToolButton* cmdsndPatch = nullptr;
    // ---- Step 18 ----
    std::array<QRadioButton*, 4> optStereo{};

    // ---- Handlers ----
    void optWave_Click(int Index);
    void optFilter_Click(int Index);
    void optFilter1_Click(int Index);
    void optSync_Click(int Index);
    void optStereo_Click(int Index);
    void cboAudioFile_Click();
    void cboAudioFile_Change();
    void cmdWaveBrowse_Click();
    void cmdWaveEdit_Click();
    void cboFilter_Click();
    void cboMidiPatch1_Click();
    void cboMidiPatch_Click();
    void cmdsndFilter_Click();
    void cmdsndPatch_Click();
    void cmdsndPatch1_Click();
    void cmdPatchMapBrowse_Click();
    void cmdPatchMapEdit_Click();
    void cmdDrumKitEdit_Click();
    void txtPitchMode_GotFocus();
    void txtPitchMode_Change();
    void txtPitchMode_LostFocus();
    void cmdPlay_Click();
    void cmdTempoTapper_Click();
    void cmdStop_Click() override;
    void txtTempo1_GotFocus();
    void txtTempo1_LostFocus();
    void chkTempoDetect_Click();
    void cboRes_Click();
    void cboMidiFile_Click();
    void cmdMidiBrowse_Click();
    void cmdProp_Click();
    // Places the tapping step's needle by the tempo box.
    void SetTempoGauge();
    // Run by the recorder when its playback ends in wizard mode.
    void MMControl_StopClick();

    SourcePages& Pages() { return *pages_; }

    // ---- WizardHost ----
    Choices CurrentChoices() const override;
    QString CdStatusText() const override;
    bool CdTransferEnabled() const override;
    bool CdTransferring() const override;
    bool StopEnabled() const override;
    bool TempoDetectEnabled() const override;
    QString TempoText() const override;
    QString EnsembleName() const override;
    QStringList MidiFiles() const override;
    bool FileExists(const QString& path) const override;
    void PlaceStep(int step) override;
    void SetCaption(const QString& caption) override;
    void SetNavButtons(const NavButtons& buttons) override;
    void EnterStep(int step) override;
    void LeaveStep(int step) override;
    void SelectScoreChoices() override;
    void SyncRecordPanel() override;
    void FinishRecordStep() override;
    void StartCdTransfer() override;
    void AbortCdTransfer() override;
    void CloseRecorderForNext() override;
    void StopTapping() override;
    void ApplyProject() override;
    void EnableEditProject() override;
    void CloseWizard() override;
    void ShowHelp(int topic) override;
    void ShowMessage(const QString& text, const QString& title, Global::MessageIcon icon,
                     int helpContext = 0) override;
    bool Ask(const QString& text, const QString& title, Global::MessageIcon icon, bool yesIsDefault) override;

    // ---- SourcePagesHost ----
    QWidget* DialogParent() override { return this; }
    forms::frmProperties* Editor() override;
    Source CurrentSource() const override;

  protected:
    void Form_Load() override;
    void Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) override;
    void Form_Unload(bool& Cancel) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildFrames();
    void BuildStep1();
    void BuildStep4();
    void BuildStep5();
    void BuildStep6();
    void BuildStep7();
    void BuildStep8();
    void BuildStep9();
    void BuildStep10();
    void BuildStep11();
    void BuildStep12();
    void BuildStep14();
    void BuildStep15();
    void BuildStep16();
    void BuildStep18();
    void BuildNavigation();
    void ParkStep(int step);

    // The editor's lists into the wizard's copies.
    void MirrorFileLists();
    void CopyList(QComboBox* from, QComboBox* to);
    void CopyTappingButtons();
    void SelectOption(QRadioButton* option);

    forms::Registry& registry_;
    StepEngine engine_;
    std::unique_ptr<SourcePages> pages_;
    std::unique_ptr<nw::OptionGroup> waveGroup_;
    std::unique_ptr<nw::OptionGroup> filterGroup_;
    std::unique_ptr<nw::OptionGroup> filter1Group_;
    std::unique_ptr<nw::OptionGroup> syncGroup_;
    std::unique_ptr<nw::OptionGroup> stereoGroup_;
    bool extenderShown_ = false; // the Tap Extender has been shown for this tapping
    bool mirroringAudio_ = false;
    bool mirroringPitch_ = false;
};

} // namespace wizard
