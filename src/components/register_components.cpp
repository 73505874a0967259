// The controllers of the components, registered by name for the layouts that use them.
#include "components/component_helpers.h"
#include "components/confirm_popup.h"
#include "components/delta_anim.h"
#include "components/notification.h"
#include "components/text_entry_popup.h"
#include "components/tooltip.h"

namespace duel {

void register_components() {
    static const bool done = [] {
        register_controller<Tooltip>("Tooltip");
        register_controller<Notification>("Notification");
        register_controller<ConfirmPopup>("ConfirmPopup");
        register_controller<TextEntryPopup>("TextEntryPopup");
        register_controller<DeltaAnim>("DeltaAnim");
        return true;
    }();
    (void)done;
}

}  // namespace duel
