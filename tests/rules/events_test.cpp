// Event records: replaying a turn's records on the state before it gives exactly the state
// that resolution gives, over many random duels, and so do the typed events, which the
// records read back into; a record that does not fit changes nothing; how a peer's records
// are read when some are of a kind this library does not name or cannot be read.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "rules/event.h"
#include "rules/game_view.h"
#include "rules/strategy.h"
#include "rules_fixture.h"

namespace duel::test {
namespace {

// The keys the duel screen reads, per record type.
void expect_client_keys(const Json& e) {
    // A failed ASSERT returns from this helper alone, so check_replay carries on with the same
    // record. It has to come first, because the lines below read the type without asking whether
    // it is there.
    ASSERT_TRUE(e.contains("type")) << e.dump();
    const std::string type = e["type"];
    // The integer test is needed beside the comparison: a JSON 0.0 compares equal to 0 but is not
    // an integer, so it is refused here.
    auto is_player = [](const Json& v) { return v.is_number_integer() && (v == 0 || v == 1); };
    // A type with no branch in this chain, such as turn_actions or spell_hit, passes once its type
    // is present. A new record type whose keys matter needs a branch of its own.
    if (type == "time_point") {
        EXPECT_TRUE(e["point"].is_string()) << e.dump();
    } else if (type == "fire_spell" || type == "spell_countered") {
        EXPECT_TRUE(is_player(e["player"])) << e.dump();
        EXPECT_GE(e["index"].get<int>(), 0) << e.dump();
    } else if (type == "player_mp") {
        EXPECT_TRUE(is_player(e["player"])) << e.dump();
    } else if (type == "effect") {
        const std::string kind = e["effect"]["kind"];
        EXPECT_TRUE(kind == "health" || kind == "mana_regen" || kind == "mana" || kind == "tech" ||
                    kind == "sticky")
            << e.dump();
        EXPECT_TRUE(is_player(e["effect"]["target_player"])) << e.dump();
    } else if (type.rfind("sticky_", 0) == 0) {
        // The branch matches on the prefix, so sticky_expired and sticky_activated share it. An
        // effect of kind "sticky" does not come here, since its type is "effect" and an earlier
        // branch took it.
        EXPECT_TRUE(is_player(e["player"])) << e.dump();
        EXPECT_GE(e["sticky_index"].get<int>(), 0) << e.dump();
    }
}

// Shuffles the whole id list and keeps the first one to three, so a hand holds no book twice. The
// rule set must have at least three books: on a shorter list the resize would grow it with empty
// ids. The generator comes by reference, so each call deals from where the last one stopped.
std::vector<std::string> random_books(std::mt19937_64& rng, const RulesPtr& rules) {
    std::vector<std::string> ids = rules->book_ids();
    std::shuffle(ids.begin(), ids.end(), rng);
    ids.resize(std::uniform_int_distribution<std::size_t>(1, 3)(rng));
    return ids;
}

// Plays `duels` random duels; for every turn checks replay against resolution.
void check_replay(const RulesPtr& rules, int duels, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::array<Strategy, 2> players;
    for (int p = 0; p < 2; ++p) {
        players[static_cast<std::size_t>(p)].init_random_strategy(rules);
        // The players get different seeds derived from one number, so they do not draw the same
        // random choices: seed 7 gives 14 for player 0 and 15 for player 1.
        players[static_cast<std::size_t>(p)].seed(seed * 2 + static_cast<std::uint64_t>(p));
    }
    std::set<std::string> seen_types, fired;
    for (int duel = 0; duel < duels; ++duel) {
        GameState state = new_duel(rules, random_books(rng, rules), random_books(rng, rules));
        while (state.winners().empty()) {
            SCOPED_TRACE("duel " + std::to_string(duel) + " turn " +
                         std::to_string(state.turn_number()));
            // Both actions are chosen from views of the same unplayed state, so neither player can
            // react to what the other picks this turn.
            Turn turn;
            for (int p = 0; p < 2; ++p) {
                GameView view;
                ASSERT_TRUE(view.init(state, p));
                turn[static_cast<std::size_t>(p)] =
                    players[static_cast<std::size_t>(p)].get_action(view);
            }
            // Five copies of the state before the turn are taken from here on, one for each way of
            // playing or replaying it. They must all be made before simulate_events runs on
            // `state` itself, because that call moves it on to the next turn.
            GameState plain = state;
            plain.simulate(turn);
            GameState by_events = state;
            const TurnEvents typed = by_events.simulate_turn_events(turn);
            GameState typed_replay = state;
            GameState before = state;
            GameState by_text = state;
            const std::string text = by_text.simulate_events_text(turn);
            // Records travel as text to the client: replay what comes out of the text.
            const std::string dumped = state.simulate_events(turn).dump();
            // Compares bytes, so the order of keys and the escaping count as well as the values.
            // From here on `state` is the resolved turn that all the replays are measured against.
            ASSERT_EQ(text, dumped) << "the directly written records are the tree's dump";
            ASSERT_EQ(by_text.as_json(), state.as_json());
            // Parsing gives values rebuilt from text, so the replay cannot lean on anything the
            // in-memory tree held that the text does not carry.
            Json records = Json::parse(dumped);
            ASSERT_EQ(state.core(), plain.core()) << "simulate and simulate_events agree";
            ASSERT_EQ(state.history(), plain.history());
            for (const Json& r : records) {
                expect_client_keys(r);
                std::string seen = r["type"];
                // A time point is noted together with its name, as in "time_point:spells_fired",
                // so the coverage list at the end can ask for single points and not just for the
                // type.
                if (r.contains("point")) seen.append(":").append(r["point"].get<std::string>());
                seen_types.insert(seen);
                if (r["type"] == "fire_spell") fired.insert(r["spell"].get<std::string>());
                // Each record is applied on top of the ones before it, so their order matters. The
                // first one that does not fit ends the whole check, since the later ones would
                // then fail for no reason of their own.
                ASSERT_TRUE(before.apply_event(r)) << r.dump();
            }
            // Core, history and the JSON form are compared one after the other, so a failure shows
            // which of them the replay got wrong.
            ASSERT_EQ(before.core(), state.core());
            ASSERT_EQ(before.history(), state.history());
            ASSERT_EQ(before.as_json(), state.as_json());
            // The records read back into the typed events, which replay to the same state.
            const TurnEvents read = read_turn_events(*rules, records);
            // This compares the events themselves and not just their effect: a field lost in the
            // JSON form fails here even if replay happens to reach the same state without it.
            ASSERT_EQ(read.events, typed.events);
            ASSERT_EQ(read.actions, typed.actions);
            ASSERT_EQ(by_events.as_json(), state.as_json());
            // The typed events are applied together with the turn's action lists, which TurnEvents
            // keeps beside the events.
            for (const Ev& e : typed.events)
                ASSERT_TRUE(typed_replay.apply_event(e, typed.actions));
            ASSERT_EQ(typed_replay.as_json(), state.as_json());
            // The directly written text is the tree's dump, for the state and both views.
            const std::string state_text = state.as_json_text();
            // The state's text must be proven equal to the dump first, because text_of_state_text
            // below takes that text as its input.
            ASSERT_EQ(state_text, state.as_json().dump());
            for (int p = 0; p < 2; ++p) {
                GameView view;
                ASSERT_TRUE(view.init(state, p));
                const std::string view_text = view.as_json().dump();
                ASSERT_EQ(GameView::text_of(state, p), view_text);
                // This form gets no GameState, just the state's text and the seat, and must still
                // come to the same bytes as a view built from the state.
                ASSERT_EQ(GameView::text_of_state_text(state_text, p), view_text);
            }
            // Stops a duel that no winner would end. Being an ASSERT, it leaves the function, so
            // the coverage checks below are not reached.
            ASSERT_LE(state.turn_number(), 200) << "the duel does not end";
        }
    }
    // The duels went through the interesting paths, not only empty turns.
    for (const char* t : {"fire_spell", "player_mp", "effect", "spell_hit", "sticky_expired",
                          "sticky_activated", "sticky_duration_changed", "time_point:spells_fired",
                          "time_point:spells_hit_or_countered"}) {
        EXPECT_TRUE(seen_types.count(t)) << t;
    }
    // The duels went through most of the set: at least four spells in five were cast.
    std::size_t spells = 0;
    for (const Book& b : rules->get_books()) spells += b.get_spells().size();
    // Both sides are scaled up to stay in whole numbers, as a plain division would round down.
    // With 50 spells the right side is 400, so 40 cast spells pass and 39, giving 390, fail.
    EXPECT_GE(fired.size() * 10, spells * 8) << fired.size() << " of " << spells;
}

TEST(Events, ReplayGivesTheResolvedStateOverRandomDuels) { check_replay(builtin_rules(), 150, 7); }

// A record that cannot apply leaves the state unchanged, returns false and says so.
TEST(Events, UnappliableRecordsChangeNothing) {
    RulesPtr rules = builtin_rules();
    GameState state = new_duel(rules, {"bloodlust", "regulation"}, {"bloodlust", "enticement"});
    // One turn is played first so that the records are tried on a state that holds a sticky. That
    // makes sticky index 0 of player 0 a real one, and the bad duration record below is then wrong
    // in its unit alone.
    state.simulate({Action{"regulation_tech"}, Action{"bloodlust_tech", "bloodlust_1"}});
    ASSERT_FALSE(state.players()[0].stickies.empty()) << "the Razor Wind left a sticky";
    // `before` is kept at the start of turn 2, while `state` is moved to the end of it by
    // simulate_events. The bad records are tried on `before`; `state` is the result to compare
    // with at the end.
    GameState before = state;
    Json records =
        state.simulate_events({Action{"regulation_1", "bloodlust_tech"}, Action{"bloodlust_1"}});
    // Returns a copy of the first record of the type. When there is none it reports a failure and
    // returns an empty object, so the test runs on and the message names the missing type.
    auto first = [&](const std::string& type) {
        for (const Json& r : records) {
            if (r["type"] == type) return r;
        }
        ADD_FAILURE() << "no " << type;
        return Json::object();
    };
    Json turn = first("turn_actions"), fire = first("fire_spell"), mp = first("player_mp");
    Json effect = first("effect");
    // The loop overwrites what it found, so this ends up as the last health effect of the turn. It
    // stays empty if there was none, which the assertion below catches.
    Json hp = Json::object();
    for (const Json& r : records) {
        if (r["type"] == "effect" && r["effect"]["kind"] == "health") hp = r;
    }
    ASSERT_FALSE(hp.empty());
    // Takes the record by value and returns the changed copy, so the originals stay intact and can
    // be used again in several entries.
    auto with = [](Json j, const Json::json_pointer& at, Json value) {
        j[at] = std::move(value);
        return j;
    };
    auto without = [](Json j, const std::string& key) {
        j.erase(key);
        return j;
    };
    // Most entries take a real record and spoil one value. The turn record is given number 5 while
    // the state is at turn 2. The entry with the plain `fire` record is not altered at all: it is
    // wrong by its moment, because the turn_actions record that opens the turn has not been
    // applied.
    const std::vector<std::pair<std::string, Json>> bad = {
        {"not an object", Json::array({1, 2})},
        {"no type", Json{{"player", 0}}},
        {"unknown type", Json{{"type", "explode"}, {"player", 0}}},
        {"type not a string", Json{{"type", 5}}},
        {"turn out of order", with(turn, "/turn"_json_pointer, 5)},
        {"turn with an unknown spell",
         with(turn, "/actions/0"_json_pointer, Json::array({"no_such_spell"}))},
        {"turn with an invalid action",
         with(turn, "/actions/0"_json_pointer, Json::array({"bloodlust_4"}))},
        {"turn without actions", without(turn, "actions")},
        {"a spell of the next turn before it starts", fire},
        {"player 2", with(mp, "/player"_json_pointer, 2)},
        {"mana that does not follow", with(mp, "/change"_json_pointer, 77)},
        {"negative mana", with(mp, "/mp"_json_pointer, -1)},
        {"health change that does not follow", with(hp, "/effect/amount"_json_pointer, 1000)},
        {"unknown effect kind", with(effect, "/effect/kind"_json_pointer, "luck")},
        {"unknown sticky", Json{{"type", "effect"},
                                {"player", 0},
                                {"index", 0},
                                {"effect",
                                 {{"kind", "sticky"},
                                  {"type", "shield"},
                                  {"target_player", 0},
                                  {"amount", 1},
                                  {"sticky", "nope"},
                                  {"duration", {{"unit", "turns"}, {"amount", 1}}}}}}},
        {"sticky index past the list",
         Json{{"type", "sticky_expired"}, {"player", 1}, {"sticky_index", 9}}},
        {"negative sticky index", Json{{"type", "sticky_amount_changed"},
                                       {"player", 0},
                                       {"sticky_index", -1},
                                       {"amount", 2}}},
        {"duration with an unknown unit", Json{{"type", "sticky_duration_changed"},
                                               {"player", 0},
                                               {"sticky_index", 0},
                                               {"duration", {{"unit", "years"}}}}},
        {"tech past the book", Json{{"type", "effect"},
                                    {"player", 0},
                                    {"index", 0},
                                    {"effect",
                                     {{"kind", "tech"},
                                      {"type", "tech"},
                                      {"target_player", 0},
                                      {"amount", 9},
                                      {"value", 9},
                                      {"book_index", 0}}}}},
    };
    for (const auto& [what, record] : bad) {
        SCOPED_TRACE(what);
        // Every record gets its own copy and its own log capture, so one that did change something
        // could not spoil the next, and the single expected line belongs to this record.
        GameState copy = before;
        RulesLogCapture log;
        EXPECT_FALSE(copy.apply_event(record)) << record.dump();
        EXPECT_EQ(copy.as_json(), before.as_json());
        EXPECT_EQ(copy.core(), before.core());
        EXPECT_EQ(log.lines().size(), 1u);
    }
    // Inside the turn, a spell event must name a position of that turn.
    GameState started = before;
    ASSERT_TRUE(started.apply_event(turn));
    // These two assertions pin down the record that the three variants below are built from, as
    // the variants are wrong only relative to player 0 and position 0.
    ASSERT_EQ(fire["player"], 0);
    ASSERT_EQ(fire["index"], 0);
    // In this turn player 0 casts two spells and player 1 casts one. So index 2 is past player 0's
    // positions 0 and 1, bloodlust_1 is not the spell at player 0's position 0, which is
    // regulation_1, and index 1 is past player 1's single position 0.
    for (const Json& record :
         {with(fire, "/index"_json_pointer, 2), with(fire, "/spell"_json_pointer, "bloodlust_1"),
          with(with(fire, "/player"_json_pointer, 1), "/index"_json_pointer, 1)}) {
        GameState copy = started;
        RulesLogCapture log;
        EXPECT_FALSE(copy.apply_event(record)) << record.dump();
        EXPECT_EQ(copy.as_json(), started.as_json());
        EXPECT_EQ(log.lines().size(), 1u);
    }
    // A record applied twice no longer fits.
    GameState twice = before;
    for (const Json& r : records) {
        ASSERT_TRUE(twice.apply_event(r)) << r.dump();
        if (r["type"] == "effect" && r["effect"]["kind"] == "health") {
            // The second try is made on a copy. `twice` thus goes on as an ordinary replay, with
            // each record applied once, and can be compared with the resolved state after the
            // loop.
            GameState again = twice;
            RulesLogCapture log;
            EXPECT_FALSE(again.apply_event(r));
            EXPECT_EQ(again.core(), twice.core());
        }
    }
    EXPECT_EQ(twice.core(), state.core());
}

TEST(Events, WithoutADuelNothingApplies) {
    // A default-constructed state was never given rules or books. Applying a record to it must
    // fail like any misfit, with false and one log line. The lines are counted before
    // simulate_events is called, so the test makes no claim about what that call logs.
    GameState empty;
    RulesLogCapture log;
    EXPECT_FALSE(empty.apply_event(Json{{"type", "time_point"}, {"point", "turn_start"}}));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(empty.simulate_events({}).empty());
}

// Within a position the two players' spells come first, then their effects, with markers between.
TEST(Events, PositionsAreMarked) {
    RulesPtr rules = builtin_rules();
    GameState state = new_duel(rules, {"bloodlust"}, {"regulation"});
    Json records = state.simulate_events(
        {Action{"bloodlust_tech", "bloodlust_1"}, Action{"regulation_tech", "regulation_1"}});
    // Boils the records down to short words: "fire10" is player 1 casting at index 0, and
    // "spells_fired1" is the marker of position 1. Mana, effect and other records are left out, so
    // the test does not depend on how many of them a spell makes.
    std::vector<std::string> seq;
    for (const Json& r : records) {
        if (r["type"] == "time_point" &&
            (r["point"] == "spells_fired" || r["point"] == "spells_hit_or_countered")) {
            seq.push_back(r["point"].get<std::string>() + std::to_string(r["position"].get<int>()));
        } else if (r["type"] == "fire_spell") {
            seq.push_back("fire" + std::to_string(r["player"].get<int>()) +
                          std::to_string(r["index"].get<int>()));
        }
    }
    // Both players fire at position 0 before its two markers, and position 1 starts after those. A
    // resolver that played one player's whole action first would give fire00, fire01 and fail.
    EXPECT_EQ(seq, (std::vector<std::string>{"fire00", "fire10", "spells_fired0",
                                             "spells_hit_or_countered0", "fire01", "fire11",
                                             "spells_fired1", "spells_hit_or_countered1"}));
    EXPECT_EQ(records.front()["type"], "turn_actions");
    EXPECT_EQ(
        records.front()["actions"],
        Json::parse(R"([["bloodlust_tech","bloodlust_1"],["regulation_tech","regulation_1"]])"));
}

// A peer's records are read once: a kind this library does not name stays in its place as an
// OTHER event, which applies without changing anything; a record that cannot be read is
// dropped alone with one log line, and the rest of the turn reads as it was resolved.
TEST(Events, APeersRecordsReadWithNewKindsKeptAndBrokenOnesDropped) {
    RulesPtr rules = builtin_rules();
    GameState state = new_duel(rules, {"bloodlust", "regulation"}, {"bloodlust", "enticement"});
    // `resolved` is moved through the turn and `state` stays before it, because each case below
    // starts its replay from `state`. The records are made on a temporary copy for the same
    // reason.
    GameState resolved = state;
    const Turn turn{Action{"regulation_tech", "regulation_1"},
                    Action{"bloodlust_tech", "bloodlust_1"}};
    const TurnEvents typed = resolved.simulate_turn_events(turn);
    const Json records = GameState(state).simulate_events(turn);
    // Record and event must match one to one, since the loop inserts at the same place in both
    // lists and expects the results to line up.
    ASSERT_EQ(records.size(), typed.events.size());
    struct Case {
        const char* what;
        Json record;  // put in third place
        bool kept;    // as an OTHER event
        std::size_t log_lines;
    };
    const Case cases[] = {
        {"a kind of a newer peer", Json{{"type", "spell_reflected"}, {"player", 0}, {"index", 0}},
         true, 0},
        {"the word other itself", Json{{"type", "other"}}, true, 0},
        {"a cast by player 7", Json{{"type", "fire_spell"}, {"player", 7}, {"index", 0}}, false, 1},
        {"a cast of an unknown spell",
         Json{{"type", "fire_spell"}, {"player", 0}, {"index", 0}, {"spell", "nope"}}, false, 1},
        {"an effect of an unknown kind",
         Json{{"type", "effect"},
              {"player", 0},
              {"index", 0},
              {"effect",
               {{"kind", "luck"},
                {"type", "special"},
                {"target_player", 0},
                {"amount", 1},
                {"value", 1}}}},
         false, 1},
        {"mana as text", Json{{"type", "player_mp"}, {"player", 0}, {"mp", "3"}, {"change", 1}},
         false, 1},
        {"a second turn's actions", records[0], false, 1},
        {"a record without a type", Json{{"player", 0}}, false, 1},
        {"a record that is no object", Json::array({1, 2}), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json with_it = records;
        // The third place puts the odd record after the real turn_actions record, which is the
        // first one. That is what makes the copy of records[0] a second one, to be dropped.
        with_it.insert(with_it.begin() + 2, c.record);
        std::vector<Ev> expected = typed.events;
        // A kept record is expected as an event with nothing but its type set. For a dropped one
        // the expected list is left just as resolution gave it.
        if (c.kept) expected.insert(expected.begin() + 2, Ev{.type = EvType::OTHER});
        RulesLogCapture log;
        const TurnEvents read = read_turn_events(*rules, with_it);
        EXPECT_EQ(read.events, expected);
        // Holds for the repeated turn_actions record too: dropping it must leave the actions
        // already read in place.
        EXPECT_EQ(read.actions, turn);
        EXPECT_EQ(log.lines().size(), c.log_lines);
        // Played on the state before the turn, it ends where resolution did.
        GameState replay = state;
        // An OTHER event goes through here as well and must return true, so a caller can apply the
        // whole list without sorting out the kinds it does not know.
        for (const Ev& e : read.events) EXPECT_TRUE(replay.apply_event(e, read.actions));
        EXPECT_EQ(replay.as_json(), resolved.as_json());
    }
    // A point this library does not name ends its batch as the last point does.
    RulesLogCapture log;
    const TurnEvents point =
        read_turn_events(*rules, Json::array({Json{{"type", "time_point"}, {"point", "noon"}}}));
    ASSERT_EQ(point.events.size(), 1u);
    EXPECT_EQ(point.events[0].point, Point::TURN_END);
    // What is no list reads as no events, said once.
    EXPECT_TRUE(read_turn_events(*rules, Json{{"type", "fire_spell"}}).events.empty());
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace duel::test
