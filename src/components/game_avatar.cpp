/*
 * Writes a player's record into the portrait, health and mana elements. ready() binds them, and
 * redraw() does nothing unless all five were found. old_hp and old_mp are handed to raise_delta()
 * with the new values, so changes are measured between redraws.
 */
#include "components/game_avatar.h"

#include "components/avatar.h"
#include "components/combatant_deltas.h"
#include "global/global.h"
#include "global/sound.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "rules/game_state.h"

#include <algorithm>

namespace duel {

DUEL_REGISTER_CONTROLLER(GameAvatar, "game_avatar");

void GameAvatar::ready() {
    Elements& e = *el_;
    e.avatar = bind<Avatar>("avatar");
    e.hp_label = bind<Label>("hp_label");
    e.mana_box = bind<Control>("mana_box");
    e.mp_label = bind<Label>("mana_box/mp_label");
    e.mp_regen_label = bind<Label>("mana_box/mp_regen_label");
    e.bound = e.avatar && e.hp_label && e.mana_box && e.mp_label && e.mp_regen_label;
    if (e.avatar) {
        // The portrait has its own flag, so it is handed over before the portrait draws; redraw()
        // does the same to pick up a later change.
        e.avatar->flipped = flipped;
        e.avatar->redraw();
    }
}

void GameAvatar::redraw(const PlayerRecord& player, std::optional<int> mp_left) {
    Elements& e = *el_;
    if (!e.bound) return;
    e.avatar->flipped = flipped;
    e.avatar->redraw();

    // Only the shown number is held at 0; raise_delta() below gets the unclamped health.
    e.hp_label->set_text(std::to_string(std::max(0, player.hp)));
    if (raise_delta(old_hp, player.hp, e.hp_label, HEALTH_DELTA_COLOR) < 0 && global().sound)
        global().sound->play_sound("lose_health");
    // Queued spells spend mp_left, not mp: they raise no delta.
    raise_delta(old_mp, player.mp, e.mp_label, MANA_DELTA_COLOR);

    // With mp 10 and mp_left 7 the label reads 7, while the delta above was worked out from 10.
    e.mp_label->set_text(std::to_string(mp_left.value_or(player.mp)));
    e.mp_regen_label->set_text(signed_text(player.mp_regen));
}

bool GameAvatar::set_property(std::string_view name, const Value& value) {
    if (name == "flipped") {
        auto on = value_bool(value);
        // A value that does not convert to a bool is refused and leaves flipped as it was.
        if (!on) return false;
        flipped = *on;
        return true;
    }
    return Control::set_property(name, value);
}

Value GameAvatar::get_property(std::string_view name) const {
    if (name == "flipped") return flipped;
    return Control::get_property(name);
}

}  // namespace duel
