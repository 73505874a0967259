#pragma once
// What one player may see of a duel between turns: the whole state as it stands (both
// queues of the turn in progress are never part of a state) and whose view it is.
#include <nlohmann/json_fwd.hpp>

#include "rules/game_state.h"

namespace duel {

class GameView {
public:
    bool init(const GameState& state, int player);
    bool init_json(const RulesPtr& rules, const nlohmann::ordered_json& object);
    nlohmann::ordered_json as_json() const;
    // as_json().dump(), written directly; `text_of` does it for a state without copying it, and
    // `text_of_state_text` turns the state's own text into the view's (a view is the state and
    // whose view it is), for a caller that needs the state's text and both views each turn.
    std::string as_json_text() const { return text_of(state_, player_); }
    static std::string text_of(const GameState& state, int player);
    static std::string text_of_state_text(std::string_view state_text, int player);

    int view_player_id() const { return player_; }
    const std::vector<Turn>& history() const { return state_.history(); }
    int turn_number() const { return state_.turn_number(); }
    const std::array<PlayerRecord, 2>& players() const { return state_.players(); }
    const RulesPtr& rules() const { return state_.rules(); }
    const GameState& state() const { return state_; }
    bool is_initialized() const { return state_.is_initialized(); }

private:
    GameState state_;
    int player_ = 0;
};

}  // namespace duel
