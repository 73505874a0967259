// Bad rule sets, states and views: refused with one log line, the previous content kept.
#include <gtest/gtest.h>

#include <functional>

#include "rules/bounded_json.h"
#include "rules/game_view.h"
#include "rules_fixture.h"

namespace duel::test {
namespace {

using Edit = std::function<void(Json&)>;

// Returns a reference into the set, so that an edit changes the set itself and not a copy. An
// unknown id throws: otherwise a mistyped id would leave the set intact and the test would blame
// the loader.
Json& spell(Json& set, const std::string& id) {
    for (Json& s : set["spells"]) {
        if (s["id"] == id) return s;
    }
    throw std::runtime_error("no spell " + id);
}

Json& book(Json& set, const std::string& id) {
    for (Json& b : set["books"]) {
        if (b["id"] == id) return b;
    }
    throw std::runtime_error("no book " + id);
}

TEST(BadRules, RefusedAndPreviousSetKept) {
    // Each edit damages one thing in a fresh copy of the built-in set, which ties a refusal to its
    // cause. An edit that also broke a second rule could pass for the wrong reason.
    const std::vector<std::pair<std::string, Edit>> edits = {
        {"not an object", [](Json& s) { s = Json::array(); }},
        {"no version", [](Json& s) { s.erase("version"); }},
        {"version of two numbers",
         [](Json& s) {
             s["version"] = {1, 0};
         }},
        {"version not numbers",
         [](Json& s) {
             s["version"] = {"1", "0", "0"};
         }},
        {"no books", [](Json& s) { s["books"] = Json::array(); }},
        {"books missing", [](Json& s) { s.erase("books"); }},
        {"spells not a list", [](Json& s) { s["spells"] = "many"; }},
        {"spell without a name", [](Json& s) { spell(s, "bloodlust_1").erase("name"); }},
        {"spell without a cost", [](Json& s) { spell(s, "bloodlust_1").erase("cost"); }},
        {"negative cost", [](Json& s) { spell(s, "bloodlust_1")["cost"] = -1; }},
        {"cost not a number", [](Json& s) { spell(s, "bloodlust_1")["cost"] = "1"; }},
        {"spell of an unknown book",
         [](Json& s) { spell(s, "bloodlust_1")["book"] = "necromancy"; }},
        {"spell in no book",
         [](Json& s) {
             // Works on a copy with a new id, so this is not a duplicate. The copy still names its
             // book, but the book does not list it: spell and book have to agree in both
             // directions, and the case of tricks listing bloodlust_1 tests the other one.
             Json extra = spell(s, "bloodlust_1");
             extra["id"] = "bloodlust_9";
             s["spells"].push_back(extra);
         }},
        {"book lists an unknown spell",
         [](Json& s) { book(s, "tricks")["spells"].push_back("tricks_9"); }},
        {"book lists another book's spell",
         [](Json& s) { book(s, "tricks")["spells"].push_back("bloodlust_1"); }},
        {"book without a tech spell", [](Json& s) { book(s, "tricks")["spells"].erase(0); }},
        {"duplicate spell id", [](Json& s) { s["spells"].push_back(spell(s, "bloodlust_1")); }},
        {"duplicate book id", [](Json& s) { s["books"].push_back(book(s, "tricks")); }},
        {"effect of an unknown kind",
         [](Json& s) { spell(s, "bloodlust_1")["effects"][0]["kind"] = "luck"; }},
        {"effect of an unknown type",
         [](Json& s) { spell(s, "bloodlust_1")["effects"][0]["type"] = "hug"; }},
        {"effect naming an unknown sticky",
         [](Json& s) { spell(s, "regulation_1")["effects"][0]["sticky"] = "no_sticky"; }},
        {"sticky effect without a duration",
         [](Json& s) { spell(s, "regulation_1")["effects"][0].erase("duration"); }},
        {"duration of an unknown unit",
         [](Json& s) { spell(s, "regulation_1")["effects"][0]["duration"]["unit"] = "weeks"; }},
        {"bad colour", [](Json& s) { book(s, "tricks")["color"] = "orange"; }},
        {"colour with a non-hex digit", [](Json& s) { book(s, "tricks")["color"] = "#12345G"; }},
        {"colour too long", [](Json& s) { book(s, "tricks")["color"] = "#1234567"; }},
        {"target neither self nor enemy",
         [](Json& s) { spell(s, "bloodlust_1")["effects"][0]["target"] = "both"; }},
        {"sticky of an unknown kind", [](Json& s) { s["stickies"][0]["kind"] = "cloud"; }},
        {"sticky without a name", [](Json& s) { s["stickies"][0].erase("name"); }},
        {"invoker of an unknown trigger",
         [](Json& s) {
             for (Json& st : s["stickies"]) {
                 // The contains() check matters: indexing a missing key on a mutable object would
                 // insert it, adding invokers to stickies that have none.
                 if (st.contains("invokers")) st["invokers"][0]["trigger"] = "moon";
             }
         }},
    };
    GameRules rules;
    ASSERT_TRUE(rules.load_json(builtin_json()));
    // The baseline is the loaded set written back, not the input, so the comparisons below do not
    // depend on how loading may normalise the JSON.
    const Json good = rules.as_json();
    // The same rules object goes through all the edits. Anything a refused load left behind would
    // show up in the comparison with the baseline.
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        Json set = builtin_json();
        edit(set);
        RulesLogCapture log;
        // Loading from text sends each case through the parser as well as the checks on content.
        EXPECT_FALSE(rules.load_json_string(set.dump()));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("keeping the previous set"), std::string::npos)
            << log.lines()[0];
        EXPECT_EQ(rules.as_json(), good);
        // Looking up a spell checks the index by id too, which could be lost even if the written
        // form stayed equal.
        EXPECT_NE(rules.get_spell("bloodlust_1"), nullptr);
    }
    // These fail as text, before any rule is looked at: cut-off input, a trailing comma, a broken
    // literal, bytes that are not UTF-8.
    for (const char* text : {"", "{", "[1,2", "{\"version\": [1,0,0],}", "nul", "\xff\xfe"}) {
        RulesLogCapture log;
        EXPECT_FALSE(rules.load_json_string(text)) << text;
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(rules.as_json(), good);
    }
}

TEST(BadRules, MessageSaysWhatIsWrong) {
    Json set = builtin_json();
    spell(set, "bloodlust_1")["book"] = "necromancy";
    // A new object has no earlier set to fall back on, so after the refusal it must report itself
    // as not loaded and its lookups must find nothing.
    GameRules rules;
    RulesLogCapture log;
    EXPECT_FALSE(rules.load_json_string(set.dump()));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("bloodlust_1"), std::string::npos);
    EXPECT_NE(log.lines()[0].find("necromancy"), std::string::npos);
    EXPECT_FALSE(rules.is_loaded()) << "nothing was loaded before";
    EXPECT_TRUE(rules.get_books().empty());
    EXPECT_EQ(rules.get_spell("bloodlust_1"), nullptr);
}

TEST(BadRules, NestingIsBoundedWhileParsing) {
    // The built-in set nests 8 levels; an unknown member may nest up to the bound in all.
    const std::string text = builtin_json().dump();
    // Drops the closing brace of the set and appends one more member made of nested arrays. Two
    // closed levels give ,"extra":[[]]} at the end; unclosed, both the arrays and the outer object
    // stay open.
    auto with_extra = [&](size_t levels, bool closed) {
        std::string extra = std::string(levels, '[');
        if (closed) extra += std::string(levels, ']');
        return text.substr(0, text.size() - 1) + ",\"extra\":" + extra + (closed ? "}" : "");
    };
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        // Null for the case that loads, where the log is not examined.
        const char* log;
    };
    // The outer object is itself one level, so max_json_depth - 1 arrays reach the bound exactly.
    // The unclosed case stays within it and must therefore fail as bad JSON, not as too deep. At
    // 400,000 levels, code that recursed once per level could exhaust the stack, so the bound has
    // to act during parsing.
    const Case cases[] = {
        {"at the bound", with_extra(max_json_depth - 1, true), true, nullptr},
        {"one above", with_extra(max_json_depth, true), false, "nests too deep"},
        {"unclosed at the bound", with_extra(max_json_depth - 1, false), false, "not valid JSON"},
        {"400,000 deep", with_extra(400000, true), false, "nests too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameRules rules;
        RulesLogCapture log;
        EXPECT_EQ(rules.load_json_string(c.text), c.loads);
        if (c.log) {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_NE(log.lines()[0].find(c.log), std::string::npos) << log.lines()[0];
        }
    }
}

TEST(BadState, InitJsonRefusedAndStateKept) {
    RulesPtr rules = builtin_rules();
    GameState good = new_duel(rules, {"bloodlust", "regulation"}, {"tricks"});
    // One played turn gives the history an entry, which the edits of history[0] need, and makes
    // the state differ from a new one, so a reset would not go unnoticed.
    good.simulate({Action{"bloodlust_tech", "bloodlust_1"}, Action{"tricks_tech", "tricks_1"}});
    const Json base = good.as_json();
    const std::vector<std::pair<std::string, Edit>> edits = {
        {"not an object", [](Json& s) { s = 3; }},
        {"no players", [](Json& s) { s.erase("players"); }},
        {"one player", [](Json& s) { s["players"].erase(1); }},
        {"no history", [](Json& s) { s.erase("history"); }},
        {"hp not a number", [](Json& s) { s["players"][0]["hp"] = "lots"; }},
        {"missing mp", [](Json& s) { s["players"][1].erase("mp"); }},
        {"negative mp", [](Json& s) { s["players"][1]["mp"] = -2; }},
        {"unknown book", [](Json& s) { s["players"][0]["books"][0] = "necromancy"; }},
        {"no books",
         [](Json& s) {
             // Books and tech are emptied together. If their lengths differed, the state would be
             // refused for the mismatch and the number of books would go untested; the next two
             // cases keep them in step for the same reason.
             s["players"][0]["books"] = Json::array();
             s["players"][0]["tech"] = Json::array();
         }},
        {"four books",
         [](Json& s) {
             s["players"][1]["books"] = {"bloodlust", "regulation", "tricks", "refinement"};
             s["players"][1]["tech"] = {0, 0, 0, 0};
         }},
        {"the same book twice",
         [](Json& s) {
             s["players"][1]["books"] = {"tricks", "tricks"};
             s["players"][1]["tech"] = {0, 0};
         }},
        {"tech not matching books", [](Json& s) { s["players"][0]["tech"] = {1}; }},
        {"tech past the book",
         [](Json& s) {
             // Two levels for two books, so the length is right and the 9 is what gets refused.
             s["players"][0]["tech"] = {9, 0};
         }},
        {"unknown sticky",
         [](Json& s) {
             s["players"][0]["stickies"] = {{{"sticky", "x"},
                                             {"amount", 1},
                                             {"duration", {{"unit", "turns"}, {"amount", 1}}}}};
         }},
        // More stickies than the rule set's kinds (a flood of 20,000 of one kind): refused at
        // the first repeated kind.
        {"the same sticky twice",
         [](Json& s) {
             const Json bleed = {{"sticky", "bleed"},
                                 {"amount", 1},
                                 {"duration", {{"unit", "turns"}, {"amount", 1}}}};
             s["players"][0]["stickies"] = Json::array();
             for (int i = 0; i < 20000; ++i) s["players"][0]["stickies"].push_back(bleed);
         }},
        {"sticky without a duration",
         [](Json& s) {
             s["players"][0]["stickies"] = {{{"sticky", "bleed"}, {"amount", 1}}};
         }},
        {"history entry not a pair",
         [](Json& s) { s["history"][0] = Json::array({Json::array()}); }},
        {"history with an unknown spell", [](Json& s) { s["history"][0][0] = {"fireball"}; }},
        {"turn number not matching the history", [](Json& s) { s["turn_number"] = 7; }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        Json object = base;
        edit(object);
        // Each case starts from its own copy of the good state, and a partial load would make it
        // differ from base.
        GameState state = good;
        RulesLogCapture log;
        EXPECT_FALSE(state.init_json(rules, object));
        // Counted before the view is used, because the capture is still active and would also take
        // in lines logged by the view.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(state.as_json(), base) << "the state loaded before is kept";
        GameView view;
        ASSERT_TRUE(view.init(good, 0));
        const Json view_before = view.as_json();
        // A plain number cannot take a member, so the "not an object" case becomes an empty object
        // for the view, which is refused for what it lacks.
        Json view_object = object.is_object() ? object : Json::object();
        // Asks for player 1 while the view belongs to player 0. If the id were stored before the
        // rest is checked, view_player_id() would give it away.
        if (view_object.is_object()) view_object["view_player_id"] = 1;
        EXPECT_FALSE(view.init_json(rules, view_object));
        EXPECT_EQ(view.view_player_id(), 0);
        EXPECT_EQ(view.as_json(), view_before);
    }
    GameState none;
    RulesLogCapture log;
    // base is a valid state, so the null rule set is the sole cause. The call below has good rules
    // but an unknown book; each refusal logs one line, which makes the two counted at the end.
    EXPECT_FALSE(none.init_json(nullptr, base)) << "no rule set";
    EXPECT_FALSE(none.init(
        rules, {std::vector<std::string>{"bloodlust"}, std::vector<std::string>{"nope"}}));
    EXPECT_FALSE(none.is_initialized());
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(BadView, NeedsAPlayerId) {
    RulesPtr rules = builtin_rules();
    GameState s = new_duel(rules, {"bloodlust"}, {"tricks"});
    Json object = s.as_json();
    // Json() stands for a missing id, since the loop then adds no member. The others are out of
    // range or of the wrong type: "0" must not be converted, and 0.5 must not be cut down to
    // player 0.
    for (const Json& id : {Json(), Json(2), Json(-1), Json("0"), Json(0.5)}) {
        Json o = object;
        if (!id.is_null()) o["view_player_id"] = id;
        GameView view;
        RulesLogCapture log;
        EXPECT_FALSE(view.init_json(rules, o)) << id.dump();
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_FALSE(view.is_initialized());
    }
}

}  // namespace
}  // namespace duel::test
