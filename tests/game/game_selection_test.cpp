// The spell-selection rules on the built-in rule set: locks, the learnable lock, one tech
// spell a turn, the mana left, and levels that never drift however often they are asked.
#include "scenes/game_selection.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace duel {
namespace {

RulesPtr builtin_rules() {
    // Loaded on the first call and then shared by all the tests, so the rules must be treated as
    // read-only. A failed load is reported only in the test that made that first call.
    static RulesPtr rules = [] {
        std::ifstream in(std::string(DUEL_TEST_RES_DIR) + "/data/rules.json");
        std::stringstream text;
        text << in.rdbuf();
        auto loaded = std::make_shared<GameRules>();
        EXPECT_TRUE(loaded->load_json_string(text.str()));
        return loaded;
    }();
    return rules;
}

class Selection : public ::testing::Test {
protected:
    Selection() {
        EXPECT_TRUE(state_.init(rules_, std::array<std::vector<std::string>, 2>{
                                            {{"bloodlust", "regulation"}, {"tricks"}}}));
        // A copy of the first player's record. Tests change its mana and levels freely without
        // touching state_, which the rules library checks against.
        me_ = state_.players()[0];
    }
    // Reads me_ as it is at the call, so a test has to change the record first. With choosing
    // false the queue is treated as committed: it adds no level and takes no mana.
    SelectionRules rules_for(const Action& queue, bool choosing = true) const {
        return SelectionRules(me_, queue, choosing, *rules_);
    }
    // Dereferenced without a check, so the id must exist in the built-in rules.
    const Spell& spell(const char* id) const { return *rules_->get_spell(id); }

    RulesPtr rules_ = builtin_rules();
    GameState state_;
    PlayerRecord me_;
};

struct Row {
    const char* what;
    Action queue;
    const char* spell;
    bool unlocked, unlockable, can_cast;
    // Always filled, even where can_cast is false: offering a spell does not mean the press will
    // be accepted.
    const char* offered;  // what a press offers to queue
    const char* lock_reason;
};

TEST_F(Selection, LocksAndWhatAPressOffers) {
    ASSERT_EQ(me_.tech, (std::vector<int>{0, 0}));
    ASSERT_EQ(me_.mp, 3);
    // Levels start at 0 and a queue adds at most one, so bloodlust_2 stays locked even after
    // bloodlust_tech: 0 + 1 = 1, short of 2. In the last row the mana comes to 3 - 0 - 1 - 1 = 1,
    // just enough for one more bloodlust_1.
    const Row rows[] = {
        {"a locked learnable spell offers its book's tech spell",
         {},
         "bloodlust_1",
         false,
         true,
         false,
         "bloodlust_tech",
         SelectionRules::learn_first_text},
        {"two levels away: locked and not learnable",
         {},
         "bloodlust_2",
         false,
         false,
         false,
         "bloodlust_2",
         SelectionRules::learn_first_text},
        {"with the tech queued the spell shows unlocked",
         {"bloodlust_tech"},
         "bloodlust_1",
         true,
         false,
         true,
         "bloodlust_1",
         ""},
        {"with a tech queued no lock is learnable; the spell itself is offered",
         {"bloodlust_tech"},
         "regulation_1",
         false,
         false,
         false,
         "regulation_1",
         SelectionRules::one_learned_text},
        {"a second tech spell cannot be cast",
         {"bloodlust_tech"},
         "regulation_tech",
         true,
         false,
         false,
         "regulation_tech",
         ""},
        {"an unqueued tech spell can",
         {},
         "regulation_tech",
         true,
         true,
         true,
         "regulation_tech",
         ""},
        {"still two levels away with the tech queued",
         {"bloodlust_tech"},
         "bloodlust_2",
         false,
         false,
         false,
         "bloodlust_2",
         SelectionRules::one_learned_text},
        {"the mana the queue leaves still pays one more",
         {"bloodlust_tech", "bloodlust_1", "bloodlust_1"},
         "bloodlust_1",
         true,
         false,
         true,
         "bloodlust_1",
         ""},
    };
    for (const Row& r : rows) {
        const SelectionRules s = rules_for(r.queue);
        EXPECT_EQ(s.player_has_unlocked_spell(spell(r.spell)), r.unlocked) << r.what;
        EXPECT_EQ(s.player_can_unlock_spell(spell(r.spell)), r.unlockable) << r.what;
        EXPECT_EQ(s.player_can_cast(spell(r.spell)), r.can_cast) << r.what;
        EXPECT_EQ(s.spell_to_queue(spell(r.spell))->get_id(), r.offered) << r.what;
        EXPECT_EQ(s.lock_reason(spell(r.spell)), r.lock_reason) << r.what;
    }
}

TEST_F(Selection, ManaLeftAndAffordability) {
    EXPECT_EQ(rules_for({}).player_mp_left(), 3);
    EXPECT_EQ(rules_for({"bloodlust_tech", "bloodlust_1"}).player_mp_left(), 2);
    EXPECT_EQ(rules_for({"bloodlust_tech", "bloodlust_1"}, false).player_mp_left(), 3)
        << "after a commit the whole mana shows";
    // With one mana the queued bloodlust_1 uses it all, 1 - 1 = 0. The next cast is then
    // unaffordable though still unlocked: the lock looks at levels alone, while casting needs
    // both.
    me_.mp = 1;
    const SelectionRules s = rules_for({"bloodlust_tech", "bloodlust_1"});
    EXPECT_EQ(s.player_mp_left(), 0);
    EXPECT_FALSE(s.player_can_afford(spell("bloodlust_1")));
    EXPECT_FALSE(s.player_can_cast(spell("bloodlust_1")));
    EXPECT_TRUE(s.player_has_unlocked_spell(spell("bloodlust_1")));
    EXPECT_FALSE(s.player_can_afford(spell("regulation_tech")))
        << "a tech spell costs 0 but one is queued";
}

TEST_F(Selection, LevelsWithTheAddedLevel) {
    // In the order of the player's books: bloodlust 1, regulation 2. The queued regulation_tech
    // makes regulation 2 + 1 = 3 and the total 1 + 3 = 4, even though it stands after another
    // spell in the queue.
    me_.tech = {1, 2};
    const SelectionRules s = rules_for({"regulation_1", "regulation_tech"});
    EXPECT_EQ(s.player_upgraded_book_id(), "regulation");
    EXPECT_EQ(s.player_effective_tech_in("regulation"), 3);
    EXPECT_EQ(s.player_effective_tech_in("bloodlust"), 1);
    EXPECT_EQ(s.player_effective_tech_in("tricks"), 0) << "a book the player lacks";
    EXPECT_EQ(s.player_effective_level(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.player_effective_tech(), (std::vector<int>{1, 3})) << "stable on call " << i;
    EXPECT_EQ(me_.tech, (std::vector<int>{1, 2})) << "the record's own levels never change";

    // The same queue after the commit: the added level is gone, leaving regulation at 2 and the
    // total at 1 + 2 = 3.
    const SelectionRules waiting = rules_for({"regulation_1", "regulation_tech"}, false);
    EXPECT_EQ(waiting.player_effective_tech(), (std::vector<int>{1, 2}));
    EXPECT_EQ(waiting.player_effective_level(), 3);
    EXPECT_EQ(waiting.player_effective_tech_in("regulation"), 2);

    // Neither an ordinary spell nor an id the rules do not know counts as an upgrade, so there is
    // no upgraded book and the unknown id does no harm.
    EXPECT_EQ(rules_for({"bloodlust_1", "no_such_spell"}).player_upgraded_book_id(), std::nullopt);
    EXPECT_EQ(rules_for({"bloodlust_tech", "regulation_tech"}).player_upgraded_book_id(),
              "bloodlust")
        << "the first tech spell in the queue";
}

TEST_F(Selection, OfferedActionsAgreeWithTheRulesLibrary) {
    // What a press offers makes a valid action exactly when the rules library says so.
    Action queue;
    queue.push_back(rules_for(queue).spell_to_queue(spell("bloodlust_1"))->get_id());
    EXPECT_EQ(queue, (Action{"bloodlust_tech"}));
    EXPECT_TRUE(state_.is_valid_action(0, queue));
    // The same spell is asked for again, but the queue now holds its tech spell, so this time the
    // spell itself is offered and the two make a valid action.
    queue.push_back(rules_for(queue).spell_to_queue(spell("bloodlust_1"))->get_id());
    EXPECT_EQ(queue, (Action{"bloodlust_tech", "bloodlust_1"}));
    EXPECT_TRUE(state_.is_valid_action(0, queue));
    Action with_second_tech = queue;
    // What is added here is regulation_1 itself, because its lock is not learnable while
    // bloodlust_tech is queued. Its book is still at level 0, so the rules library rejects the
    // action, in agreement with the screen's refusal.
    with_second_tech.push_back(rules_for(queue).spell_to_queue(spell("regulation_1"))->get_id());
    EXPECT_FALSE(state_.is_valid_action(0, with_second_tech)) << "one tech a turn";
}

}  // namespace
}  // namespace duel
