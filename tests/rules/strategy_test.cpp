// The AI and the other arena players: always a valid action, reproducible with a seed, and
// every duel between them ends.
#include <gtest/gtest.h>

#include <random>

#include "rules/game_view.h"
#include "rules/strategy.h"
#include "rules_fixture.h"

namespace duel::test {
namespace {

using Init = void (Strategy::*)(const RulesPtr&);

struct Pairing {
  const char* name;
  Init a, b;
};

// Plays one duel; checks each action and returns the history.
std::vector<Turn> play(const RulesPtr& rules, Init a, Init b, std::uint64_t seed,
                       const std::array<std::vector<std::string>, 2>& books) {
  std::array<Strategy, 2> ai;
  (ai[0].*a)(rules);
  (ai[1].*b)(rules);
  ai[0].seed(seed);
  ai[1].seed(seed + 1);
  GameState s = new_duel(rules, books[0], books[1]);
  while (s.winners().empty()) {
    Turn t;
    for (int p = 0; p < 2; ++p) {
      GameView v;
      EXPECT_TRUE(v.init(s, p));
      t[static_cast<std::size_t>(p)] = ai[static_cast<std::size_t>(p)].get_action(v);
      EXPECT_TRUE(s.is_valid_action(p, t[static_cast<std::size_t>(p)])) << "turn " << s.turn_number();
    }
    s.simulate(t);
    if (s.turn_number() > 1000) {
      ADD_FAILURE() << "the duel does not end";
      break;
    }
  }
  return s.history();
}

TEST(Strategy, EveryPairingPlaysValidActionsToTheEnd) {
  const std::vector<Pairing> pairings = {
      {"cfr vs random", &Strategy::init_cfr_strategy, &Strategy::init_random_strategy},
      {"cfr vs greedy", &Strategy::init_cfr_strategy, &Strategy::init_greedy_strategy},
      {"greedy vs random", &Strategy::init_greedy_strategy, &Strategy::init_random_strategy},
      {"cfr vs cfr", &Strategy::init_cfr_strategy, &Strategy::init_cfr_strategy},
  };
  RulesPtr rules = builtin_rules();
  std::mt19937_64 rng(3);
  for (const Pairing& p : pairings) {
    SCOPED_TRACE(p.name);
    for (int duel = 0; duel < 3; ++duel) {
      std::vector<std::string> ids = rules->get_book_ids();
      std::shuffle(ids.begin(), ids.end(), rng);
      std::vector<Turn> h = play(rules, p.a, p.b, rng(), {std::vector(ids.begin(), ids.begin() + 3),
                                                          std::vector(ids.begin() + 3, ids.begin() + 6)});
      EXPECT_LE(h.size(), static_cast<std::size_t>(rules->data()->turn_limit));
      EXPECT_GE(h.size(), 2u);
    }
  }
}

TEST(Strategy, SameSeedSameDuel) {
  RulesPtr rules = builtin_rules();
  std::array<std::vector<std::string>, 2> books{std::vector<std::string>{"bloodlust", "tricks"},
                                                std::vector<std::string>{"regulation", "enticement", "refinement"}};
  auto a = play(rules, &Strategy::init_cfr_strategy, &Strategy::init_random_strategy, 11, books);
  auto b = play(rules, &Strategy::init_cfr_strategy, &Strategy::init_random_strategy, 11, books);
  EXPECT_EQ(a, b);
  auto c = play(rules, &Strategy::init_random_strategy, &Strategy::init_random_strategy, 12, books);
  auto d = play(rules, &Strategy::init_random_strategy, &Strategy::init_random_strategy, 13, books);
  EXPECT_NE(c, d) << "different seeds play differently";
}

TEST(Strategy, CastsWhenItCan) {
  // From the very first turn there is something better than doing nothing: learning.
  RulesPtr rules = builtin_rules();
  GameState s = new_duel(rules, {"bloodlust"}, {"regulation"});
  for (Init init : {&Strategy::init_cfr_strategy, &Strategy::init_greedy_strategy}) {
    Strategy ai;
    (ai.*init)(rules);
    ai.seed(5);
    GameView v;
    ASSERT_TRUE(v.init(s, 1));
    Action a = ai.get_action(v);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(s.is_valid_action(1, a));
  }
}

TEST(Strategy, FinishesAWoundedEnemy) {
  // The enemy has 2 health left and no shield: CFR and greedy both strike.
  RulesPtr rules = builtin_rules();
  GameState s = new_duel(rules, {"bloodlust"}, {"contrition"});
  Json j = s.as_json();
  j["players"][0]["tech"] = {1};
  j["players"][1]["hp"] = 2;
  ASSERT_TRUE(s.init_json(rules, j));
  for (Init init : {&Strategy::init_cfr_strategy, &Strategy::init_greedy_strategy}) {
    Strategy ai;
    (ai.*init)(rules);
    ai.seed(9);
    GameView v;
    ASSERT_TRUE(v.init(s, 0));
    Action a = ai.get_action(v);
    EXPECT_NE(std::find(a.begin(), a.end(), "bloodlust_1"), a.end()) << testing::PrintToString(a);
  }
}

TEST(Strategy, EmptyViewGivesTheEmptyAction) {
  Strategy ai;
  ai.init_cfr_strategy(builtin_rules());
  RulesLogCapture log;
  EXPECT_TRUE(ai.get_action(GameView()).empty());
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace duel::test
