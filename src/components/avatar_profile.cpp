#include "components/avatar_profile.h"

#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "scenes/find_element.h"

namespace duel {

namespace {
constexpr const char* layout = "components/avatar_profile";
}

void AvatarProfile::ready() {
    avatar = find_element<Node>(*this, layout, "avatar");
    name_label = find_element<Label>(*this, layout, "name_label");
    fc_label = find_element<Label>(*this, layout, "fc_label");
    wins_label = find_element<Label>(*this, layout, "wins_label");
    online_label = find_element<Label>(*this, layout, "online_label");
    buttons = find_element<Control>(*this, layout, "buttons");
    challenge_button = find_element<BaseButton>(*this, layout, "buttons/challenge");
    for (Label* label : {name_label, fc_label, wins_label, online_label})
        if (label) label->set_text("");
    if (buttons) buttons->hide();
}

void register_avatar_profile() {
    if (!has_controller("AvatarProfile")) register_controller<AvatarProfile>("AvatarProfile");
}

}  // namespace duel
