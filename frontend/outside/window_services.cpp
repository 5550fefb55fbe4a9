/*
 * Shows the core's messages as toolkit message boxes and sends the help requests of the toolkit to
 * the help pages, both from a single call to UseWindowServices.
 */
#include "outside/window_services.h"

#include "core/services.h"
#include "outside/outside_tools.h"
#include "toolkit/services.h"

namespace Global {

namespace {

class ToolkitMessages final : public MessageService {
  public:
    void ShowMessage(const QString& text, MessageIcon icon, const QString& title,
                     std::int32_t helpContext) override {
        // Stands for an icon value outside the four cases below.
        nw::MsgIcon shown = nw::MsgIcon::Information;
        switch (icon) {
        case MessageIcon::Critical:
            shown = nw::MsgIcon::Stop;
            break;
        case MessageIcon::Exclamation:
            shown = nw::MsgIcon::Exclamation;
            break;
        case MessageIcon::Question:
            shown = nw::MsgIcon::Question;
            break;
        case MessageIcon::Information:
            shown = nw::MsgIcon::Information;
            break;
        }
        nw::MsgBox(text, shown, nw::MsgButtons::OK, title, helpContext);
    }
};

} // namespace

void UseWindowServices() {
    // Static because SetMessageService gets only its address: the object must outlive this call,
    // and a repeated call hands over the same one.
    static ToolkitMessages messages;
    SetMessageService(&messages);
    nw::SetHelpHandler([](int context) { ShowHelpTopic(context); });
}

} // namespace Global
