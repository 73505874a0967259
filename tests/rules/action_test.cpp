// is_valid_action: what a player may queue in one turn.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace duel::test {
namespace {

struct Case {
    const char* what;
    Action action;
    bool valid;
};

// Player 0 holds Bloodlust (one level learned) and Frost (none); 3 mana in the first turn,
// 5 after it. Player 1 holds Tricks.
GameState prepared() {
    // The tech spell comes first in the queue because bloodlust_1 is castable only once its level
    // is learned, and a level learned earlier in the same queue counts.
    GameState s = new_duel(builtin_rules(), {"bloodlust", "regulation"}, {"tricks"});
    s.simulate({Action{"bloodlust_tech", "bloodlust_1"}, Action{}});
    return s;
}

TEST(ValidAction, Table) {
    GameState s = prepared();
    const PlayerRecord& me = s.players()[0];
    // Levels are listed in the order of the player's books. These checks pin what the table relies
    // on: with 5 mana and a cost of 1, four casts would be affordable, so that row is refused for
    // its length and not for its mana.
    ASSERT_EQ(me.tech, (std::vector<int>{1, 0}));
    ASSERT_EQ(me.mp, 5);
    const int razor = builtin_rules()->get_spell("bloodlust_1")->get_cost();
    ASSERT_EQ(razor, 1);
    // A queue is judged from left to right, with levels gained along the way. That is why swapping
    // bloodlust_tech and bloodlust_2 changes the result, and why one regulation_tech, raising the
    // level from 0 to 1, is not enough for regulation_2. A turn takes at most one tech spell, even
    // for different books.
    const std::vector<Case> cases = {
        {"nothing", {}, true},
        {"a learned spell", {"bloodlust_1"}, true},
        {"three spells", {"bloodlust_1", "bloodlust_1", "bloodlust_1"}, true},
        {"more spells than a turn allows",
         {"bloodlust_1", "bloodlust_1", "bloodlust_1", "bloodlust_1"},
         false},
        {"an unknown id", {"fireball"}, false},
        {"an unknown id after valid ones", {"bloodlust_1", "fireball"}, false},
        {"a spell of a book the player lacks", {"tricks_tech"}, false},
        {"a spell not yet learned", {"bloodlust_2"}, false},
        {"learning then casting the next spell", {"bloodlust_tech", "bloodlust_2"}, true},
        {"casting before learning it", {"bloodlust_2", "bloodlust_tech"}, false},
        {"learning one book does not teach the other", {"bloodlust_tech", "regulation_1"}, false},
        {"learning a book and casting its first spell", {"regulation_tech", "regulation_1"}, true},
        {"two tech spells", {"bloodlust_tech", "regulation_tech"}, false},
        {"the same tech spell twice", {"regulation_tech", "regulation_tech"}, false},
        {"a second-level spell that needs two levels", {"regulation_tech", "regulation_2"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.is_valid_action(0, c.action), c.valid) << c.what;
    }
    // The empty action is valid for a real player, so the id alone causes these refusals.
    EXPECT_FALSE(s.is_valid_action(2, {})) << "player ids are 0 and 1";
    EXPECT_FALSE(s.is_valid_action(-1, {}));
    EXPECT_TRUE(s.is_valid_action(1, {"tricks_tech"}));
    EXPECT_FALSE(s.is_valid_action(1, {"bloodlust_1"}));
}

TEST(ValidAction, ManaLimit) {
    // The costs of the queue add up against the mana held (3 at the start), the limit included.
    for (int cost : {1, 2, 3, 4}) {
        SCOPED_TRACE("cost " + std::to_string(cost));
        Json set = builtin_json();
        for (Json& sp : set["spells"]) {
            if (sp["id"] == "bloodlust_1") sp["cost"] = cost;
        }
        GameState s = new_duel(rules_from(set), {"bloodlust"}, {"tricks"});
        ASSERT_EQ(s.players()[0].mp, 3);
        // The tech spell adds nothing to the sum: at cost 3 the queue still fits into 3 mana. With
        // two casts only cost 1 passes, since 2 * 1 = 2 fits and 2 * 2 = 4 does not.
        EXPECT_EQ(s.is_valid_action(0, {"bloodlust_tech", "bloodlust_1"}), cost <= 3);
        EXPECT_EQ(s.is_valid_action(0, {"bloodlust_tech", "bloodlust_1", "bloodlust_1"}),
                  2 * cost <= 3);
    }
}

TEST(ValidAction, FullyLearnedBookHasNoMoreTech) {
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"tricks"}, {"tricks"});
    const int spells = rules->get_book("tricks")->spell_count();
    // One level per turn is the fastest way up, as a turn takes one tech spell. The level ends
    // equal to spell_count(), which is the limit tested below.
    for (int i = 0; i < spells; ++i) {
        ASSERT_TRUE(s.is_valid_action(0, {"tricks_tech"})) << "level " << i;
        s.simulate({Action{"tricks_tech"}, Action{}});
    }
    EXPECT_EQ(s.players()[0].tech, (std::vector<int>{spells}));
    EXPECT_FALSE(s.is_valid_action(0, {"tricks_tech"}));
    // An invalid action is played as the empty one and recorded so.
    {
        // The capture covers just this one call, so the single line belongs to the refused action.
        RulesLogCapture log;
        s.simulate({Action{"tricks_tech"}, Action{}});
        EXPECT_EQ(log.lines().size(), 1u);
    }
    EXPECT_EQ(s.history().back()[0], Action{});
    EXPECT_EQ(s.players()[0].tech, (std::vector<int>{spells}));
}

TEST(ValidAction, TotalLevelCountsEveryBook) {
    // A spell may need more levels in all than in its own book.
    Json set = builtin_json();
    for (Json& sp : set["spells"]) {
        // "level" is compared with the sum over all books. regulation_tech brings Regulation to 1
        // in both checks; the level of Bloodlust learned in between lifts the sum from 1 to 2.
        if (sp["id"] == "regulation_1") sp["level"] = 2;
    }
    RulesPtr rules = rules_from(set);
    GameState s = new_duel(rules, {"bloodlust", "regulation"}, {"tricks"});
    EXPECT_FALSE(s.is_valid_action(0, {"regulation_tech", "regulation_1"})) << "one level in all";
    s.simulate({Action{"bloodlust_tech"}, Action{}});
    EXPECT_TRUE(s.is_valid_action(0, {"regulation_tech", "regulation_1"})) << "two levels in all";
}

}  // namespace
}  // namespace duel::test
