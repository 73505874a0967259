// The duel screen's playback of a resolved turn: one batch of compatible events per tick of
// "ui/event_timer", each applied to the screen's state and shown on the element it concerns,
// with a spell effect over the combatants; then back to choosing, or the results.
#include "scenes/game.h"

#include "components/countdown_timer.h"
#include "components/game_avatar.h"
#include "components/mana_bar.h"
#include "components/spell_button_list.h"
#include "components/spell_select.h"
#include "components/sticky_display.h"
#include "components/sticky_list.h"
#include "global/backend.h"
#include "global/global.h"
#include "global/sound.h"
#include "platform/animation_player.h"
#include "platform/log.h"
#include "scenes/game_effects.h"
#include "scenes/game_events.h"

namespace duel {
namespace {

bool is_player(int id) { return id == 0 || id == 1; }

Vec2 centre_of(const Control* c) {
    const Rect r = c->global_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace

void Game::on_event_timer_timeout() {
    if (!animate_events || !el_.bound) return;
    if (events.empty()) {
        if (ui_state == SHOWING_SIMULATION) end_playback();
        return;
    }
    for (const Ev& event : take_event_batch(events)) {
        // An event the rules library refuses changes nothing and is still shown as it comes.
        state.apply_event(event, playing_actions_);
        show_event(event);
    }
}

// Every kind of event is named here: what it shows on the element it concerns, and the
// spell effects beyond that, which start now, end before the next tick and are never
// waited for.
void Game::show_event(const Ev& e) {
    if (!state.is_initialized()) return;
    switch (e.type) {
        case EvType::FIRE_SPELL:
            if (!is_player(e.player)) return;
            play_sound("fire_spell");
            spell_list_of(e.player)->flash_spell(e.index);
            redraw_player(e.player);
            fly_spell(e);
            return;
        case EvType::PLAYER_MP: redraw_player(e.player); return;
        case EvType::EFFECT:
            if (!is_player(e.target)) return;
            switch (e.kind) {
                case EK_HEALTH:
                case EK_REGEN:
                case EK_MANA: redraw_player(e.target); return;
                case EK_TECH: el_.spell_select->set_tech_levels(player_effective_tech()); return;
                case EK_STICKY:
                    stickies_of(e.target)->redraw_append(
                        state.players()[size_t(e.target)].stickies);
                    return;
            }
            return;
        case EvType::SPELL_COUNTERED:
            if (!is_player(e.player)) return;
            spell_list_of(e.player)->spell_countered(e.index);
            // Short of mana, the spell breaks in its caster's hands; else on the defender.
            if (e.spell && el_.effects)
                el_.effects->shatter(Global::get_spell_texture(e.spell->get_id()),
                                     centre_of(portrait_of(e.no_mana ? e.player : 1 - e.player)));
            return;
        case EvType::SPELL_HIT:
            if (is_player(e.player) && el_.effects)
                el_.effects->shake(portrait_of(is_player(e.target) ? e.target : 1 - e.player));
            return;
        case EvType::STICKY_AMOUNT:
        case EvType::STICKY_DURATION:
            if (is_player(e.player))
                stickies_of(e.player)->redraw_update(state.players()[size_t(e.player)].stickies);
            return;
        case EvType::STICKY_ACTIVATED:
            if (!is_player(e.player)) return;
            stickies_of(e.player)->flash_sticky(e.index);
            if (const std::vector<StickyDisplay*>& displays =
                    stickies_of(e.player)->sticky_displays();
                el_.effects && e.index >= 0 && size_t(e.index) < displays.size())
                el_.effects->pulse(displays[size_t(e.index)]);
            return;
        case EvType::STICKY_EXPIRED:
            if (is_player(e.player)) stickies_of(e.player)->redraw_remove(e.index);
            return;
        case EvType::TURN_ACTIONS:
        case EvType::TIME_POINT:
        case EvType::SPELL_BLOCKED:
        case EvType::OTHER: return;  // nothing beyond applying it
    }
}

void Game::redraw_player(int player) {
    if (player == player_id) {
        const PlayerRecord& me = state.players()[size_t(player_id)];
        el_.my_mana_bar->redraw(me);
        el_.my_avatar->redraw(me);
    } else if (is_player(player)) {
        el_.enemy_avatar->redraw(state.players()[size_t(1 - player_id)]);
    }
}

// Toward the opponent unless every effect of the spell is on its caster; then it rises into
// the arena and fades there.
void Game::fly_spell(const Ev& e) {
    const Spell* spell = e.spell;
    if (!spell || !el_.effects) return;
    bool on_self = !spell->effects().empty();
    for (const Effect& effect : spell->effects()) on_self &= effect.target_self;
    const Vec2 from = centre_of(portrait_of(e.player));
    const Vec2 arena = centre_of(el_.spell_animation_area);
    const Vec2 to = on_self ? from + (arena - from) * 0.45f : centre_of(portrait_of(1 - e.player));
    el_.effects->fly(Global::get_spell_texture(spell->get_id()), from, to);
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
    if (!over) start_countdown();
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
