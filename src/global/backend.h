#pragma once
// The backend contract: what every source of a duel (online, local AI, tutorial) offers the
// screens. Screens hold only this interface, through `global().backend`.
#include "platform/object.h"
#include "platform/signal.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duel {

using Json = nlohmann::ordered_json;

class GameRules;
class GameState;
class GameView;
struct TurnEvents;

// An Object, so that timers and signals connected to a backend end when it is released.
class Backend : public Object {
public:
    // Takes no arguments; registered by the waiting screen.
    using StartedCallback = std::function<void()>;
    // The local player's view after a turn and that turn's events.
    using UpdateCallback =
        std::function<void(std::shared_ptr<GameView> view, const TurnEvents& turn)>;

    Backend() = default;
    ~Backend() override = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Seconds per turn; 0 means no limit.
    virtual int get_time_limit() const = 0;
    // The local player's view, or null while no duel runs.
    virtual std::shared_ptr<GameView> get_view() const = 0;
    // The full state once the duel is over, else null.
    virtual std::shared_ptr<GameState> get_state() const = 0;
    // An action already submitted for the current turn, or nullopt.
    virtual std::optional<std::vector<std::string>> get_current_move() const = 0;
    // The opponent's profile (an object with at least `user_name`), or null.
    virtual std::shared_ptr<const Json> get_opponent() const = 0;
    // The milliseconds left in the current turn by the clock of whoever keeps it (the game
    // server), when it says; nullopt: the turn has the whole time limit.
    virtual std::optional<int64_t> get_time_left_ms() const { return std::nullopt; }

    // Registering an empty callable removes the callback.
    virtual void register_started_callback(StartedCallback callback) = 0;
    virtual void register_update_callback(UpdateCallback callback) = 0;

    // Starts the duel with the local player's one to three book ids, or asks for one.
    virtual void submit_books(const std::vector<std::string>& book_ids) = 0;
    // The local player's action for the current turn; false when refused.
    virtual bool submit_action(const std::vector<std::string>& action) = 0;
    virtual void leave_game() = 0;

    // The rule set of this duel.
    std::shared_ptr<GameRules> rules;
    // True once the duel has ended without winners (only the online backend sets it).
    bool forfeited = false;
    // Who forfeited such a duel, as the server names it; -1 when it named nobody.
    int forfeiting_player_id = -1;
    // A move that `submit_action` accepted did not reach the game after all (only the online
    // backend emits it): no update follows it, so the duel screen chooses again.
    Signal<> move_refused;
    // True for a duel watched again: nothing can be queued, and its results lead back to
    // the match history.
    bool read_only = false;
    // The AI's name when the opponent is the AI ("Normal AI"), which also gives it its own
    // portrait on the duel screen; empty for a person.
    std::string ai_name;
    // The duel screen hands the action over as the commit begins and plays the `end_turn`
    // animation meanwhile (online: the move is on its way at once). Otherwise it hands it over
    // once the animation has ended, as local backends, which answer within the call, expect.
    bool submit_at_commit = false;
};

}  // namespace duel
