// The front-end program: the shell, with the windows of the parts built on it
// bound to the shell's hooks here, where every part is linked.
#include "media/frm_decoders.h"
#include "media/frm_live.h"
#include "shell/conversion_hooks.h"
#include "shell/frm_main.h"
#include "shell/start.h"

namespace {

void InstallPartHooks() {
    Global::ConversionHooks& conversion = Global::ConversionWindows();
    conversion.RunDecoderWindow = [] { return Global::Long(media::DecodeWithWindow(frmMain::Instance())); };
    conversion.ShowLiveWindow = [] { media::ShowLiveWindow(frmMain::Instance()); };
}

} // namespace

int main(int argc, char** argv) {
    InstallPartHooks();
    return Global::Main(argc, argv);
}
