// States and views: winners, JSON round trips of rule sets, states and views, and what a
// view carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "rules/game_view.h"
#include "rules_fixture.h"

namespace duel::test {
namespace {

// A tiny set: one book whose only spell hits for `damage`, a turn limit of `limit`.
Json tiny_set(int damage, int limit, int hp = 10) {
    // The numbers are spliced between pieces of raw text. t_1 needs tech 1, so a player must cast
    // t_tech first, which is free; learning and hitting twice fills the three spells of a turn and
    // costs 2 of the 5 starting mana. The fatigue turn of 100 lies beyond the turn limits used
    // here, so it does not disturb the sums.
    return Json::parse(R"({
    "version": [2, 0, 1], "start": {"hp": )" +
                       std::to_string(hp) + R"(, "mp": 5, "mp_regen": 5},
    "max_spells_per_turn": 3, "fatigue_turn": 100, "turn_limit": )" +
                       std::to_string(limit) + R"(,
    "stickies": [],
    "spells": [
      {"id": "t_tech", "name": "Learn", "text": "Learn.", "book": "t", "cost": 0, "tech_spell": true,
       "effects": [{"kind": "tech", "type": "tech", "target": "self", "amount": 1}]},
      {"id": "t_1", "name": "Hit", "text": "Hit.", "book": "t", "cost": 1, "level": 1, "tech": 1,
       "effects": [{"kind": "health", "type": "attack", "amount": )" +
                       std::to_string(damage) + R"(}]}],
    "books": [{"id": "t", "name": "T", "color": "#102030", "spells": ["t_tech", "t_1"]}]})");
}

TEST(Winners, Table) {
    // The winners list has three readings: empty while the duel runs, one player for a win, and
    // both players for a draw.
    struct Case {
        const char* what;
        Action a0, a1;
        std::vector<int> winners;
    };
    const std::vector<Case> cases = {
        {"both alive", {"t_tech"}, {"t_tech"}, {}},
        {"player 0 falls", {"t_tech"}, {"t_tech", "t_1", "t_1"}, {1}},
        {"player 1 falls", {"t_tech", "t_1", "t_1"}, {"t_tech"}, {0}},
        {"both fall at once: a draw", {"t_tech", "t_1", "t_1"}, {"t_tech", "t_1", "t_1"}, {0, 1}},
    };
    // Two hits of 5 take exactly the 10 starting health, so a player who is hit twice ends at 0
    // and the table checks that 0 already counts as fallen.
    RulesPtr rules = rules_from(tiny_set(5, 50));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameState s = new_duel(rules, {"t"}, {"t"});
        EXPECT_TRUE(s.winners().empty()) << "running";
        s.simulate({c.a0, c.a1});
        EXPECT_EQ(s.winners(), c.winners);
    }
}

TEST(Winners, BothFallTheLessDeepWins) {
    RulesPtr rules = rules_from(tiny_set(6, 50));
    // Runs once with each player as the weaker one, so a rule that simply favoured one seat would
    // fail in one of the two rounds.
    for (int weaker = 0; weaker < 2; ++weaker) {
        GameState s = new_duel(rules, {"t"}, {"t"});
        Json j = s.as_json();
        // The uneven health is set through the JSON form and loaded back into the same state. Both
        // players then take two hits of 6: 8 - 12 is -4 and 10 - 12 is -2, so the one at -2 wins.
        j["players"][weaker]["hp"] = 8;  // the other keeps 10
        ASSERT_TRUE(s.init_json(rules, j));
        s.simulate({Action{"t_tech", "t_1", "t_1"}, Action{"t_tech", "t_1", "t_1"}});
        EXPECT_EQ(s.players()[weaker].hp, -4);
        EXPECT_EQ(s.players()[1 - weaker].hp, -2);
        EXPECT_EQ(s.winners(), (std::vector<int>{1 - weaker}));
    }
}

TEST(Stickies, AmountGrowsUpToItsMaximum) {
    Json set = tiny_set(1, 50, 100);
    // The effect is scaled, so its -1 is multiplied by the amount held: a cut of 2 takes 2 health
    // when it triggers. Starting health is 100 here so that nobody falls while the amounts are
    // being followed.
    set["stickies"] = Json::parse(
        R"([{"id": "cut", "name": "Cut", "text": "Bleeds.", "kind": "delta", "max_amount": 2,
    "invokers": [{"trigger": "turn", "effects": [{"kind": "health", "type": "poison", "target": "self", "amount": -1,
                                                   "scaled": true}]}]}])");
    // Index 1 is t_1 and its effect 0 is the hit. Every hit therefore adds 1 to the cut, and two
    // hits in one turn already reach the maximum of 2.
    set["spells"][1]["effects"][0]["on_hit"] = Json::parse(
        R"([{"kind": "sticky", "type": "special", "sticky": "cut", "amount": 1, "duration": {"unit": "turns", "amount": 3}}])");
    RulesPtr rules = rules_from(set);
    GameState s = new_duel(rules, {"t"}, {"t"});
    s.simulate({Action{"t_tech", "t_1", "t_1"}, Action{}});
    ASSERT_EQ(s.players()[1].stickies.size(), 1u);
    EXPECT_EQ(s.players()[1].stickies[0].amount, 2);
    // Two hits of 1 and two turns' worth of the capped cut.
    EXPECT_EQ(s.players()[1].hp, 100 - 2 - 2);
    // What was learnt in the first turn stays, so t_1 can fill all three places now.
    s.simulate({Action{"t_1", "t_1", "t_1"}, Action{}});
    EXPECT_EQ(s.players()[1].stickies[0].amount, 2);
    // The three hits take 3 and the cut, still at 2, takes 2: 96 becomes 91. Without the maximum
    // the cut would stand at 5 and the health at 88.
    EXPECT_EQ(s.players()[1].hp, 96 - 3 - 2);
}

// The most stickies a player holds is the rule set's stickies, one of each kind: duels of every
// pair of three-book hands in which both sides cast all they can, in rotating orders.
TEST(Stickies, APlayerHoldsEachKindAtMostOnce) {
    RulesPtr rules = builtin_rules();
    const std::vector<std::string> ids = rules->book_ids();
    const size_t bound = size_t(rules->max_stickies_per_player());
    // Ties the bound to the number of sticky kinds in the set, which is what makes "one of each
    // kind" and "at most bound" the same claim below.
    ASSERT_EQ(bound, rules->data()->stickies.size());
    size_t most = 0;
    // One duel for each starting book, with the hands taken as neighbours in a ring: start 0 plays
    // books 0, 1, 2 against 3, 4, 5. The remainder wraps the later starts round to the front of
    // the list, so with six or more books the hands share none.
    for (size_t a = 0; a < ids.size(); ++a) {
        const std::vector<std::string> mine = {ids[a], ids[(a + 1) % ids.size()],
                                               ids[(a + 2) % ids.size()]};
        const std::vector<std::string> theirs = {
            ids[(a + 3) % ids.size()], ids[(a + 4) % ids.size()], ids[(a + 5) % ids.size()]};
        GameState s = new_duel(rules, mine, theirs);
        // The limit of 60 turns bounds the work for a pair that does not finish on its own.
        for (int turn = 0; s.winners().empty() && turn < 60; ++turn) {
            Turn t;
            for (int p = 0; p < 2; ++p) {
                std::vector<std::string> spells;
                for (const Book* book : s.players()[size_t(p)].books)
                    for (const std::string& id : book->get_spells()) spells.push_back(id);
                // Each turn starts the list at another spell, so different ones get the first
                // claim on mana and places. With 12 spells, turn 2 of player 1 starts at (14 + 1)
                // % 12 = 3. The hand must hold at least one spell, or the remainder would divide
                // by zero.
                std::rotate(spells.begin(), spells.begin() + (turn * 7 + p) % spells.size(),
                            spells.end());
                for (const std::string& id : spells) {
                    // The check judges a whole action, so the spell is added first and taken off
                    // again if it does not fit. A refused spell does not end the loop, as a
                    // cheaper one further on may still fit.
                    t[size_t(p)].push_back(id);
                    if (!s.is_valid_action(p, t[size_t(p)])) t[size_t(p)].pop_back();
                }
            }
            s.simulate(t);
            for (const PlayerRecord& p : s.players()) {
                // Instances of one kind point to the same Sticky, so a kind held twice enters the
                // set once and makes it smaller than the list.
                std::set<const Sticky*> kinds;
                for (const StickyInstance& held : p.stickies) kinds.insert(held.sticky);
                EXPECT_EQ(kinds.size(), p.stickies.size()) << "a kind held twice";
                EXPECT_LE(p.stickies.size(), bound);
                most = std::max(most, p.stickies.size());
            }
        }
    }
    std::printf("most stickies held: %zu of at most %zu\n", most, bound);
    // Guards against an empty success: if no duel ever left a sticky, the checks above would pass
    // without having tested anything.
    EXPECT_GT(most, 0u);
}

TEST(Winners, HealthBelowZeroStillCounts) {
    // Two hits of 9 on 10 health leave -8. Health is thus not stopped at 0, and the fallen player
    // is still recognised.
    RulesPtr rules = rules_from(tiny_set(9, 50));
    GameState s = new_duel(rules, {"t"}, {"t"});
    s.simulate({Action{"t_tech", "t_1", "t_1"}, Action{}});
    EXPECT_LT(s.players()[1].hp, 0);
    EXPECT_EQ(s.winners(), (std::vector<int>{0}));
}

TEST(Winners, TurnLimitIsADraw) {
    RulesPtr rules = rules_from(tiny_set(1, 4, 100));
    GameState s = new_duel(rules, {"t"}, {"t"});
    // Player 0 loses 1 health a turn and ends at 96 of 100 while player 1 is untouched. The result
    // is still a draw, so the limit does not compare health. The check at the top of each round
    // also shows that the duel runs right up to the fourth turn.
    for (int t = 1; t <= 4; ++t) {
        EXPECT_TRUE(s.winners().empty()) << "turn " << t;
        s.simulate({Action{}, t == 1 ? Action{"t_tech", "t_1"} : Action{"t_1"}});
    }
    EXPECT_GT(s.players()[0].hp, 0);
    EXPECT_EQ(s.winners(), (std::vector<int>{0, 1}));
}

TEST(Winners, EveryBuiltinDuelOfIdlePlayersEnds) {
    // Two players who never cast: rising damage or the turn limit ends it.
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"contrition"}, {"conjuration"});
    int turns = 0;
    // The bound of 1000 keeps a duel that never ends from hanging the test; the assertion on the
    // winners then reports it.
    while (s.winners().empty() && turns < 1000) {
        s.simulate({Action{}, Action{}});
        ++turns;
    }
    EXPECT_FALSE(s.winners().empty());
    EXPECT_LE(turns, rules->data()->turn_limit);
}

// A fixed duel of three finished turns, so turn 4 is next. The tests that use it rely on more than
// that: player 0 learns once from each of three books, and at least one player is left holding a
// sticky. Changing a spell here can break those tests.
GameState mid_duel() {
    GameState s = new_duel(builtin_rules(), {"bloodlust", "regulation", "enticement"},
                           {"conjuration", "tricks"});
    s.simulate(
        {Action{"bloodlust_tech", "bloodlust_1"}, Action{"conjuration_tech", "conjuration_1"}});
    s.simulate({Action{"enticement_tech", "enticement_1", "bloodlust_1"},
                Action{"tricks_tech", "tricks_1"}});
    s.simulate({Action{"regulation_tech", "regulation_1"}, Action{"conjuration_1"}});
    return s;
}

TEST(RoundTrip, RuleSet) {
    RulesPtr rules = builtin_rules();
    Json object = rules->as_json();
    ASSERT_TRUE(object.is_object());
    GameRules again;
    // Loads from the dumped text and not from the Json value, so whatever as_json leaves out is
    // missing in the second set as well.
    ASSERT_TRUE(again.load_json_string(object.dump()));
    EXPECT_EQ(again.as_json(), object);
    EXPECT_EQ(again.get_version(), rules->get_version());
    EXPECT_EQ(again.book_ids(), rules->book_ids());
    for (const Book& b : rules->get_books()) {
        for (const std::string& id : b.get_spells()) {
            const Spell* a = rules->get_spell(id);
            const Spell* c = again.get_spell(id);
            // Must stop the test, because the next lines read through the pointer.
            ASSERT_NE(c, nullptr) << id;
            EXPECT_EQ(c->get_name(), a->get_name());
            EXPECT_EQ(c->get_cost(), a->get_cost());
            EXPECT_EQ(c->get_text(), a->get_text());
        }
    }
    // Both load the same duel to the same result.
    GameState s1 = new_duel(rules, {"bloodlust"}, {"regulation"});
    // The state takes a shared pointer and `again` is a local object, so a shared copy of it is
    // handed over.
    GameState s2 = new_duel(std::make_shared<GameRules>(again), {"bloodlust"}, {"regulation"});
    Turn t{Action{"bloodlust_tech", "bloodlust_1"}, Action{"regulation_tech"}};
    // Equal events are a stronger proof than the fields above, as they also cover costs, effects
    // and order as the resolver uses them.
    EXPECT_EQ(s1.simulate_events(t), s2.simulate_events(t));
}

TEST(RoundTrip, StateKeepsEverything) {
    GameState s = mid_duel();
    // Asks for a sticky on at least one side, not on both. Without one the round trip would say
    // nothing about how stickies are stored.
    ASSERT_FALSE(s.players()[0].stickies.empty() && s.players()[1].stickies.empty());
    Json object = Json::parse(s.as_json().dump());
    GameState back;
    ASSERT_TRUE(back.init_json(builtin_rules(), object));
    EXPECT_EQ(back.core(), s.core());
    EXPECT_EQ(back.history(), s.history());
    EXPECT_EQ(back.as_json(), object);
    EXPECT_EQ(back.turn_number(), 4);
    // And it plays on exactly like the original.
    Turn next{Action{"bloodlust_1", "bloodlust_1"}, Action{"conjuration_1"}};
    // simulate_events moves both states on, so the comparison of the cores after it is about the
    // end of the fourth turn.
    EXPECT_EQ(back.simulate_events(next), s.simulate_events(next));
    EXPECT_EQ(back.core(), s.core());
}

// A stored duel played again from its books, each turn checked before it is played.
TEST(Replay, PlaysAStoredDuelAgainOrSaysWhyNot) {
    const GameState stored = mid_duel();
    EXPECT_EQ(stored.book_ids()[0],
              (std::vector<std::string>{"bloodlust", "regulation", "enticement"}));
    EXPECT_EQ(stored.book_ids()[1], (std::vector<std::string>{"conjuration", "tricks"}));
    GameState again;
    ASSERT_EQ(again.replay(builtin_rules(), stored), GameState::Replay::ok);
    EXPECT_EQ(again.core(), stored.core());
    EXPECT_EQ(again.history(), stored.history());

    // A first turn that casts a spell of a book player 0 never learnt.
    Json edited = stored.as_json();
    // The indexes are the turn and then the player. bloodlust_1 without bloodlust_tech before it
    // is not allowed in the first turn, but init_json still accepts the edited state: loading does
    // not test whether past turns were legal, and replay does.
    edited["history"][0][0] = Json::array({"bloodlust_1"});
    GameState bad;
    ASSERT_TRUE(bad.init_json(builtin_rules(), edited));
    EXPECT_EQ(again.replay(builtin_rules(), bad), GameState::Replay::turn_invalid);

    // A rule set without the book "tricks" (renamed, with its spells).
    Json set = builtin_json();
    // The book's id and the link in each of its spells are renamed together, so that the set still
    // loads. Player 1 of the stored duel holds "tricks", so replay must refuse the books before
    // any turn is played.
    for (Json& b : set["books"])
        if (b["id"] == "tricks") b["id"] = "tricks_renamed";
    for (Json& sp : set["spells"])
        if (sp["book"] == "tricks") sp["book"] = "tricks_renamed";
    const RulesPtr without_tricks = rules_from(set);
    ASSERT_NE(without_tricks, nullptr);
    EXPECT_EQ(again.replay(without_tricks, stored), GameState::Replay::books_refused);
}

TEST(RoundTrip, ViewAndOfGameView) {
    GameState s = mid_duel();
    for (int p = 0; p < 2; ++p) {
        GameView view;
        ASSERT_TRUE(view.init(s, p));
        EXPECT_EQ(view.view_player_id(), p);
        EXPECT_EQ(view.turn_number(), s.turn_number());
        EXPECT_EQ(view.history(), s.history());
        Json object = Json::parse(view.as_json().dump());
        GameView back;
        ASSERT_TRUE(back.init_json(builtin_rules(), object));
        EXPECT_EQ(back.view_player_id(), p);
        EXPECT_EQ(back.as_json(), object);
        GameState from_view;
        // A state rebuilt from either seat's view equals the full one, so a view leaves out
        // nothing that playing on would need.
        ASSERT_TRUE(from_view.of_game_view(back));
        EXPECT_EQ(from_view.core(), s.core());
        EXPECT_EQ(from_view.history(), s.history());
    }
}

// Ids with characters JSON must escape, and the empty state, come out as the tree's dump.
TEST(RoundTrip, TextFormEscapesLikeTheTree) {
    // The string begins with a plain t, so an id built from it still starts as the search below
    // expects. DEL and the two bytes of the accented letter need no escape in JSON and must come
    // through as they are.
    const std::string odd =
        "t\"\\\n\t\x01\x7f\xc3\xa9";  // quote, backslash, controls, DEL, e-acute
    std::string text = tiny_set(1, 10).dump();
    // Works on the text so that a book's id, its spells and all references to them change in one
    // pass and still agree with each other.
    for (std::size_t at = 0; (at = text.find("\"t", at)) != std::string::npos;
         at += odd.size() + 2) {
        const std::size_t end = text.find('"', at + 1);
        const std::string id = text.substr(at + 1, end - at - 1);
        // Keys and words such as "text", "type" and "tech" begin with the same letter and must
        // stay as they are. The ids are exactly "t" or start with "t_".
        if (id != "t" && id.rfind("t_", 0) != 0) {
            at = end;
            continue;
        }
        // Every "t..." id gets the odd characters in place of its "t".
        text.replace(at + 1, 1, Json(odd).dump().substr(1, Json(odd).dump().size() - 2));
    }
    RulesPtr rules = rules_from(Json::parse(text));
    const std::string book = rules->book_ids().at(0);
    // Shows that the odd id survived the editing and the parse. Without this the comparisons below
    // could pass on plain ids.
    ASSERT_EQ(book, odd);
    GameState s = new_duel(rules, {book}, {book});
    const Turn turn{Action{odd + "_tech", odd + "_1"}, Action{odd + "_tech"}};
    // Copied before simulate_events moves `s`, so both forms resolve the same first turn.
    GameState by_text = s;
    EXPECT_EQ(by_text.simulate_events_text(turn), s.simulate_events(turn).dump());
    ASSERT_EQ(s.history().size(), 1u);
    ASSERT_EQ(s.history()[0][1], Action{odd + "_tech"});
    EXPECT_EQ(s.as_json_text(), s.as_json().dump());
    GameView view;
    ASSERT_TRUE(view.init(s, 1));
    // By now the history holds a turn with the odd spell ids, so the view's text has to escape
    // them inside the action lists too.
    EXPECT_EQ(view.as_json_text(), view.as_json().dump());
    GameState back;
    ASSERT_TRUE(back.init_json(rules, Json::parse(s.as_json_text())));
    EXPECT_EQ(back.history(), s.history());

    // A state and a view that were never initialised must still be written the same way by both
    // forms, and the view cut from the empty state's text must match an empty view.
    EXPECT_EQ(GameState().as_json_text(), GameState().as_json().dump());
    EXPECT_EQ(GameView().as_json_text(), GameView().as_json().dump());
    EXPECT_EQ(GameView::text_of_state_text(GameState().as_json_text(), 0),
              GameView().as_json().dump());
}

TEST(View, CarriesNothingOfTheTurnInProgress) {
    GameState s = mid_duel();
    GameView v0, v1;
    ASSERT_TRUE(v0.init(s, 0));
    ASSERT_TRUE(v1.init(s, 1));
    Json j0 = v0.as_json(), j1 = v1.as_json();
    // The only keys: the rules version, the turn, the players and the finished turns.
    std::vector<std::string> keys;
    // The Json type keeps keys in the order they were written, so this comparison fixes their
    // order as well as their names.
    for (auto it = j0.begin(); it != j0.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rules_version", "turn_number", "players", "history",
                                              "view_player_id"}));
    // The history holds finished turns alone: at turn 4 it has three entries.
    EXPECT_EQ(j0["history"].size(), static_cast<std::size_t>(v0.turn_number() - 1));
    // The seat is the one key in which the two views may differ, so it is taken out before they
    // are compared.
    j0.erase("view_player_id");
    j1.erase("view_player_id");
    EXPECT_EQ(j0, j1) << "both players see the same finished duel";
    // The view made before a turn is the same whatever either player then queues.
    GameState later = s;
    later.simulate({Action{"bloodlust_1"}, Action{"conjuration_1"}});
    GameView after;
    ASSERT_TRUE(after.init(later, 0));
    // The turn shows up in the history once it has been resolved, as the last entry, with both
    // players' actions.
    EXPECT_EQ(after.history().back(), (Turn{Action{"bloodlust_1"}, Action{"conjuration_1"}}));
    EXPECT_EQ(after.turn_number(), v0.turn_number() + 1);
}

TEST(View, TurnNumberStartsAtOne) {
    GameState s = new_duel(builtin_rules(), {"tricks"}, {"refinement"});
    GameView v;
    ASSERT_TRUE(v.init(s, 1));
    EXPECT_EQ(v.turn_number(), 1);
    EXPECT_TRUE(v.history().empty());
    GameView none;
    RulesLogCapture log;
    // There is no seat 2, so `none` stays uninitialised, and building a state from it must fail
    // too. Each of the two refusals logs one line.
    EXPECT_FALSE(none.init(s, 2));
    EXPECT_FALSE(GameState().of_game_view(none));
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(Rules, BooksKeepTheSetsOrder) {
    Json set = builtin_json();
    // Reversing the list makes sure the order is taken from the set that was loaded; sorted ids or
    // the built-in order would not match.
    std::reverse(set["books"].begin(), set["books"].end());
    RulesPtr rules = rules_from(set);
    std::vector<std::string> expected;
    for (const Json& b : set["books"]) expected.push_back(b["id"]);
    EXPECT_EQ(rules->book_ids(), expected);
    std::vector<std::string> got;
    for (const Book& b : rules->get_books()) got.push_back(b.get_id());
    EXPECT_EQ(got, expected);
}

TEST(Rules, PlayerRecordTechFollowsBooks) {
    GameState s = mid_duel();
    const PlayerRecord& p = s.players()[0];
    ASSERT_EQ(p.books.size(), 3u);
    EXPECT_EQ(p.books[0]->get_id(), "bloodlust");
    // enticement is last although it was learnt in the second turn, before regulation. Books and
    // tech keep the order given to new_duel, not the order of learning.
    EXPECT_EQ(p.books[2]->get_id(), "enticement");
    EXPECT_EQ(p.tech, (std::vector<int>{1, 1, 1}));
}

}  // namespace
}  // namespace duel::test

namespace duel::test {
namespace {

TEST(Rules, RegenerationStaysWithinTheCap) {
    RulesPtr rules = builtin_rules();
    const int cap = rules->data()->regen_cap;
    // If the starting regeneration were already at the cap, the test would pass without anything
    // having grown.
    ASSERT_GT(cap, rules->data()->start_regen);
    GameState s = new_duel(rules, {"refinement"}, {"tricks"});
    s.simulate({Action{"refinement_tech", "refinement_1"}, Action{}});
    for (int turn = 0; turn < 10 && s.winners().empty(); ++turn) {
        Action focus;
        int cost = 0;
        // Adds casts while there is room for three and the mana covers the total. At a cost of 2
        // and with 5 mana that is two casts, since a third would need 6. With too little mana the
        // action stays empty, and the assertion below expects that to be valid too.
        while (focus.size() < 3 &&
               cost + rules->get_spell("refinement_1")->get_cost() <= s.players()[0].mp) {
            focus.push_back("refinement_1");
            cost += rules->get_spell("refinement_1")->get_cost();
        }
        ASSERT_TRUE(s.is_valid_action(0, focus));
        s.simulate({focus, Action{}});
        // Checked after each turn, so going over the cap for a moment in the middle of the run is
        // noticed as well.
        EXPECT_LE(s.players()[0].mp_regen, cap);
    }
    // Reaching the cap exactly shows that it was really what stopped the growth, and not just too
    // few casts.
    EXPECT_EQ(s.players()[0].mp_regen, cap);
    EXPECT_LE(s.players()[0].mp, rules->get_mana_cap());
}

}  // namespace
}  // namespace duel::test
