/*
 * Shows one player's health, mana and regeneration in a compact panel, drawing its icons with the
 * same ManaGems as the mana bar. Unless ready finds every element, redraw does nothing.
 */
#include "components/player_stats.h"

#include "components/combatant_deltas.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "rules/game_state.h"

#include <cstdio>

namespace duel {

DUEL_REGISTER_CONTROLLER(PlayerStats, "player_stats");

void PlayerStats::ready() {
    Elements& e = *el_;
    e.hp_label = bind<Label>("hp_label");
    e.mp_label = bind<Label>("mp_label");
    e.mp_gain_label = bind<Label>("mp_gain_label");
    // A failed bind gives a null row, which take_template accepts and reports as false.
    const bool icons = icons_->take_template(bind<Control>("mp_icons"), "mp_icon_template");
    e.bound = e.hp_label && e.mp_label && e.mp_gain_label && icons;
}

void PlayerStats::redraw(const PlayerRecord& player, std::optional<int> mp_left) {
    Elements& e = *el_;
    if (!e.bound) return;
    const int left = mp_left.value_or(player.mp);
    char health[32];
    std::snprintf(health, sizeof health, "%d/%d", player.hp, player.max_hp);
    e.hp_label->set_text(health);
    raise_delta(old_hp, player.hp, e.hp_label, HEALTH_DELTA_COLOR);
    // The delta follows the player's actual mana while the label shows what is left: with mp 5 and
    // mp_left 2, raise_delta gets 5 and the label reads 2.
    raise_delta(old_mp, player.mp, e.mp_label, MANA_DELTA_COLOR);
    icons_->fill(current_mana_cap(), player.mp, left);
    e.mp_label->set_text(std::to_string(left));
    // The sign rule of the combatant display: "(+3)", "(+0)", "(-2)", never "(+-2)".
    char gain[24];
    std::snprintf(gain, sizeof gain, "(%s)", signed_text(player.mp_regen).c_str());
    e.mp_gain_label->set_text(gain);
}

}  // namespace duel
