#pragma once
// `game`: the duel screen. It keeps its own copy of the duel, lets the local player queue a
// turn's spells under the selection rules, commits the queue to the current backend, and
// plays the resolved turn's event records back in batches (game_playback.cpp) until the
// duel goes on or is over.
//
// Index: fields; elements (bound in `ready`); set-up; selection rules (game_selection.h);
// queueing and removing; redraw; commit; the backend's update; playback; leaving.
#include "global/scene_loader.h"
#include "platform/signal.h"
#include "platform/task.h"
#include "rules/event.h"
#include "rules/game_state.h"
#include "scenes/game_selection.h"
#include "scenes/screen.h"

#include <nlohmann/json_fwd.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duel {

using Json = nlohmann::ordered_json;

class AnimationPlayer;
class Backend;
class BaseButton;
class CountdownTimer;
class GameAvatar;
class GameView;
class Label;
class ManaBar;
class SpellButtonList;
class SpellEffects;
class SpellSelect;
class StickyList;
class Timer;

class Game : public Screen, public BackendScreen {
    DUEL_NODE_CLONE(Game)
public:
    static constexpr const char* layout = "scenes/game";
    // Said when the countdown ends the turn for the player.
    static constexpr const char* times_up_text = "Time's up";
    // The local player's name on the duel screen.
    static constexpr const char* you_text = "You";
    enum UiState { CHOOSING_SPELLS, WAITING_FOR_UPDATE, SHOWING_SIMULATION };

    Game();
    // A copy (layouts are copied) takes the settings, never a duel in progress.
    Game(const Game& other);
    ~Game() override;

    int player_id = 0;
    GameState state;
    std::deque<Ev> events;  // still to play
    bool animate_events = true;
    bool can_cast_spells = true;
    UiState ui_state = CHOOSING_SPELLS;
    Signal<> turn_animation_finished;
    // Asked at a press of the end-turn button (or of a key that presses it) before
    // on_end_turn_button_pressed (the tutorial's check of the guided turns): false keeps the
    // turn open. Empty: every press commits. The countdown's end commits without asking.
    std::function<bool()> end_turn_check;

    // A duel watched again (a read-only backend).
    bool is_replay() const;
    // The queue: the local list's spells.
    std::vector<std::string> queue() const;

    void on_spell_enqueue(const Spell* spell);
    void on_my_spell_list_pressed(int index, const Spell* spell);
    void on_end_turn_button_pressed();
    // The countdown reached zero: the turn ends as a press would, and the player is told why.
    void on_countdown_finished();
    void on_backend_update(std::shared_ptr<GameView> view, const TurnEvents& turn);
    void on_event_timer_timeout();
    void on_back_button_pressed();
    void redraw();

    // The selection rules on the current state and queue.
    SelectionRules selection() const;
    bool player_can_cast(const Spell& spell) const { return selection().player_can_cast(spell); }
    bool player_has_unlocked_spell(const Spell& spell) const {
        return selection().player_has_unlocked_spell(spell);
    }
    bool player_can_unlock_spell(const Spell& spell) const {
        return selection().player_can_unlock_spell(spell);
    }
    std::vector<int> player_effective_tech() const { return selection().player_effective_tech(); }

    // True once this screen has asked for another screen: it then accepts nothing more.
    bool is_leaving() const { return leaving_; }

    // The backend of this duel, handed over by the scene change; null when there was none
    // or once `global` has released it.
    Backend* backend() const { return backend_.get(); }
    void set_backend(WeakRef<Backend> backend) override { backend_ = std::move(backend); }

protected:
    // Set-up, in its documented order.
    void on_ready() override;
    // Escape and a close request of the window ask the forfeit question.
    void back_action() override { on_back_button_pressed(); }

private:
    struct Elements {
        bool bound = false;
        SpellSelect* spell_select = nullptr;
        BaseButton* end_turn_button = nullptr;
        CountdownTimer* countdown_timer = nullptr;
        ManaBar* my_mana_bar = nullptr;
        SpellButtonList* my_spell_list = nullptr;
        SpellButtonList* enemy_spell_list = nullptr;
        GameAvatar* my_avatar = nullptr;
        GameAvatar* enemy_avatar = nullptr;
        StickyList* my_stickies = nullptr;
        StickyList* enemy_stickies = nullptr;
        Label* enemy_name = nullptr;
        Label* turn_label = nullptr;
        Label* my_name = nullptr;
        Control* replay_banner = nullptr;
        Timer* event_timer = nullptr;
        AnimationPlayer* animation_player = nullptr;
        BaseButton* back_button = nullptr;
        Control* spell_animation_area = nullptr;
        SpellEffects* effects = nullptr;
    };
    bool bind_elements();
    Task<> finish_set_up();
    Task<> commit();
    // Sets the countdown to the turn's time left (the backend's clock, else the whole limit).
    void start_countdown();
    // Back to choosing after a refused move, with the queue kept.
    void choose_again();
    Task<> ask_forfeit();
    // Playback (game_playback.cpp): what each event shows, after it has been applied.
    void show_event(const Ev& event);
    void redraw_player(int player);
    void fly_spell(const Ev& event);
    void end_playback();
    // Reloads `state` from the backend's view; false (logged) when there is none.
    bool reload_state();
    // The lists, avatars and sticky lists of a player id.
    SpellButtonList* spell_list_of(int player) const;
    GameAvatar* avatar_of(int player) const;
    StickyList* stickies_of(int player) const;
    // The portrait inside a combatant display: where spell effects start, land and shake.
    Control* portrait_of(int player) const;
    void leave_for(const std::string& scene, bool backwards);
    // Still the screen shown, with no change of screen under way.
    bool is_shown() const;

    WeakRef<Backend> backend_;
    Elements el_;
    Turn playing_actions_;  // the actions of the turn played back
    bool leaving_ = false;
    bool forfeit_question_open_ = false;
    bool committing_ = false;                // the commit's animation plays, the move is out
    bool refused_while_committing_ = false;  // and the backend refused it meanwhile
};

}  // namespace duel
