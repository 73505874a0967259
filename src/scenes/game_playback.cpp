// The duel screen's playback of a resolved turn: one batch of compatible event records per
// tick of "ui/event_timer", each applied to the screen's state and shown on the element it
// concerns, with a spell effect over the combatants; then back to choosing, or the results.
#include "scenes/game.h"

#include "global/backend.h"
#include "components/game_avatar.h"
#include "components/mana_bar.h"
#include "components/spell_button_list.h"
#include "components/spell_select.h"
#include "components/sticky_display.h"
#include "components/sticky_list.h"
#include "components/countdown_timer.h"
#include "global/global.h"
#include "global/sound.h"
#include "platform/animation_player.h"
#include "platform/json.h"
#include "platform/log.h"
#include "scenes/game_effects.h"
#include "scenes/game_events.h"

namespace duel {
namespace {

bool is_player(int id) { return id == 0 || id == 1; }

Vec2 centre_of(const Control* c) {
    const Rect r = c->get_global_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace

void Game::on_event_timer_timeout() {
    if (!animate_events || !el_.bound) return;
    if (events.empty()) {
        if (ui_state == SHOWING_SIMULATION) end_playback();
        return;
    }
    for (const Json& event : take_event_batch(events)) {
        // A record the rules library refuses changes nothing and is still shown as it comes.
        state.apply_event(event);
        show_event(event);
        show_effect_of(event);
    }
}

void Game::show_event(const Json& event) {
    if (!event.is_object() || !state.is_initialized()) return;
    const PlayerRecord& me = state.players()[size_t(player_id)];
    const PlayerRecord& them = state.players()[size_t(1 - player_id)];
    auto redraw_player = [&](int player) {
        if (player == player_id) {
            el_.my_mana_bar->redraw(me);
            el_.my_avatar->redraw(me);
        } else if (is_player(player)) {
            el_.enemy_avatar->redraw(them);
        }
    };
    const std::string type = string_field(event, "type");
    const int player = int_field(event, "player", -1);
    const int index = int_field(event, "index", -1);
    const int sticky_index = int_field(event, "sticky_index", -1);
    if (type == "fire_spell") {
        play_sound("fire_spell");
        if (is_player(player)) spell_list_of(player)->flash_spell(index);
        redraw_player(player);
    } else if (type == "player_mp") {
        redraw_player(player);
    } else if (type == "effect") {
        const Json& effect = event.contains("effect") ? event["effect"] : Json();
        const std::string kind = effect.is_object() ? string_field(effect, "kind") : "";
        const int target = effect.is_object() ? int_field(effect, "target_player", -1) : -1;
        if (kind == "health" || kind == "mana_regen" || kind == "mana") {
            redraw_player(target);
        } else if (kind == "tech") {
            el_.spell_select->set_tech_levels(player_effective_tech());
        } else if (kind == "sticky" && is_player(target)) {
            stickies_of(target)->redraw_append(state.players()[size_t(target)].stickies);
        }
    } else if (type == "spell_countered") {
        if (is_player(player)) spell_list_of(player)->spell_countered(index);
    } else if (type == "sticky_amount_changed" || type == "sticky_duration_changed") {
        if (is_player(player))
            stickies_of(player)->redraw_update(state.players()[size_t(player)].stickies);
    } else if (type == "sticky_activated") {
        if (is_player(player)) stickies_of(player)->flash_sticky(sticky_index);
    } else if (type == "sticky_expired") {
        if (is_player(player)) stickies_of(player)->redraw_remove(sticky_index);
    }
}

// The spell effects beyond the documented reactions: they start now, end before the next
// tick and are never waited for.
void Game::show_effect_of(const Json& event) {
    if (!el_.effects || !event.is_object()) return;
    const std::string type = string_field(event, "type");
    const int player = int_field(event, "player", -1);
    if (!is_player(player)) return;
    auto spell_at = [&](int index) -> const Spell* {
        const std::optional<std::vector<std::string>>& spells = spell_list_of(player)->get_spells();
        std::string id = string_field(event, "spell");
        if (spells && index >= 0 && size_t(index) < spells->size()) id = (*spells)[size_t(index)];
        return state.rules() ? state.rules()->get_spell(id) : nullptr;
    };
    if (type == "fire_spell") {
        const Spell* spell = spell_at(int_field(event, "index", -1));
        if (!spell) return;
        // Toward the opponent unless every effect of the spell is on its caster; then it rises
        // into the arena and fades there.
        bool on_self = !spell->get_effects().empty();
        for (const Effect& e : spell->get_effects()) on_self &= e.target_self;
        const Vec2 from = centre_of(portrait_of(player));
        const Vec2 arena = centre_of(el_.spell_animation_area);
        const Vec2 to = on_self ? from + (arena - from) * 0.45f : centre_of(portrait_of(1 - player));
        el_.effects->fly(Global::get_spell_texture(spell->get_id()), from, to);
    } else if (type == "spell_countered") {
        const Spell* spell = spell_at(int_field(event, "index", -1));
        if (!spell) return;
        // Short of mana, the spell breaks in its caster's hands; else on the defender.
        const int at = string_field(event, "reason") == "mana" ? player : 1 - player;
        el_.effects->shatter(Global::get_spell_texture(spell->get_id()), centre_of(portrait_of(at)));
    } else if (type == "spell_hit") {
        const int target = int_field(event, "target_player", -1);
        el_.effects->shake(portrait_of(is_player(target) ? target : 1 - player));
    } else if (type == "sticky_activated") {
        const int index = int_field(event, "sticky_index", -1);
        const std::vector<StickyDisplay*>& displays = stickies_of(player)->sticky_displays();
        if (index >= 0 && size_t(index) < displays.size()) el_.effects->pulse(displays[size_t(index)]);
    }
}

// The end of playback. The winners are looked at before choosing begins again, so a finished
// duel never accepts a commit while the results screen loads.
void Game::end_playback() {
    Backend* b = backend();
    if (!b || !reload_state()) {
        // An absent view (the duel is being left): nothing to show, and no change of screen.
        ui_state = CHOOSING_SPELLS;
        return;
    }
    const bool over = !state.winners().empty();
    ui_state = over ? WAITING_FOR_UPDATE : CHOOSING_SPELLS;
    el_.my_spell_list->set_spells({});
    el_.enemy_spell_list->set_spells({});
    el_.my_spell_list->set_immediately_show_tooltip(false);
    if (!over && b->get_time_limit() > 0) el_.countdown_timer->set_seconds(b->get_time_limit());
    redraw();
    if (over) {
        log_line("Game is over");
        leave_for("game_results", false);
        return;
    }
    el_.animation_player->play_backwards("end_turn");
    turn_animation_finished.emit();
}

}  // namespace duel
