#pragma once
// The state of one duel and the resolution of its turns into event records.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "rules/game_rules.h"

namespace duel {

using Action = std::vector<std::string>;  // spell ids in casting order
using Turn = std::array<Action, 2>;       // indexed by player id

struct StickyInstance {
    const Sticky* sticky = nullptr;
    int amount = 0;
    Duration duration;  // what is left of it
    bool operator==(const StickyInstance&) const = default;
};

struct PlayerRecord {
    int hp = 0, max_hp = 0, mp = 0, mp_regen = 0;
    std::vector<int> tech;  // one level per book, in book order
    std::vector<const Book*> books;
    std::vector<StickyInstance> stickies;
    bool operator==(const PlayerRecord&) const = default;
};

// What resolution works on: everything a turn can change except the history.
struct DuelCore {
    std::array<PlayerRecord, 2> players;
    int turn = 0;  // turns resolved so far
    bool operator==(const DuelCore&) const = default;
};

class GameView;
struct Ev;
struct TurnEvents;

class GameState {
public:
    GameState();
    ~GameState();
    GameState(const GameState&);
    GameState& operator=(const GameState&);

    // Starts a duel: both players' book ids (1 to 3 known, distinct books each).
    bool init(const RulesPtr& rules, const std::array<std::vector<std::string>, 2>& books);
    // Loads what as_json yields; false (and one log line) on anything inconsistent.
    bool init_json(const RulesPtr& rules, const nlohmann::ordered_json& object);
    bool of_game_view(const GameView& view);
    // The duel of `stored` played again into this state under `rules`: started from its books
    // and given its turns one by one, each checked before it is played. The caller compares
    // the outcome with `stored`.
    enum class Replay { ok, books_refused, turn_invalid };
    Replay replay(const RulesPtr& rules, const GameState& stored);

    bool is_valid_action(int player, const Action& action) const;
    // Resolves one turn. An invalid action is logged and played as the empty action.
    void simulate(const Turn& actions);
    nlohmann::ordered_json simulate_events(const Turn& actions);  // a JSON array of records
    // The same turn's events typed (rules/event.h), as the client plays them back.
    TurnEvents simulate_turn_events(const Turn& actions);
    // The same, with the records as JSON text: exactly simulate_events(actions).dump().
    std::string simulate_events_text(const Turn& actions);
    // Replays one record; one it cannot apply leaves the state unchanged and returns false.
    bool apply_event(const nlohmann::ordered_json& event);
    // The same for an event; `actions` are the turn's, what a TURN_ACTIONS event appends to
    // the history. An OTHER event changes nothing.
    bool apply_event(const Ev& event, const Turn& actions);

    std::vector<int> winners() const;  // empty while running, both ids for a draw
    nlohmann::ordered_json as_json() const;
    // The same object as text, exactly as_json().dump() writes it, without building the tree:
    // the server writes a duel's state and views every turn.
    std::string as_json_text() const;
    // Appends that text; with `view_player_id` 0 or 1 the object ends with it, as a view's does.
    void append_json_text(std::string& out, int view_player_id = -1) const;

    bool is_initialized() const { return data_ != nullptr; }
    const std::array<PlayerRecord, 2>& players() const { return core_.players; }
    // Each player's books by id, in their order: what `init` takes to start this duel again.
    std::array<std::vector<std::string>, 2> book_ids() const;
    const std::vector<Turn>& history() const { return history_; }
    int turn_number() const { return core_.turn + 1; }  // 1 in the first turn
    const RulesPtr& rules() const { return rules_; }
    const RuleData* data() const { return data_.get(); }
    const DuelCore& core() const { return core_; }

private:
    bool event_fits(const Ev& e, const Turn& actions) const;
    // Resolves a turn into its events and appends what it records to the history.
    bool resolve_recorded(const Turn& actions, std::vector<Ev>& events);

    RulesPtr rules_;
    std::shared_ptr<const RuleData> data_;
    DuelCore core_;
    std::vector<Turn> history_;
};

}  // namespace duel
