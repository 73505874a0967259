#include "online_fixture.h"

#include "components/notification.h"
#include "components/text_entry_popup.h"
#include "platform/line_edit.h"

#include <fstream>
#include <sstream>

namespace duel::test {

bool OnlineScreens::notified(const std::string& text) const {
    auto* banner = dynamic_cast<Notification*>(global().scene_loader->notification);
    if (!banner) return false;
    if (banner->text == text) return true;
    for (const Notification::Entry& e : banner->future_notifications)
        if (e.text == text) return true;
    return false;
}

std::string OnlineScreens::saved_text() const {
    std::ifstream in(global().saved_data_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool OnlineScreens::answer_text_entry(const std::optional<std::string>& text) {
    auto* popup = dynamic_cast<TextEntryPopup*>(h.root().get_node("text_entry_popup"));
    if (!popup) {
        ADD_FAILURE() << "no text entry popup is open";
        return false;
    }
    h.frames(2);
    if (!text) {
        h.click(Vec2{4, 4});  // outside the panel
        return true;
    }
    if (popup->line_edit()) popup->line_edit()->set_text(*text);
    return h.click("text_entry_popup/ui/done_button");
}

bool OnlineScreens::answer_confirm(bool yes) {
    if (!h.root().get_node("confirm_popup")) {
        ADD_FAILURE() << "no confirmation is open";
        return false;
    }
    h.frames(2);
    return h.click(yes ? "confirm_popup/nine_patch_rect/yes_button"
                       : "confirm_popup/nine_patch_rect/no_button");
}

}  // namespace duel::test
