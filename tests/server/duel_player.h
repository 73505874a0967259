#pragma once
// Picks random valid actions for a player from the server's view, as a test client would.
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "rules/game_rules.h"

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

}  // namespace duel::test
