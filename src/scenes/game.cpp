/*
 * Runs one duel on screen as a cycle of choosing, waiting and showing. Presses on spells edit a
 * queue that is checked against the local copy of the duel's state; ending the turn submits that
 * queue to the backend and waits. The backend's update then puts both players' actions in the
 * lists and hands the turn's events to the event timer, while a refusal returns the screen to
 * choosing. `ui_state` decides which input counts at each stage, and `leaving_` shuts out late
 * input and updates once the screen is on its way out.
 */
#include "scenes/game.h"

#include "components/avatar.h"
#include "components/confirm_popup.h"
#include "components/countdown_timer.h"
#include "components/game_avatar.h"
#include "components/mana_bar.h"
#include "components/spell_button_list.h"
#include "components/spell_select.h"
#include "components/sticky_list.h"
#include "global/backend.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/button.h"
#include "platform/json.h"
#include "platform/label.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "rules/game_view.h"
#include "scenes/game_effects.h"

#include <algorithm>

namespace duel {

// Uses `&=` rather than a short-circuiting test, so the lookup goes on after a miss and one run
// tries every required element. Only those decide the result; the three found through get_node may
// be absent and are tested where they are used.
bool Game::bind_elements() {
    auto find = [this](auto*& slot, const char* path) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(slot)>>;
        slot = bind<T>(path);
        return slot != nullptr;
    };
    bool ok = true;
    ok &= find(el_.spell_select, "ui/spell_select");
    ok &= find(el_.end_turn_button, "ui/end_turn_button");
    ok &= find(el_.countdown_timer, "ui/countdown_timer");
    ok &= find(el_.my_mana_bar, "ui/my_mana_bar");
    ok &= find(el_.my_spell_list, "ui/my_spell_list");
    ok &= find(el_.enemy_spell_list, "ui/enemy_spell_list");
    ok &= find(el_.my_avatar, "ui/my_avatar");
    ok &= find(el_.enemy_avatar, "ui/enemy_avatar");
    ok &= find(el_.my_stickies, "ui/my_stickies");
    ok &= find(el_.enemy_stickies, "ui/enemy_stickies");
    ok &= find(el_.enemy_name, "ui/enemy_name");
    ok &= find(el_.event_timer, "ui/event_timer");
    ok &= find(el_.animation_player, "ui/animation_player");
    ok &= find(el_.back_button, "ui/back_button");
    ok &= find(el_.spell_animation_area, "ui/spell_animation_area");
    el_.turn_label = dynamic_cast<Label*>(get_node("ui/turn_label"));  // captions only
    el_.my_name = dynamic_cast<Label*>(get_node("ui/my_name"));
    el_.replay_banner = dynamic_cast<Control*>(get_node("ui/replay_banner"));
    // The effects layer is a child of the animation area, so it is made only when the lookups have
    // succeeded.
    if (ok) {
        el_.effects = el_.spell_animation_area->add(std::make_unique<SpellEffects>());
        el_.effects->set_full_rect();
    }
    el_.bound = ok;
    return ok;
}

DUEL_REGISTER_CONTROLLER(Game, "game");

// Out of line: the event records are complete here.
Game::Game() : Screen("game", QuitRequest::BACK) {}
// Copies only the Screen part; elements, state and flags start from their defaults, and the copy
// binds its own elements in on_ready.
Game::Game(const Game& other) : Screen(other) {}
Game::~Game() = default;

void Game::on_ready() {
    Backend* b = backend();
    if (!bind_elements()) return;
    if (!b) {
        log_line("The duel screen has no backend");
        return;
    }
    // 1-2. The duel as the backend sees it; choosing.
    if (!reload_state()) return;
    // Must come before anything that indexes players by `player_id`, such as set_books below.
    if (std::shared_ptr<GameView> view = b->get_view()) player_id = view->view_player_id();
    ui_state = CHOOSING_SPELLS;
    if (b->read_only) can_cast_spells = false;  // a replay only steps on
    // Who is who: the player, and the AI by its level with its own portrait; a replay says so.
    if (el_.my_name) el_.my_name->set_text(you_text);
    if (!b->ai_name.empty())
        if (Avatar* portrait = el_.enemy_avatar->avatar())
            portrait->set_portrait(Avatar::ai_portrait);
    if (el_.replay_banner) el_.replay_banner->set_visible(b->read_only);
    // 3. The backend's update; a released screen is never called (the slot is cleared on exit).
    b->register_update_callback(
        [self = WeakRef<Game>(this)](std::shared_ptr<GameView> view, const TurnEvents& turn) {
            if (Game* game = self.get()) game->on_backend_update(std::move(view), turn);
        });
    // A move accepted at first but refused later (online) is chosen again as well.
    b->move_refused.connect(this, &Game::choose_again);
    // 4.
    el_.end_turn_button->button_down.connect(this, [this] {
        if (!end_turn_check || end_turn_check()) on_end_turn_button_pressed();
    });
    el_.my_spell_list->pressed.connect(this, &Game::on_my_spell_list_pressed);
    el_.event_timer->timeout.connect(this, &Game::on_event_timer_timeout);
    // 5.
    el_.my_spell_list->set_spells({});
    // The enemy's spells can't be edited, so this list shows tooltips at once from the start; the
    // player's own list does so only while no choice is being made.
    el_.enemy_spell_list->set_immediately_show_tooltip(true);
    // 6.
    el_.spell_select->enabled_filter = [this](const Spell& s) { return player_can_cast(s); };
    el_.spell_select->unlocked_filter = [this](const Spell& s) {
        return player_has_unlocked_spell(s);
    };
    // A replay learns nothing: its locks are plain, and say nothing of learning.
    el_.spell_select->unlockable_filter = [this](const Spell& s) {
        return !is_replay() && player_can_unlock_spell(s);
    };
    el_.spell_select->lock_note = [this](const Spell& s) {
        return is_replay() ? std::string() : selection().lock_reason(s);
    };
    // The books come after the four filters are in place, so the selection never holds spells
    // without the rules for showing them.
    el_.spell_select->set_books(state.players()[size_t(player_id)].books);
    el_.spell_select->spell_press.connect(this, &Game::on_spell_enqueue);
    // 7.
    el_.back_button->button_down.connect(this, &Game::on_back_button_pressed);
    // 8.
    const int limit = b->get_time_limit();
    // A limit of 0 means an untimed duel: the timer is hidden and its `finished` signal is not
    // connected.
    if (limit == 0) {
        el_.countdown_timer->hide();
    } else {
        el_.countdown_timer->finished.connect(this, &Game::on_countdown_finished);
        start_countdown();
    }
    // 9. The close request is the back request on this screen (see Screen).
    // Desktop keys: Enter or Space ends the turn the way the end-turn button does (so a
    // check of the button sees them too); Escape is the back request (Screen).
    if (App* a = app()) {
        a->key_pressed.connect(this, [this](const AppEvent& e) {
            const bool end_turn = (e.key == Key::ENTER && !e.alt) || e.key == Key::SPACE;
            if (end_turn && is_shown() && el_.end_turn_button->is_visible_in_tree())
                el_.end_turn_button->button_down.emit();
        });
    }
    start(finish_set_up());
}

// Waits one frame before the first redraw. When the backend already holds a move for this turn,
// the move is put in the queue and committed along the same path as a button press. The optional
// is tested, not the list, so an empty move is committed as well.
Task<> Game::finish_set_up() {
    // 10-12.
    co_await next_frame();
    redraw();
    if (Backend* b = backend()) {
        if (std::optional<std::vector<std::string>> move = b->get_current_move()) {
            el_.my_spell_list->set_spells(*move);
            on_end_turn_button_pressed();
        }
    }
    if (Sound* sound = global().sound) sound->set_music("battle");
}

// Returns a copy, so callers can try out a changed queue without touching the list on screen; a
// list with no spells set reads as an empty queue.
std::vector<std::string> Game::queue() const {
    if (!el_.my_spell_list || !el_.my_spell_list->get_spells()) return {};
    return *el_.my_spell_list->get_spells();
}

// Built afresh on each call from the current state, queue and stage, so it must be asked for again
// after any of them changes. The static empty records stand in before the state is loaded or when
// the backend has no rules, and outlive the call.
SelectionRules Game::selection() const {
    static const PlayerRecord no_player;
    static const GameRules no_rules;
    const Backend* b = backend();
    const GameRules* rules = b && b->rules ? b->rules.get() : &no_rules;
    const PlayerRecord& me =
        state.is_initialized() ? state.players()[size_t(player_id)] : no_player;
    return SelectionRules(me, queue(), ui_state == CHOOSING_SPELLS, *rules);
}

void Game::on_spell_enqueue(const Spell* spell) {
    if (!spell || !can_cast_spells || ui_state != CHOOSING_SPELLS || leaving_) return;
    // The spell queued may differ from the one pressed, as the selection rules pick it. The whole
    // candidate queue is then validated, not just the new spell, and an invalid one leaves the
    // list as it was.
    const Spell* to_queue = selection().spell_to_queue(*spell);
    std::vector<std::string> candidate = queue();
    candidate.push_back(to_queue->get_id());
    if (!state.is_valid_action(player_id, candidate)) return;
    el_.my_spell_list->set_spells(std::move(candidate));
    redraw();
}

// Takes one entry out by position, so of two equal spells only the pressed one goes: index 1 of A,
// B, A leaves A, A. What remains must itself be a valid action, otherwise the press does nothing.
void Game::on_my_spell_list_pressed(int index, const Spell* /*spell*/) {
    if (ui_state != CHOOSING_SPELLS || leaving_) return;
    std::vector<std::string> candidate = queue();
    if (index < 0 || size_t(index) >= candidate.size()) return;
    candidate.erase(candidate.begin() + index);
    if (!state.is_valid_action(player_id, candidate)) return;
    el_.my_spell_list->set_spells(std::move(candidate));
    redraw();
}

// Draws everything from `state` and the queue. The player's own mana, avatar and tech levels allow
// for what is queued, through the selection rules; the enemy's side is drawn from the state alone.
// Does nothing until the elements are bound and a state is loaded.
void Game::redraw() {
    if (!el_.bound || !state.is_initialized()) return;
    const PlayerRecord& me = state.players()[size_t(player_id)];
    const PlayerRecord& them = state.players()[size_t(1 - player_id)];
    const SelectionRules rules = selection();
    const int mp_left = rules.player_mp_left();

    el_.enemy_avatar->redraw(them);
    // The AI's name comes first, then the opponent's user name if it is a string; failing both,
    // the label is emptied.
    std::string name;
    if (const Backend* b = backend(); b && !b->ai_name.empty()) {
        name = b->ai_name;
    } else if (b) {
        if (std::shared_ptr<const Json> opponent = b->get_opponent()) {
            const Json user_name = Global::dict_has(*opponent, "user_name", Json());
            if (user_name.is_string()) name = user_name.get<std::string>();
        }
    }
    el_.enemy_name->set_text(name);
    el_.enemy_stickies->redraw(them.stickies);
    el_.my_mana_bar->redraw(me, mp_left);
    el_.my_avatar->redraw(me, mp_left);
    el_.my_stickies->redraw(me.stickies);
    el_.spell_select->set_tech_levels(rules.player_effective_tech());
    el_.my_spell_list->redraw();
    el_.spell_select->redraw_spells();
    const std::optional<std::string> upgraded = rules.player_upgraded_book_id();
    const Backend* b = backend();
    el_.spell_select->redraw_tech_upgrades(upgraded && b && b->rules ? b->rules->get_book(*upgraded)
                                                                     : nullptr);
    if (el_.turn_label) el_.turn_label->set_text("Turn " + std::to_string(state.turn_number()));
}

// The stage test makes a repeated press harmless: commit leaves CHOOSING_SPELLS before its first
// wait.
void Game::on_end_turn_button_pressed() {
    if (ui_state != CHOOSING_SPELLS || leaving_ || !el_.bound) return;
    start(commit());
}

bool Game::is_replay() const {
    const Backend* b = backend();
    return b && b->read_only;
}

// Time running out commits the queue as it stands, without asking `end_turn_check`. A countdown
// that ends after the move was committed is ignored.
void Game::on_countdown_finished() {
    if (ui_state != CHOOSING_SPELLS || leaving_ || !el_.bound) return;
    global().summon_notification(times_up_text);
    on_end_turn_button_pressed();
}

// Prefers the backend's own remaining time, held within the limit: with a limit of 30, a reported
// 45000 ms becomes 30000 and -200 becomes 0. Without one the countdown starts from the full limit.
void Game::start_countdown() {
    Backend* b = backend();
    const int limit = b ? b->get_time_limit() : 0;
    if (limit <= 0) return;
    if (const std::optional<int64_t> left = b->get_time_left_ms())
        el_.countdown_timer->set_time_left_ms(std::clamp<int64_t>(*left, 0, limit * 1000));
    else
        el_.countdown_timer->set_seconds(limit);
}

Task<> Game::commit() {
    // Runs up to its first wait at once, so a second press already finds the screen waiting.
    play_sound("button");
    el_.spell_select->on_close_book();
    // The queue is copied before any wait, because an update arriving during the animation
    // overwrites the list it comes from.
    const std::vector<std::string> action = queue();
    ui_state = WAITING_FOR_UPDATE;
    reload_state();
    redraw();
    Backend* b = backend();
    if (b && b->submit_at_commit) {
        // The move is on its way while the animation plays; its update may come meanwhile.
        committing_ = true;
        // A refusal can come two ways: as this return value, or as a `move_refused` signal during
        // the animation, which choose_again only records in a flag. If submit_action returned true
        // but the flag is set, `accepted` ends up false.
        bool accepted = b->submit_action(action);
        if (el_.animation_player->play("end_turn")) co_await el_.animation_player->finished();
        committing_ = false;
        accepted &= !refused_while_committing_;
        refused_while_committing_ = false;
        // `committing_` is already cleared here; otherwise choose_again would just record the
        // refusal again and the screen would stay waiting.
        if (!accepted) {
            choose_again();
        } else if (ui_state != CHOOSING_SPELLS) {
            el_.my_spell_list->set_immediately_show_tooltip(true);
        }
        co_return;
    }
    if (el_.animation_player->play("end_turn")) co_await el_.animation_player->finished();
    el_.my_spell_list->set_immediately_show_tooltip(true);
    // The backend is looked up again because it may have changed during the animation; having none
    // counts as a refusal.
    b = backend();
    const bool accepted = b && b->submit_action(action);
    if (!accepted) choose_again();
}

void Game::choose_again() {
    // A refusal during the commit's animation is acted on when the animation has ended.
    if (committing_) {
        refused_while_committing_ = true;
        return;
    }
    // Only a screen still waiting goes back to choosing, so a second refusal, or one that comes
    // after the update, changes nothing.
    if (ui_state != WAITING_FOR_UPDATE || leaving_) return;
    // No update follows a refusal: choose again, with the queue as it was.
    log_line("The action was refused; choosing again");
    ui_state = CHOOSING_SPELLS;
    el_.my_spell_list->set_immediately_show_tooltip(false);
    // Undoes the slide that commit played, so the lists return to their places for choosing.
    el_.animation_player->play_backwards("end_turn");
    redraw();
}

// Takes the result of a turn. The forfeit test comes first because a forfeited duel goes to the
// results whether or not a turn came with the update.
void Game::on_backend_update(std::shared_ptr<GameView> view, const TurnEvents& turn) {
    Backend* b = backend();
    if (!b || leaving_) return;
    if (b->forfeited) {
        log_line("Game was forfeit");
        leave_for("game_results", false);
        return;
    }
    if (!view || view->history().empty()) {
        log_line("The duel screen got an update without a turn");
        return;
    }
    const Turn& last = view->history().back();
    const int viewer = view->view_player_id();
    // The player's list now shows the action recorded in the history, which replaces whatever was
    // queued. A turn is indexed by player, so `1 - viewer` is the opponent.
    el_.my_spell_list->set_spells(last[size_t(viewer)]);
    el_.enemy_spell_list->set_spells(last[size_t(1 - viewer)]);
    // The events are copied because `turn` is only borrowed for this call, while they are played
    // over later ticks.
    events.assign(turn.events.begin(), turn.events.end());
    playing_actions_ = turn.actions;
    ui_state = SHOWING_SIMULATION;
    // The first batch comes as soon as the commit's animation has brought the lists to the
    // middle (at the next tick when it is over), then one a tick.
    AnimationPlayer* anim = el_.animation_player;
    const bool sliding = anim->is_playing() && anim->current_animation() == "end_turn";
    // The delay is what remains of the slide: with a length of 1.0 and a position of 0.4 the first
    // batch waits 0.6. The max keeps it from going below zero.
    el_.event_timer->start_first_after(
        sliding ? std::max(0.0, anim->animation("end_turn")->length() - anim->current_position())
                : 0.0);
}

// Refreshes the local copy of the duel from the backend's view. A false result stops the set-up in
// on_ready, whereas commit goes on without looking at it.
bool Game::reload_state() {
    Backend* b = backend();
    std::shared_ptr<GameView> view = b ? b->get_view() : nullptr;
    if (!view) {
        log_line("The duel screen found no view of the duel");
        return false;
    }
    if (!state.of_game_view(*view)) {
        log_line("The duel screen could not load the view of the duel");
        return false;
    }
    return true;
}

void Game::on_back_button_pressed() {
    // A duel watched again is only left, back to the match history: there is nothing to forfeit.
    if (Backend* b = backend(); b && b->read_only) {
        play_sound("button");
        if (!leaving_) leave_for("match_history", true);
        return;
    }
    start(ask_forfeit());
}

Task<> Game::ask_forfeit() {
    play_sound("button");
    if (forfeit_question_open_ || leaving_) co_return;  // one question at a time
    // Stays set for as long as the popup is open, and every way out must clear it, or the question
    // could not be asked again.
    forfeit_question_open_ = true;
    // Held weakly so that the question doesn't keep the duel's backend alive; the comparison after
    // the wait then tells whether it is still the same one.
    const WeakRef<Backend> asked(backend());
    auto* popup = global().summon_confirm("[center]Are you sure you want to forfeit?[/center]");
    if (!popup) {
        forfeit_question_open_ = false;
        co_return;
    }
    // Nothing (the popup went with the screen) counts as no.
    const bool confirmed = (co_await popup->popup_closed).value_or(false);
    forfeit_question_open_ = false;
    if (!confirmed) co_return;
    // The answer may come after the duel moved on: act only on the same duel, still shown.
    Backend* b = backend();
    if (leaving_ || !is_shown() || !b || b != asked.get()) {
        log_line("The forfeit answer came after the duel ended; nothing done");
        co_return;
    }
    // The backend is told first, while it is known to be the duel that was asked about; leave_for
    // then sets `leaving_`, so later updates are ignored.
    b->leave_game();
    leave_for("title", true);
}

// The flag is set before the scene change starts, so handlers that run during it already see the
// screen as leaving.
void Game::leave_for(const std::string& scene, bool backwards) {
    leaving_ = true;
    if (SceneLoader* loader = global().scene_loader) loader->goto_scene(scene, backwards);
}

// False as soon as the loader begins to leave this screen, even though it is still in the tree;
// the Enter and Space keys and the forfeit answer rely on this.
bool Game::is_shown() const {
    if (is_queued_for_deletion() || !is_inside_tree()) return false;
    const SceneLoader* loader = global().scene_loader;
    if (!loader || !loader->current_scene) return true;  // a screen shown on its own (tests)
    return loader->current_scene.get() == this && !loader->is_leaving_current_scene();
}

// These helpers turn a player's index into that player's side of the screen, whichever index the
// viewer has. They need bound elements.
SpellButtonList* Game::spell_list_of(int player) const {
    return player == player_id ? el_.my_spell_list : el_.enemy_spell_list;
}
GameAvatar* Game::avatar_of(int player) const {
    return player == player_id ? el_.my_avatar : el_.enemy_avatar;
}
// Falls back to the whole avatar display when it has no `avatar` child that is a Control, so
// callers get an element to aim at either way.
Control* Game::portrait_of(int player) const {
    GameAvatar* display = avatar_of(player);
    auto* portrait = dynamic_cast<Control*>(display->get_node("avatar"));
    return portrait ? portrait : display;
}
StickyList* Game::stickies_of(int player) const {
    return player == player_id ? el_.my_stickies : el_.enemy_stickies;
}

}  // namespace duel
