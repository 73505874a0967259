/*
 * Pairs each controller name with the class that drives it, for the components of the duel screen.
 */
#include "components/duel_components.h"

#include "components/avatar.h"
#include "components/countdown_timer.h"
#include "components/game_avatar.h"
#include "components/mana_bar.h"
#include "components/player_stats.h"
#include "components/spell_button.h"
#include "components/spell_button_list.h"
#include "components/spell_select.h"
#include "components/sticky_display.h"
#include "components/sticky_list.h"
#include "platform/layout.h"

namespace duel {

void register_duel_components() {
    register_controller<SpellButton>("spell_button");
    register_controller<SpellButtonList>("spell_button_list");
    register_controller<SpellSelect>("spell_select");
    register_controller<Avatar>("avatar");
    register_controller<GameAvatar>("game_avatar");
    register_controller<PlayerStats>("player_stats");
    register_controller<ManaBar>("mana_bar");
    register_controller<StickyDisplay>("sticky_display");
    register_controller<StickyList>("sticky_list");
    // This name also stands in the DUEL_REGISTER_CONTROLLER line of countdown_timer.cpp, as
    // "game_avatar" does in game_avatar.cpp, so a rename has to change both places to keep them in
    // step.
    register_controller<CountdownTimer>("countdown_timer");
}

}  // namespace duel
