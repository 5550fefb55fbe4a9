// Stand-ins for forms, bound through the forms registry in place of the real
// windows: each counts its loads, modal shows and unloads and runs the test's
// script while it is "shown". They have no window.
#pragma once

#include "forms/conversion_windows.h"
#include "forms/media_windows.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "forms/wizard.h"

#include <functional>
#include <memory>

struct StandInScript {
    int loads = 0;
    int shows = 0;
    int unloads = 0;
    std::function<void()> onShow; // runs while the form is shown
};

template <class Base> class StandIn final : public Base {
  public:
    explicit StandIn(std::shared_ptr<StandInScript> script) : script_(std::move(script)) {}
    QWidget* Window() override { return nullptr; }
    void ShowModal() override {
        if (!this->Load()) return;
        ++script_->shows;
        if (script_->onShow) script_->onShow();
        this->Unload();
    }

  protected:
    void Form_Load() override { ++script_->loads; }
    void Form_Unload(bool&) override { ++script_->unloads; }

  private:
    std::shared_ptr<StandInScript> script_;
};

// Binds a stand-in for interface I (built on Base, which gives I's procedures
// bodies) and returns its script.
template <class I, class Base = I> std::shared_ptr<StandInScript> BindStandIn() {
    auto script = std::make_shared<StandInScript>();
    forms::Forms().Bind<I>([script](QWidget*) { return new StandIn<Base>(script); });
    return script;
}

// Procedures that do nothing, for the interfaces that have them.
class ResultsNoOps : public forms::frmResults {
  public:
    bool ClosedByChoice() const override { return false; }
};

class OptionsNoOps : public forms::frmCustomize {
  public:
    void cmdMidi_Click() override {}
    void cmdOK_Click() override { Unload(); }
};

class WizardNoOps : public forms::frmWizard {
  public:
    void cmdStop_Click() override {}
};

class ProjectEditorNoOps : public forms::frmProperties {
  public:
    Global::Long KeyToVal(const QString&) const override { return -1; }
    QString ValToKey(Global::Long) const override { return {}; }
    void PlaySound(int, int, Global::Long) override {}
    void cmdsndFilter_Click() override {}
    void HideControls() override {}
    void GetWaveInfo(const QString&) override {}
    void AddToFileList() override {}
    void cboAudioFile_Click() override {}
    void cboAudioFile_Change() override {}
    void cboMidiFile_Click() override {}
    void cmdWaveBrowse_Click() override {}
    void cmdMidiBrowse_Click() override {}
    void cmdWaveEdit_Click() override {}
    QString MidiFile(int) const override { return {}; }
    void SetWaveParms() override {}
    void cmdRecord_Click() override {}
    void cmdCD_Click() override {}
    void cmdPatchMapEdit_Click() override {}
    void cmdDrumKitEdit_Click() override {}
    void cmdPatchMapBrowse_Click() override {}
    void LoadEnsembleFile(const QString&) override {}
    void AssignChannels() override {}
    void txtKeyMin_LostFocus() override {}
    void txtKeyMax_LostFocus() override {}
    void optStereo_Click(int) override {}
    void optBeatDetect_Click(int) override {}
    void optFilter_Click(int) override {}
    void cboMidiPatch_Click() override {}
    void txtTempo_LostFocus() override {}
    void txtPitchMode_KeyPress(int&) override {}
    void txtPitchMode_LostFocus() override {}
    void txtStartPoint_LostFocus() override {}
    void txtEndPoint_LostFocus() override {}
    void cmdPlay_Click() override {}
    void cmdTempoTapper_Click() override {}
    void cmdStop_Click() override {}
    void CheckTempoStatus() override {}
    void ExtendTaps() override {}
    void MMControl_Done(int) override {}
    void chkTempoDetect_Click() override {}
    void cboRes_Click() override {}
    void cmdOK_Click() override { Unload(); }
};

// The Convert command and the unattended run, counted.
class StandInConversion final : public forms::Conversion {
  public:
    StandInConversion() { forms::Forms().Provide<forms::Conversion>(this); }
    ~StandInConversion() override { forms::Forms().Provide<forms::Conversion>(nullptr); }
    void ConvertProject() override { ++conversions; }
    int RunUnattended() override {
        ++unattended;
        return 0;
    }
    void LogUnattendedRefusal(const QStringList&, const QString&) override { ++refusals; }
    int conversions = 0;
    int refusals = 0;
    int unattended = 0;
};
