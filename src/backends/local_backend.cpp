/*
 * Keeps the whole duel in one `GameState` and serves a local player from it. `create_state` must
 * succeed before `resolve_turn`, which uses `state` unchecked; `call_update` then passes the
 * events on with a new view.
 */
#include "backends/local_backend.h"

#include "platform/json.h"
#include "platform/log.h"
#include "rules/game_view.h"

namespace duel {

std::shared_ptr<GameView> LocalBackend::get_view() const {
    if (!in_duel()) return nullptr;
    auto view = std::make_shared<GameView>();
    if (!view->init(*state, 0)) return nullptr;
    return view;
}

std::shared_ptr<GameState> LocalBackend::get_state() const {
    // The full state is given out only once the duel has winners; until then callers have just the
    // view of player 0.
    if (!in_duel() || state->winners().empty()) return nullptr;
    return state;
}

bool LocalBackend::create_state(const std::vector<std::string>& local_books,
                                const std::vector<std::string>& opponent_books) {
    auto created = std::make_shared<GameState>();
    if (!created->init(rules, {local_books, opponent_books})) {
        log_line("Could not start the duel with these books");
        return false;
    }
    // Replaced only after `init` succeeded, so refused books leave the earlier `state` in place.
    state = std::move(created);
    return true;
}

void LocalBackend::call_started() {
    if (started_callback) started_callback();
}

TurnEvents LocalBackend::resolve_turn(const Action& local_action, const Action& opponent_action) {
    return state->simulate_turn_events({local_action, opponent_action});
}

void LocalBackend::call_update(const TurnEvents& turn) {
    // A copy: the callback may register another one, or clear its own slot.
    if (UpdateCallback callback = update_callback) callback(get_view(), turn);
}

}  // namespace duel
