#pragma once
// The AI: regret matching over candidate actions of both players for the simultaneous turn,
// each pair scored by an evaluation two turns on (the second turn played myopically by both);
// it then plays the best reply to a model of the opponent made of their regret-matching mix
// and their myopic move. Seedable for reproducible tests.
#include <cstdint>
#include <memory>
#include <random>

#include "rules/game_view.h"

namespace duel {

class Strategy {
 public:
  enum class Kind { CFR, RANDOM, GREEDY };

  Strategy();
  ~Strategy();

  void init_cfr_strategy(const RulesPtr& rules);
  void init_random_strategy(const RulesPtr& rules);  // a random valid action
  void init_greedy_strategy(const RulesPtr& rules);  // the best action after one turn
  void seed(std::uint64_t value);

  // Always a valid action for the view's player (the empty action when nothing else is).
  Action get_action(const GameView& view);

  Kind kind() const { return kind_; }

 private:
  Kind kind_ = Kind::CFR;
  RulesPtr rules_;
  std::mt19937_64 rng_;
};

}  // namespace duel
