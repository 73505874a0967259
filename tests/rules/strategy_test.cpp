// The AI and the other arena players: always a valid action, reproducible with a seed, and
// every duel between them ends.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "rules/evaluate.h"
#include "rules/game_view.h"
#include "rules/strategy.h"
#include "rules_fixture.h"

namespace duel::test {
namespace {

using Init = void (*)(Strategy&, const RulesPtr&);

void cfr(Strategy& s, const RulesPtr& r) { s.init_cfr_strategy(r); }
void easy(Strategy& s, const RulesPtr& r) { s.init_cfr_strategy(r, Strategy::Level::EASY); }
void hard(Strategy& s, const RulesPtr& r) { s.init_cfr_strategy(r, Strategy::Level::HARD); }
void first(Strategy& s, const RulesPtr& r) { s.init_cfr_1_0_strategy(r); }
void search2(Strategy& s, const RulesPtr& r) { s.init_search2_strategy(r); }
void random_play(Strategy& s, const RulesPtr& r) { s.init_random_strategy(r); }
void greedy(Strategy& s, const RulesPtr& r) { s.init_greedy_strategy(r); }

struct Pairing {
    const char* name;
    Init a, b;
};

// Plays one duel; checks each action and returns the history.
std::vector<Turn> play(const RulesPtr& rules, Init a, Init b, std::uint64_t seed,
                       const std::array<std::vector<std::string>, 2>& books) {
    std::array<Strategy, 2> ai;
    a(ai[0], rules);
    b(ai[1], rules);
    ai[0].seed(seed);
    ai[1].seed(seed + 1);
    GameState s = new_duel(rules, books[0], books[1]);
    while (s.winners().empty()) {
        Turn t;
        for (int p = 0; p < 2; ++p) {
            GameView v;
            EXPECT_TRUE(v.init(s, p));
            t[static_cast<std::size_t>(p)] = ai[static_cast<std::size_t>(p)].get_action(v);
            EXPECT_TRUE(s.is_valid_action(p, t[static_cast<std::size_t>(p)]))
                << "turn " << s.turn_number();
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
        {"cfr vs random", cfr, random_play},
        {"cfr vs greedy", cfr, greedy},
        {"greedy vs random", greedy, random_play},
        {"cfr vs cfr", cfr, cfr},
        {"easy vs hard", easy, hard},
        {"cfr-1.0 vs search2", first, search2},
    };
    RulesPtr rules = builtin_rules();
    std::mt19937_64 rng(3);
    for (const Pairing& p : pairings) {
        SCOPED_TRACE(p.name);
        for (int duel = 0; duel < 3; ++duel) {
            std::vector<std::string> ids = rules->book_ids();
            std::shuffle(ids.begin(), ids.end(), rng);
            std::vector<Turn> h = play(rules, p.a, p.b, rng(),
                                       {std::vector(ids.begin(), ids.begin() + 3),
                                        std::vector(ids.begin() + 3, ids.begin() + 6)});
            EXPECT_LE(h.size(), static_cast<std::size_t>(rules->data()->turn_limit));
            EXPECT_GE(h.size(), 2u);
        }
    }
}

TEST(Strategy, SameSeedSameDuel) {
    RulesPtr rules = builtin_rules();
    std::array<std::vector<std::string>, 2> books{
        std::vector<std::string>{"bloodlust", "tricks"},
        std::vector<std::string>{"regulation", "enticement", "refinement"}};
    auto a = play(rules, cfr, random_play, 11, books);
    auto b = play(rules, cfr, random_play, 11, books);
    EXPECT_EQ(a, b);
    auto c = play(rules, random_play, random_play, 12, books);
    auto d = play(rules, random_play, random_play, 13, books);
    EXPECT_NE(c, d) << "different seeds play differently";
}

TEST(Strategy, CastsWhenItCan) {
    // From the very first turn there is something better than doing nothing: learning.
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"bloodlust"}, {"regulation"});
    for (Init init : {cfr, easy, hard, first, search2, greedy}) {
        Strategy ai;
        init(ai, rules);
        ai.seed(5);
        GameView v;
        ASSERT_TRUE(v.init(s, 1));
        Action a = ai.get_action(v);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(s.is_valid_action(1, a));
    }
}

TEST(Strategy, FinishesAWoundedEnemy) {
    // The enemy has 2 health left and no shield: every player but a random one strikes it down.
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"bloodlust"}, {"contrition"});
    Json j = s.as_json();
    j["players"][0]["tech"] = {1};
    j["players"][1]["hp"] = 2;
    ASSERT_TRUE(s.init_json(rules, j));
    for (Init init : {cfr, easy, hard, first, search2, greedy}) {
        Strategy ai;
        init(ai, rules);
        ai.seed(9);
        GameView v;
        ASSERT_TRUE(v.init(s, 0));
        Action a = ai.get_action(v);
        GameState after = s;
        after.simulate({a, Action{}});
        EXPECT_EQ(after.winners(), std::vector<int>{0}) << testing::PrintToString(a);
    }
}

TEST(Strategy, EmptyViewGivesTheEmptyAction) {
    Strategy ai;
    ai.init_cfr_strategy(builtin_rules());
    RulesLogCapture log;
    EXPECT_TRUE(ai.get_action(GameView()).empty());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(Strategy, ASlicedChoiceIsTheSameChoice) {
    // However the work is cut into frames, the seeded choice does not change.
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"bloodlust", "tricks"}, {"regulation", "enticement"});
    s.simulate(
        {Action{"bloodlust_tech", "bloodlust_1"}, Action{"regulation_tech", "regulation_1"}});
    GameView v;
    ASSERT_TRUE(v.init(s, 1));
    for (Init init : {cfr, hard, search2}) {
        Strategy whole;
        init(whole, rules);
        whole.seed(21);
        const Action expected = whole.get_action(v);
        for (std::size_t slice : {1u, 7u, 200u}) {
            SCOPED_TRACE(slice);
            Strategy sliced;
            init(sliced, rules);
            sliced.seed(21);
            sliced.begin(v);
            int steps = 1;
            while (!sliced.step(slice)) ++steps;
            EXPECT_TRUE(sliced.choosing());
            EXPECT_EQ(sliced.take_action(), expected);
            EXPECT_FALSE(sliced.choosing());
            if (slice == 1u) {
                EXPECT_GT(steps, 20) << "the search comes in many small pieces";
            }
        }
    }
}

TEST(Strategy, TheLevelsVaryTheirLine) {
    // One book each leaves few choices; still, across seeds, the same duel does not repeat
    // move for move, so no line found once wins for ever.
    RulesPtr rules = builtin_rules();
    for (Init init : {easy, cfr, hard}) {
        std::set<std::vector<Turn>> lines;
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            std::vector<Turn> h =
                play(rules, init, init, seed * 7, {{{"bloodlust"}, {"refinement"}}});
            h.resize(std::min<std::size_t>(h.size(), 4));
            lines.insert(h);
        }
        EXPECT_GE(lines.size(), 3u);
    }
}

TEST(Strategy, LevelNames) {
    for (Strategy::Level l :
         {Strategy::Level::EASY, Strategy::Level::NORMAL, Strategy::Level::HARD}) {
        Strategy::Level back = Strategy::Level::NORMAL;
        ASSERT_TRUE(Strategy::level_of_name(Strategy::level_name(l), back));
        EXPECT_EQ(back, l);
    }
    Strategy::Level unchanged = Strategy::Level::HARD;
    EXPECT_FALSE(Strategy::level_of_name("expert", unchanged));
    EXPECT_EQ(unchanged, Strategy::Level::HARD);
}

TEST(Evaluate, ADamperWeighsOnlyOnAPlayerWhoCanAttack) {
    // Charmed for two turns: a Frost player who knows no attack yet loses nothing by it, a
    // Bloodlust player who knows Razor Wind does. The first AI's weights count both alike.
    RulesPtr rules = builtin_rules();
    struct Case {
        const char* book;
        int tech;
        bool hurts;
    };
    for (const Case& c : {Case{"regulation", 2, false}, Case{"bloodlust", 1, true}}) {
        SCOPED_TRACE(c.book);
        GameState s = new_duel(rules, {"enticement"}, {c.book});
        Json j = s.as_json();
        j["players"][1]["tech"] = {c.tech};
        ASSERT_TRUE(s.init_json(rules, j));
        DuelCore plain = s.core(), charmed = s.core();
        const Sticky* charm = s.data()->sticky("charm");
        ASSERT_NE(charm, nullptr);
        charmed.players[1].stickies.push_back(StickyInstance{charm, 2, Duration{TURNS, 2}});
        const double loss = evaluate(*s.data(), plain, 1) - evaluate(*s.data(), charmed, 1);
        EXPECT_EQ(loss > 0, c.hurts) << loss;
        EXPECT_GT(evaluate(*s.data(), plain, 1, EvalWeights::first()) -
                      evaluate(*s.data(), charmed, 1, EvalWeights::first()),
                  0);
    }
}

TEST(Evaluate, ATechLevelIsWorthMoreThanTheFirstAiThought) {
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"bloodlust"}, {"regulation"});
    DuelCore learned = s.core();
    learned.players[0].tech[0] = 1;
    learned.players[0].hp -=
        2;  // two health for a level: the first AI declines, the new one takes it
    EXPECT_GT(evaluate(*s.data(), learned, 0), evaluate(*s.data(), s.core(), 0));
    EXPECT_LT(evaluate(*s.data(), learned, 0, EvalWeights::first()),
              evaluate(*s.data(), s.core(), 0, EvalWeights::first()));
}

// Regeneration and tech are spent over the turns to come: a point or a level is worth more
// while both players have much health left than in a duel about to end, where the first AI
// weighs them alike.
TEST(Evaluate, RegenerationAndTechAreWorthMoreEarlyThanLate) {
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"bloodlust"}, {"regulation"});
    struct Gain {
        const char* what;
        void (*apply)(PlayerRecord&);
    };
    const Gain gains[] = {{"regen", [](PlayerRecord& p) { p.mp_regen += 1; }},
                          {"tech", [](PlayerRecord& p) { p.tech[0] += 1; }}};
    for (const Gain& g : gains) {
        SCOPED_TRACE(g.what);
        auto worth = [&](int hp, const EvalWeights& w) {
            DuelCore before = s.core();
            before.players[0].hp = before.players[1].hp = hp;
            DuelCore after = before;
            g.apply(after.players[0]);
            return evaluate(*s.data(), after, 0, w) - evaluate(*s.data(), before, 0, w);
        };
        EXPECT_GT(worth(40, {}), 2 * worth(8, {}));
        EXPECT_GT(worth(8, {}), 0);
        EXPECT_NEAR(worth(40, EvalWeights::first()), worth(8, EvalWeights::first()), 1e-9);
    }
}

}  // namespace
}  // namespace duel::test
