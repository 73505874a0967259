/*
 * Steps through a stored duel one turn at a time. `create` first checks that the stored turns lead
 * to the stored outcome, then sets up two states: `final_`, which stays as stored, and `replay_`,
 * which starts with only the books and gains one turn with each `submit_action`. The length of the
 * history in `replay_` is the position in the replay, so no separate counter has to be kept in
 * step.
 */
#include "backends/replay.h"

#include "platform/json.h"
#include "platform/log.h"
#include "rules/event.h"
#include "rules/game_rules.h"
#include "rules/game_view.h"

namespace duel {

std::unique_ptr<ReplayBackend> ReplayBackend::create(std::shared_ptr<GameRules> rules,
                                                     const Json& final_state, int view_player_id,
                                                     const std::string& opponent_name) {
    if (!rules) {
        log_line("Replay: no rule set");
        return nullptr;
    }
    if (view_player_id != 0 && view_player_id != 1) {
        log_line("Replay: the viewer is not a player of the duel");
        return nullptr;
    }
    auto stored = std::make_shared<GameState>();
    if (!stored->init_json(rules, final_state)) {
        log_line("Replay: the rule set cannot read the stored duel");
        return nullptr;
    }
    // The whole duel is rebuilt once here, so a replay that would drift from the stored
    // outcome is refused before anything is shown.
    GameState check;
    switch (check.replay(rules, *stored)) {
        case GameState::Replay::books_refused:
            log_line("Replay: the rule set refuses the stored duel's books");
            return nullptr;
        case GameState::Replay::turn_invalid:
            log_line("Replay: a stored turn is not valid under this rule set");
            return nullptr;
        case GameState::Replay::ok: break;
    }
    // The history is compared as well as the end position, because `submit_action` later plays the
    // stored entries one by one.
    if (!(check.core() == stored->core()) || check.history() != stored->history()) {
        log_line("Replay: replaying the stored turns does not reach the stored outcome");
        return nullptr;
    }

    std::unique_ptr<ReplayBackend> backend(new ReplayBackend());
    backend->rules = rules;
    backend->read_only = true;
    // A new state is needed, since `check` already stands at the last turn.
    backend->replay_ = std::make_shared<GameState>();
    backend->replay_->init(rules, stored->book_ids());
    // This empties `stored`, so its books have to be read before it.
    backend->final_ = std::move(stored);
    backend->viewer_ = view_player_id;
    backend->opponent_ = std::make_shared<const Json>(Json{{"user_name", opponent_name}});
    return backend;
}

std::shared_ptr<GameView> ReplayBackend::get_view() const {
    auto view = std::make_shared<GameView>();
    if (!view->init(*replay_, viewer_)) return nullptr;
    return view;
}

std::shared_ptr<GameState> ReplayBackend::get_state() const {
    // For a duel of 5 turns this is null while 0 to 4 are shown and the stored state from the
    // fifth on; a duel without turns gives it at once.
    return turns_shown() >= turn_count() ? final_ : nullptr;
}

void ReplayBackend::register_started_callback(StartedCallback callback) {
    if (callback) callback();
}

bool ReplayBackend::submit_action(const std::vector<std::string>&) {
    // The count of turns shown is also the index of the next one: after 2 turns, entry 2 is the
    // third.
    const size_t next = turns_shown();
    if (next >= turn_count()) return false;
    const TurnEvents turn = replay_->simulate_turn_events(final_->history()[next]);
    // Called through a local copy, so a callback that registers another one does not destroy
    // itself while running. The view is built after the turn is played and shows its result.
    if (UpdateCallback callback = update_callback_) callback(get_view(), turn);
    return true;
}

}  // namespace duel
