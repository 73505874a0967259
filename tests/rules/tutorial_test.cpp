// The three guided turns of the tutorial against the scripted opponent: every queue is valid
// when it is made and what the lessons tell the player happens does happen.
#include <gtest/gtest.h>

#include "rules/game_view.h"
#include "rules_fixture.h"

namespace duel::test {
namespace {

int count_type(const Json& events, const std::string& type, int player) {
    int n = 0;
    for (const Json& e : events) {
        if (e["type"] == type && e.value("player", -1) == player) ++n;
    }
    return n;
}

int damage_taken(const Json& events, int target) {
    int total = 0;
    for (const Json& e : events) {
        if (e["type"] == "effect" && e["effect"]["kind"] == "health" &&
            e["effect"]["target_player"] == target && e["effect"]["type"] == "attack") {
            total -= e["effect"]["amount"].get<int>();
        }
    }
    return total;
}

TEST(Tutorial, RuleSetMatchesTheLessons) {
    RulesPtr rules = builtin_rules();
    EXPECT_EQ(rules->get_version(), (Version{1, 1, 0}));
    EXPECT_EQ(rules->max_spells(), 3);
    EXPECT_EQ(rules->get_spell("bloodlust_1")->get_name(), "Razor Wind");
    EXPECT_EQ(rules->get_spell("bloodlust_2")->get_name(), "Frenzy");
    EXPECT_EQ(rules->get_spell("regulation_1")->get_name(), "Frost Shield");
    EXPECT_EQ(rules->get_spell("regulation_2")->get_name(), "Iceberg");
    EXPECT_EQ(rules->get_book("regulation")->get_name(), "Frost");
    GameState s = new_duel(rules, {"bloodlust", "regulation"}, {"bloodlust"});
    for (const PlayerRecord& p : s.players()) {
        EXPECT_EQ(p.hp, 40);
        EXPECT_EQ(p.mp, 3);
        EXPECT_EQ(p.mp_regen, 3);
    }
    // Many spells have an effect on hit.
    int with_on_hit = 0;
    for (const Book& b : rules->get_books()) {
        for (const std::string& id : b.get_spells()) {
            for (const Effect& e : rules->get_spell(id)->effects())
                with_on_hit += !e.on_hit.empty();
        }
    }
    EXPECT_GE(with_on_hit, 5);
}

// The player picks Bloodlust, then Frost, then any third book or none.
class TutorialBooks : public testing::TestWithParam<std::vector<std::string>> {};

INSTANTIATE_TEST_SUITE_P(
    Tutorial, TutorialBooks,
    testing::Values(std::vector<std::string>{"bloodlust", "regulation"},
                    std::vector<std::string>{"bloodlust", "regulation", "conjuration"},
                    std::vector<std::string>{"bloodlust", "regulation", "contrition"},
                    std::vector<std::string>{"bloodlust", "regulation", "refinement"},
                    std::vector<std::string>{"bloodlust", "regulation", "tricks"},
                    std::vector<std::string>{"bloodlust", "regulation", "enticement"}));

TEST_P(TutorialBooks, ThreeGuidedTurns) {
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, GetParam(), {"bloodlust"});
    const Turn turns[3] = {
        {Action{"regulation_tech", "regulation_1"}, Action{"bloodlust_tech", "bloodlust_1"}},
        {Action{"regulation_1", "regulation_tech", "regulation_2"},
         Action{"bloodlust_tech", "bloodlust_1", "bloodlust_1"}},
        {Action{"bloodlust_tech", "bloodlust_1", "bloodlust_1"},
         Action{"bloodlust_1", "bloodlust_1"}},
    };
    Json events[3];
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE("turn " + std::to_string(t + 1));
        ASSERT_TRUE(s.is_valid_action(0, turns[t][0]));
        ASSERT_TRUE(s.is_valid_action(1, turns[t][1]));
        // The queue is built one press at a time: every prefix is valid too.
        for (std::size_t n = 1; n < turns[t][0].size(); ++n) {
            EXPECT_TRUE(s.is_valid_action(
                0, Action(turns[t][0].begin(), turns[t][0].begin() + static_cast<long>(n))));
        }
        int hp_before = s.players()[1].hp;
        events[t] = s.simulate_events(turns[t]);
        EXPECT_EQ(damage_taken(events[t], 0), 0) << "the player is never hurt in the guided turns";
        EXPECT_EQ(count_type(events[t], "spell_hit", 1), 0);
        if (t < 2) {
            EXPECT_EQ(s.players()[1].hp, hp_before);
        }
        if (t == 1) {
            // The Frost Shield blocks the first Razor Wind and the Iceberg the second.
            ASSERT_EQ(count_type(events[t], "spell_blocked", 1), 2);
            std::vector<int> blocked_at;
            for (const Json& e : events[t]) {
                if (e["type"] == "spell_blocked") blocked_at.push_back(e["index"].get<int>());
            }
            EXPECT_EQ(blocked_at, (std::vector<int>{1, 2}));
            // The Iceberg leaves a sticky that is still there for the next turn.
            ASSERT_FALSE(s.players()[0].stickies.empty());
            EXPECT_EQ(s.players()[0].stickies.front().sticky->get_name(), "Iceberg");
            EXPECT_EQ(s.players()[0].stickies.front().duration, (Duration{TURNS, 1}))
                << "one more turn to go";
        }
        if (t == 0) {
            EXPECT_EQ(count_type(events[t], "spell_blocked", 1), 1);
        }
        if (t == 2) {
            EXPECT_EQ(count_type(events[t], "spell_hit", 0), 2);
            EXPECT_LT(s.players()[1].hp, hp_before) << "the enemy's health drops";
            EXPECT_GT(s.players()[0].mp, 0) << "mana is left after three spells";
            EXPECT_FALSE(
                s.is_valid_action(0, {"bloodlust_1", "bloodlust_1", "bloodlust_1", "bloodlust_1"}));
            // The Iceberg has lasted its two turns.
            for (const StickyInstance& st : s.players()[0].stickies)
                EXPECT_NE(st.sticky->get_id(), "iceberg");
            EXPECT_EQ(count_type(events[t], "sticky_expired", 0), 1);
        }
    }
    EXPECT_TRUE(s.winners().empty());
}

TEST(Tutorial, FreePlayEnds) {
    // After the guided turns the opponent casts one Razor Wind a turn; it stays valid and the
    // duel ends, here with an idle player.
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"bloodlust", "regulation"}, {"bloodlust"});
    const Action scripted[4] = {{"bloodlust_tech", "bloodlust_1"},
                                {"bloodlust_tech", "bloodlust_1", "bloodlust_1"},
                                {"bloodlust_1", "bloodlust_1"},
                                {"bloodlust_1"}};
    int turn = 0;
    while (s.winners().empty() && turn < 100) {
        const Action& theirs = scripted[std::min(turn, 3)];
        ASSERT_TRUE(s.is_valid_action(1, theirs)) << "turn " << turn + 1;
        s.simulate({Action{}, theirs});
        ++turn;
    }
    EXPECT_EQ(s.winners(), (std::vector<int>{1}));
}

TEST(Tutorial, SecondRazorWindBreaksThroughTheFrostShield) {
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"regulation"}, {"bloodlust"});
    s.simulate({Action{"regulation_tech"}, Action{"bloodlust_tech"}});
    Json events = s.simulate_events({Action{"regulation_1"}, Action{"bloodlust_1", "bloodlust_1"}});
    EXPECT_EQ(count_type(events, "spell_blocked", 1), 1);
    EXPECT_EQ(count_type(events, "spell_hit", 1), 1);
    EXPECT_LT(s.players()[0].hp, 40);
}

}  // namespace
}  // namespace duel::test

namespace duel::test {
namespace {

// The built-in set: the seven books in the game's order, each with its tech spell and at least
// four spells named <book>_1, <book>_2, ..., every text filled in and names in colour.
TEST(BuiltinSet, SevenBooksWithTheirSpells) {
    RulesPtr rules = builtin_rules();
    EXPECT_EQ(rules->book_ids(),
              (std::vector<std::string>{"bloodlust", "conjuration", "contrition", "refinement",
                                        "regulation", "tricks", "enticement"}));
    for (const Book& b : rules->get_books()) {
        SCOPED_TRACE(b.get_id());
        EXPECT_FALSE(b.get_name().empty());
        ASSERT_EQ(b.get_color().size(), 7u);
        const std::vector<std::string>& ids = b.get_spells();
        ASSERT_GE(ids.size(), 5u);
        EXPECT_EQ(ids[0], b.get_id() + "_tech");
        EXPECT_TRUE(rules->get_spell(ids[0])->is_tech_spell());
        for (std::size_t i = 1; i < ids.size(); ++i) {
            EXPECT_EQ(ids[i], b.get_id() + "_" + std::to_string(i));
            const Spell* s = rules->get_spell(ids[i]);
            ASSERT_NE(s, nullptr);
            EXPECT_FALSE(s->is_tech_spell());
            EXPECT_EQ(s->get_book(), b.get_id());
            EXPECT_EQ(s->get_tech(), static_cast<int>(i)) << "learned left to right";
            EXPECT_FALSE(s->get_name().empty());
            EXPECT_FALSE(s->get_text().empty());
        }
        // The tech spell's text names its book in the book's colour.
        EXPECT_NE(rules->get_spell(ids[0])->get_text().find("[color=" + b.get_color() + "]"),
                  std::string::npos);
    }
    const Json set = builtin_json();
    for (const Json& st : set["stickies"]) {
        const Sticky* s = rules->sticky(st["id"].get<std::string>());
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->get_name().empty());
        EXPECT_FALSE(s->get_text().empty());
    }
}

}  // namespace
}  // namespace duel::test
