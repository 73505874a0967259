#pragma once
// The AI: regret matching over candidate actions of both players for the simultaneous turn,
// each pair scored by an evaluation two turns on (the second turn played myopically by both);
// it then plays a reply to a model of the opponent made of their regret-matching mix and their
// myopic move, drawn from a mix over its candidates by their worth, so that no fixed line beats
// it. Three levels differ in candidates and in how noisy the mix is; the hard level also
// models the opponent as the normal level choosing from their side of the same public state.
//
// A choice can be made in slices (begin, step, take_action) so that a caller on a frame loop
// spreads it over several frames; get_action does it at once. The work of a slice counts
// simulated turns, not time, so a seeded choice is the same however it is sliced.
//
// The arena's yardsticks live here too: random valid actions, the best move after one turn
// (greedy), the first AI (cfr-1.0, kept fixed) and a deeper reference (search2: an equilibrium
// at every second-turn node too).
#include <cstdint>
#include <memory>
#include <random>

#include "rules/game_view.h"

namespace duel {

class Strategy {
public:
    enum class Kind { CFR, CFR_1_0, SEARCH2, RANDOM, GREEDY };
    enum class Level { EASY, NORMAL, HARD };

    Strategy();
    ~Strategy();
    Strategy(const Strategy&) = delete;
    Strategy& operator=(const Strategy&) = delete;

    void init_cfr_strategy(const RulesPtr& rules, Level level = Level::NORMAL);
    void init_cfr_1_0_strategy(const RulesPtr& rules);  // the first AI, unchanged
    void init_search2_strategy(const RulesPtr& rules);  // the deeper reference
    void init_random_strategy(const RulesPtr& rules);   // a random valid action
    void init_greedy_strategy(const RulesPtr& rules);   // the best action after one turn
    void seed(std::uint64_t value);

    // Always a valid action for the view's player (the empty action when nothing else is).
    Action get_action(const GameView& view);

    // The same choice in slices. begin drops a choice in progress; step does about `turns`
    // simulated turns of work and reports whether the choice is made; take_action finishes
    // what is left, returns the action and ends the choice.
    void begin(const GameView& view);
    bool step(std::size_t turns);
    Action take_action();
    bool choosing() const { return search_ != nullptr; }
    bool ready() const;  // a choice is in progress and its work is done

    Kind kind() const { return kind_; }
    Level level() const { return level_; }

    // Names for settings and the arena: "easy", "normal", "hard".
    static const char* level_name(Level level);
    static bool level_of_name(std::string_view name, Level& level);

private:
    struct Search;
    Kind kind_ = Kind::CFR;
    Level level_ = Level::NORMAL;
    RulesPtr rules_;
    std::mt19937_64 rng_;
    std::unique_ptr<Search> search_;
};

}  // namespace duel
