#pragma once
// What a test client knows of a duel: it picks random valid actions from the server's view,
// and a mirror replays the same turns with the rules library to check the server's pushes.
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "rules/game_state.h"

namespace duel::test {

class DuelPlayer {
public:
    explicit DuelPlayer(unsigned seed) : rng_(seed) {}
    bool load_rules(const nlohmann::ordered_json& rules_json);
    // A valid action for the view's player: up to three spells tried at random.
    std::vector<std::string> pick(const nlohmann::ordered_json& view_json);
    const RulesPtr& rules() const { return rules_; }

private:
    RulesPtr rules_;
    std::mt19937 rng_;
};

// The same duel resolved locally, turn by turn.
class DuelMirror {
public:
    bool start(const RulesPtr& rules, const std::vector<std::string>& books0,
               const std::vector<std::string>& books1);
    nlohmann::ordered_json resolve(const Action& a0, const Action& a1);
    nlohmann::ordered_json view(int player) const;
    nlohmann::ordered_json state() const { return state_.as_json(); }
    bool ended() const { return !state_.winners().empty(); }
    const GameState& game() const { return state_; }
    std::vector<int> winners() const { return state_.winners(); }

private:
    GameState state_;
};

// A finished duel of two random players, as a single-player game's final state.
nlohmann::ordered_json play_local_duel(const RulesPtr& rules, unsigned seed);

}  // namespace duel::test
