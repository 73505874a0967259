/*
 * Finds the card's elements and puts them in a blank starting state, ready for its owner to fill
 * in through the public pointers.
 */
#include "components/avatar_profile.h"

#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(AvatarProfile, "avatar_profile");

void AvatarProfile::ready() {
    avatar = bind<Node>("avatar");
    name_label = bind<Label>("name_label");
    fc_label = bind<Label>("fc_label");
    wins_label = bind<Label>("wins_label");
    online_label = bind<Label>("online_label");
    buttons = bind<Control>("buttons");
    challenge_button = bind<BaseButton>("buttons/challenge");
    // Clears the text the layout came with; a label that was not found is skipped.
    for (Label* label : {name_label, fc_label, wins_label, online_label})
        if (label) label->set_text("");
    if (buttons) buttons->hide();
}

}  // namespace duel
