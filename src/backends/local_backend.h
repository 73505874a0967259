#pragma once
// What the two local backends (the AI and the tutorial) share: the full state of the duel,
// kept here, with the local player always player 0; the callbacks as registered; views that
// are new objects on every call.
#include "global/backend.h"
#include "rules/event.h"
#include "rules/game_state.h"

#include <array>

namespace duel {

class LocalBackend : public Backend {
public:
    std::shared_ptr<GameView> get_view() const override;
    std::shared_ptr<GameState> get_state() const override;
    std::optional<std::vector<std::string>> get_current_move() const override {
        return std::nullopt;
    }
    std::shared_ptr<const Json> get_opponent() const override { return nullptr; }
    void register_started_callback(StartedCallback callback) override {
        started_callback = std::move(callback);
    }
    void register_update_callback(UpdateCallback callback) override {
        update_callback = std::move(callback);
    }

    std::shared_ptr<GameState> state;  // null until the duel starts
    StartedCallback started_callback;
    UpdateCallback update_callback;

protected:
    // False while the backend answers as if no duel existed.
    virtual bool in_duel() const { return state != nullptr; }
    // Creates and initialises the state with [local books, opponent's books]; false, with a
    // log line and no state, when the rules library refuses them.
    bool create_state(const std::vector<std::string>& local_books,
                      const std::vector<std::string>& opponent_books);
    void call_started();
    // Resolves one turn [local action, opponent's action] into its events; call_update
    // hands them to the update callback with a fresh view.
    TurnEvents resolve_turn(const Action& local_action, const Action& opponent_action);
    void call_update(const TurnEvents& turn);
};

}  // namespace duel
