/*
 * Ties the form types declared in the forms namespace to the concrete classes that implement them,
 * so that this one place has to include every implementation header. Each Bind call hands the
 * registry a small factory that takes an owner widget and returns a newly allocated form, and a
 * form's constructor runs only when its factory is called. The conversion object is the exception,
 * being passed as an existing instance.
 */
#include "app/bind_forms.h"

#include "conversion/conversion_driver.h"
#include "conversion/frm_results.h"
#include "conversion/frm_status.h"
#include "ensembles/frm_drum.h"
#include "ensembles/frm_ens.h"
#include "forms/registry.h"
#include "media/cd/frm_cd.h"
#include "media/decoders/frm_decoders.h"
#include "media/live/frm_live.h"
#include "media/options/frm_customize.h"
#include "media/player/frm_player.h"
#include "media/recorder/frm_record.h"
#include "outside/bridge_loader.h"
#include "project_editor/frm_properties.h"
#include "project_editor/frm_tapper.h"
#include "shell/frm_main.h"
#include "wizard/frm_wizard.h"

namespace app {

void BindProgramForms() {
    forms::Registry& registry = forms::Forms();
    // The owner argument is left unnamed and dropped, so the main window is built without a
    // parent. The leading :: selects the global class, not the forms type used as the key.
    registry.Bind<forms::frmMain>([](QWidget*) { return new ::frmMain(); });

    // ProgramConversion() runs during this call, unlike the form constructors, and its address is
    // passed on, so that object must outlive any use through the registry.
    registry.Provide<forms::Conversion>(&Global::ProgramConversion());
    registry.Bind<forms::frmStatus>([](QWidget* owner) { return new ::frmStatus(owner); });
    registry.Bind<forms::frmResults>([](QWidget* owner) { return new ::frmResults(owner); });

    registry.Bind<forms::frmMP3>([](QWidget* owner) { return new media::frmMP3(owner); });
    registry.Bind<forms::frmWMA>([](QWidget* owner) { return new media::frmWMA(owner); });
    registry.Bind<forms::frmAAC>([](QWidget* owner) { return new media::frmAAC(owner); });
    registry.Bind<forms::frmAIFF>([](QWidget* owner) { return new media::frmAIFF(owner); });
    registry.Bind<forms::frmProperties>(
        [](QWidget* owner) { return new project_editor::frmProperties(owner); });
    registry.Bind<forms::frmEns>([](QWidget* owner) { return new Ensembles::frmEns(owner); });
    registry.Bind<forms::frmDrum>([](QWidget* owner) { return new Ensembles::frmDrum(owner); });
    registry.Bind<forms::frmTapper>([](QWidget* owner) { return new project_editor::frmTapper(owner); });
    // Global::Bridge() is evaluated inside the factory, so the form gets whatever it returns at
    // creation time, not at binding time.
    registry.Bind<forms::frmLive>([](QWidget* owner) { return new media::frmLive(Global::Bridge(), owner); });
    registry.Bind<forms::frmCD>([](QWidget* owner) { return new media::frmCD(owner); });
    registry.Bind<forms::frmCustomize>([](QWidget* owner) { return new media::frmCustomize(owner); });
    registry.Bind<forms::frmPlayer>([](QWidget* owner) { return new media::frmPlayer(owner); });
    registry.Bind<forms::frmRecord>([](QWidget* owner) { return new media::frmRecord(owner); });
    // The wizard also receives the registry itself. Calling Forms() again keeps the lambda free of
    // captures, as using the local reference would need one.
    registry.Bind<forms::frmWizard>(
        [](QWidget* owner) { return new wizard::FrmWizard(owner, forms::Forms()); });
}

} // namespace app
