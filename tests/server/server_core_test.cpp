// The server core on a virtual clock: every call with the replies a client relies on, duels
// checked turn by turn against the rules library, deadlines, forfeits, rejoining, challenges,
// friends, history and a restart over the same store file.
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core_rig.h"
#include "duel_player.h"
#include "rules/calls.h"
#include "rules/game_rules.h"
#include "text_shape.h"

namespace duel::test {
namespace {

// A missing api_code reads as 0, which equals none of the codes the tests expect, so a reply or
// push without one fails the comparison instead of passing by accident. The reply must be a JSON
// object, because value() throws on other types.
int code(const Json& reply) { return reply.value("api_code", 0); }

// The winners of a state as the rules library reads it; {-1} when it does not load.
std::vector<int> winners_of(const RulesPtr& rules, const Json& state) {
    GameState s;
    // The object check comes first, so init_json is not called on a null or a list. A failed load
    // needs its own result: a forfeited duel is expected to have the winners {}, and an empty list
    // for a broken state would let those checks pass.
    if (!state.is_object() || !s.init_json(rules, state)) return {-1};
    return s.winners();
}

// GoogleTest builds a new fixture object for each TEST_F, so accounts, queue, log and clock start
// fresh and no test depends on another. Tests that need their own limits use plain TEST instead
// and construct a CoreRig from a changed config.
class Core : public ::testing::Test {
protected:
    // Keeps the server's rules version as a JSON list of three numbers, the form matchmake_me
    // takes. The handshake and the single-player calls take the version as text such as "1.0.0",
    // so tests of those build a string from these numbers.
    void SetUp() override {
        const auto& v = rig.rules().version();
        version = {v[0], v[1], v[2]};
        rules = rig.rules().rules();
    }
    // Only builds the request; the caller sends it and checks the answer. With an empty target the
    // player joins the open queue. With a friend code the player is paired just with that friend,
    // who has to name this player in turn.
    Json matchmake_req(const std::vector<std::string>& books, const std::string& target = "") {
        return request(
            "matchmake_me",
            {{"rules_version", version}, {"books", books}, {"target_friend_code", target}});
    }
    // Two players matched; returns their pushes' game uid. a is player 0 (queued first).
    std::string match(ConnId a, ConnId b, const std::vector<std::string>& books_a,
                      const std::vector<std::string>& books_b) {
        // The order of the two calls matters: the first to queue becomes player 0, and tests rely
        // on that for move order, player ids and the mirror's book order. These are EXPECT checks
        // because ASSERT macros return without a value, which a function returning a string cannot
        // do.
        EXPECT_EQ(code(rig.call(a, matchmake_req(books_a))), 200);
        EXPECT_EQ(code(rig.call(b, matchmake_req(books_b))), 200);
        // Takes the start update of both players off their queues. A test that calls match() can
        // then read the next push as the result of a turn, and a check that nothing was pushed is
        // not upset by the start of the duel.
        auto pa = rig.push(a, "push_active_games");
        auto pb = rig.push(b, "push_active_games");
        EXPECT_TRUE(pa && pb);
        if (!pa || !pb) return "";
        return (*pa)["updates"][0].value("game_uid", "");
    }
    // Sends the move without a turn number, so it counts for whatever turn is current. The return
    // value is just the call's own answer; the resolved turn arrives as a push to both players
    // once the second move is in. An empty Action is a valid move.
    Json submit(ConnId conn, const std::string& uid, const Action& move) {
        return rig.call(conn, request("submit_move", {{"game_uid", uid}, {"player_move", move}}));
    }

    // The clock in the rig moves only by rig.advance(), so deadlines can be hit to the millisecond
    // without real waiting.
    CoreRig rig;
    Json version;
    RulesPtr rules;
};

TEST_F(Core, CallsThatNeedAnAccountAnswer401UnderTheirOwnName) {
    const ConnId c = rig.connect();
    for (const char* name :
         {"abort_game", "change_user_name", "matchmake_me", "submit_move", "get_stats",
          "deactivate_account", "get_user_profile", "follow_user", "unfollow_user", "get_friends",
          "get_match_history", "send_challenge", "submit_single_player_game"}) {
        SCOPED_TRACE(name);
        // The request has no fields at all, yet the answer is 401 and not 400: the login is
        // checked before the fields are. A new call that reads its fields first would fail here.
        const Json reply = rig.call(c, request(name));
        EXPECT_EQ(reply["api_handler_name"], name);
        EXPECT_EQ(code(reply), 401);
    }
    EXPECT_EQ(code(rig.call(c, request("floop"))), 200);
}

// The dispatch is the table's: every call has a handler, and the calls that need no login are
// the table's. Each call runs on a connection of its own (deactivate_account logs out).
TEST_F(Core, EveryCallOfTheTableHasAHandlerAndNeedsALoginAsTheTableSays) {
    for (const calls::MessageInfo& call : calls::table()) {
        if (call.is_push) continue;
        SCOPED_TRACE(std::string(call.name));
        // The request is sent without fields, so a call that needs no login may well answer 400
        // here. That is fine: 404 alone would mean a missing handler, and 401 alone is compared
        // with the table.
        const int before = code(rig.call(rig.connect(), request(std::string(call.name))));
        EXPECT_NE(before, 404);
        // Compares in both directions. A call the table marks as needing a login must answer 401,
        // and one it does not mark must answer something else, so neither the table nor the
        // handlers can change alone.
        EXPECT_EQ(before == 401, call.login) << "answered " << before;
        if (!call.login) continue;
        auto [conn, account] = rig.player("Player");
        // Logged in, the same empty request has to get past both the dispatch and the login check.
        // Its exact code is left open, since calls with required fields answer 400.
        const int after = code(rig.call(conn, request(std::string(call.name))));
        EXPECT_NE(after, 404);
        EXPECT_NE(after, 401);
    }
}

TEST_F(Core, ARequestIdIsEchoedWhenAClientCanHaveMadeIt) {
    const ConnId c = rig.connect();
    struct Case {
        Json id;
        bool echoed;
    };
    // Accepted ids run from 0 to 2^53 - 1, the range in which a double holds each integer without
    // two of them falling together. From 2^53 = 9007199254740992 on, a client that keeps numbers
    // as doubles could not tell an id from its neighbour. Text, fractions, negatives and null are
    // not echoed either.
    const Case cases[] = {{0, true},
                          {7, true},
                          {(int64_t{1} << 53) - 1, true},
                          {int64_t{1} << 53, false},
                          {-1, false},
                          {"7", false},
                          {1.5, false},
                          {nullptr, false}};
    for (const Case& c_ : cases) {
        SCOPED_TRACE(c_.id.dump());
        const Json reply = rig.call(c, request("floop", {{"api_request_id", c_.id}}));
        // An id that cannot be echoed does not fail the call: the answer is still 200 and merely
        // lacks the field.
        EXPECT_EQ(code(reply), 200);
        EXPECT_EQ(reply.contains("api_request_id"), c_.echoed);
        // The guard is needed because reply is const, and operator[] on a const Json requires the
        // key to exist.
        if (c_.echoed) {
            EXPECT_EQ(reply["api_request_id"], c_.id);
        }
    }
    // Refusals carry it too.
    const Json refused = rig.call(c, request("get_stats", {{"api_request_id", 12}}));
    EXPECT_EQ(code(refused), 401);
    EXPECT_EQ(refused["api_request_id"], 12);
}

TEST_F(Core, UnknownCallAnswers404UnderItsNameBeforeAndAfterLogin) {
    const ConnId c = rig.connect();
    // No one is logged in here, and the answer is 404 rather than 401: the name is looked up
    // before the login is checked. The reply still carries the unknown name, so a client can match
    // it to its request.
    Json reply = rig.call(c, request("launch_missiles"));
    EXPECT_EQ(reply["api_handler_name"], "launch_missiles");
    EXPECT_EQ(code(reply), 404);
    rig.register_account(c);
    reply = rig.call(c, request("get_everything", {{"x", 1}}));
    EXPECT_EQ(reply["api_handler_name"], "get_everything");
    EXPECT_EQ(code(reply), 404);
}

TEST_F(Core, WrongFieldTypesAnswer400UnderTheCallsName) {
    // The connection is logged in first; otherwise the calls that need an account would answer 401
    // and their field checks would not be reached.
    auto [c, me] = rig.player("Typed");
    struct Case {
        const char* name;
        Json fields;
    };
    // Each row has a missing field, a wrong type or a malformed value. The submit_move row with
    // game "g0" shows the order: no such duel exists, which alone gives 404, but the move is text
    // instead of a list and that is found first. A state given as the text "{}" is refused too,
    // not parsed. The last rows cover game ids that are too short or contain spaces.
    const std::vector<Case> cases = {
        {"establish_connection", {{"version", 1}}},
        {"establish_connection", Json::object()},
        {"register_new_account",
         {{"password", "12345678"}, {"debug", "yes"}, {"user_name", "A"}, {"platform", "L"}}},
        {"register_new_account",
         {{"password", 12345678}, {"debug", false}, {"user_name", "A"}, {"platform", "L"}}},
        {"authenticate", {{"uuid", 5}, {"password", "x"}}},
        {"authenticate", {{"uuid", me.uuid}}},
        {"change_user_name", {{"user_name", Json::array()}}},
        {"matchmake_me",
         {{"rules_version", "1.0.0"}, {"books", {"bloodlust"}}, {"target_friend_code", ""}}},
        {"matchmake_me",
         {{"rules_version", version}, {"books", "bloodlust"}, {"target_friend_code", ""}}},
        {"matchmake_me",
         {{"rules_version", version}, {"books", {1, 2}}, {"target_friend_code", ""}}},
        {"matchmake_me",
         {{"rules_version", version}, {"books", {"bloodlust"}}, {"target_friend_code", nullptr}}},
        {"submit_move", {{"game_uid", "g0"}, {"player_move", "bloodlust_1"}}},
        {"submit_move", {{"game_uid", 7}, {"player_move", Json::array()}}},
        {"abort_game", {{"game_uid", 3}}},
        {"get_user_profile", {{"friend_code", 7}}},
        {"follow_user", {{"friend_code", Json::object()}}},
        {"unfollow_user", {{"friend_code", true}}},
        {"send_challenge", Json::object()},
        {"submit_single_player_game", {{"version", "1.0.0"}, {"state", "{}"}}},
        {"submit_single_player_game", {{"version", 1}, {"state", Json::object()}}},
        {"submit_single_player_game",
         {{"version", "1.0.0"}, {"state", Json::object()}, {"game_id", Json::array()}}},
        {"submit_single_player_game",
         {{"version", "1.0.0"}, {"state", Json::object()}, {"game_id", 7}}},
        {"submit_single_player_game",
         {{"version", "1.0.0"}, {"state", Json::object()}, {"game_id", "short"}}},
        {"submit_single_player_game",
         {{"version", "1.0.0"}, {"state", Json::object()}, {"game_id", "with space and more"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + k.fields.dump());
        // All rows share one connection, including the failed establish_connection,
        // register_new_account and authenticate calls. This is what gives the final get_stats its
        // meaning: a refused login or registration leaves the earlier login in place.
        const Json reply = rig.call(c, request(k.name, k.fields));
        EXPECT_EQ(reply["api_handler_name"], k.name);
        EXPECT_EQ(code(reply), 400);
        EXPECT_TRUE(reply.contains("error"));
    }
    // None of them logged the connection out.
    EXPECT_EQ(code(rig.call(c, request("get_stats"))), 200);
}

TEST_F(Core, LinesThatAreNoCallAreLoggedAndIgnored) {
    const ConnId c = rig.connect();
    // The samples go from no JSON at all, through JSON that is not an object, to objects whose
    // handler name is missing or not text. One is cut off before its closing brace, and the last
    // contains bytes that are not valid UTF-8. Without a name there is nothing to address a reply
    // to, so the server stays silent.
    for (const std::string& text : std::vector<std::string>{
             "", "not json", "[1,2,3]", "\"text\"", "{\"api_handler_name\": 5}", "{\"x\": 1}",
             "{\"api_handler_name\": \"floop\"", std::string("{\"a\":\"\xff\xfe\"}")}) {
        SCOPED_TRACE(text);
        // Remembering the size makes the check exact: each bad line adds one log entry, neither
        // none nor several. The ASSERT on the size also guarantees that back() below has an entry
        // to read.
        const size_t before = rig.log().size();
        // rig.line() passes the raw text on, whereas rig.call() starts from a Json value and could
        // not express these broken lines.
        EXPECT_TRUE(rig.line(c, text).empty());
        ASSERT_EQ(rig.log().size(), before + 1);
        EXPECT_NE(rig.log().back().find("no handler name"), std::string::npos);
    }
    EXPECT_EQ(code(rig.call(c, request("floop"))), 200);
}

TEST_F(Core, HandshakeGivesTheRuleSetToTheSameMajorVersionOnly) {
    const ConnId c = rig.connect();
    const std::string major = std::to_string(int(version[0]));
    // Only the first number has to agree. If the server's rules were 1.2.0, a client saying
    // "1.7.3" would be accepted although its second and third numbers differ.
    Json reply = rig.call(c, request("establish_connection", {{"version", major + ".7.3"}}));
    ASSERT_EQ(code(reply), 200);
    EXPECT_EQ(reply["game_rules"], rig.rules().as_json());
    // Loading the set from the reply shows that a client can build its rules from it, beyond the
    // JSON merely being equal.
    GameRules loaded;
    EXPECT_TRUE(loaded.load_json(reply["game_rules"]));
    // The rule set, written once, follows the reply's own fields, the request id among them.
    reply = rig.call(
        c, request("establish_connection", {{"version", major + ".0.0"}, {"api_request_id", 41}}));
    EXPECT_EQ(code(reply), 200);
    EXPECT_EQ(reply["api_request_id"], 41);
    EXPECT_EQ(reply["game_rules"], rig.rules().as_json());
    // The next major version, a version of two parts, text without numbers and an empty text all
    // answer 426. This differs from a version that is not text at all, which answers 400 as a
    // wrong field type.
    for (const std::string& v : std::vector<std::string>{
             std::to_string(int(version[0]) + 1) + ".0.0", "1.0", "x.y.z", ""}) {
        SCOPED_TRACE(v);
        reply = rig.call(c, request("establish_connection", {{"version", v}}));
        EXPECT_EQ(code(reply), 426);
        EXPECT_FALSE(reply.contains("game_rules"));
    }
}

TEST_F(Core, RegistrationGivesAnIdAUniqueCodeAndStoresOnlyASlowHash) {
    // The five accounts share one name. The set drops duplicates, so a size of 5 at the end means
    // the five codes are distinct and do not follow from the name alone.
    std::set<std::string> codes;
    for (int i = 0; i < 5; ++i) {
        auto [c, a] = rig.player("  Pat  ");
        // The surrounding spaces are trimmed before the name is stored and returned, so "  Pat  "
        // becomes "Pat".
        EXPECT_EQ(a.user_name, "Pat");
        EXPECT_TRUE(has_shape(a.uuid, kUuidShape));
        EXPECT_TRUE(has_shape(a.friend_code, kFriendCodeShape));
        codes.insert(a.friend_code);
        const auto stored = rig.store().account_by_uuid(a.uuid);
        ASSERT_TRUE(stored);
        // rfind with position 0 tries a match at the start only, so this is a prefix test: the
        // stored text must be an Argon2id hash in its usual encoded form. The next check makes
        // sure the password itself is not part of that text.
        EXPECT_EQ(stored->pwd_hash.rfind("$argon2id$", 0), 0u);
        EXPECT_EQ(stored->pwd_hash.find(a.password), std::string::npos);
    }
    EXPECT_EQ(codes.size(), 5u);
    for (const std::string& line : rig.log())
        EXPECT_EQ(line.find("correct horse"), std::string::npos);
}

TEST_F(Core, RegistrationRefusesTextsOutsideTheirLimits) {
    const ConnId c = rig.connect();
    struct Case {
        std::string password, name, platform;
        int expected;
    };
    // The rows stand on both sides of each limit: passwords of 7 and 8, then 128 and 129
    // characters, names of 32 and 33, platforms of 64 and 65. The name of four spaces is refused
    // because it is empty after trimming, and the tab shows that control characters inside a name
    // are refused too.
    const std::vector<Case> cases = {
        {"12345678", std::string(32, 'n'), std::string(64, 'p'), 200},
        {"1234567", "A", "L", 400},
        {std::string(129, 'x'), "A", "L", 400},
        {std::string(128, 'x'), "A", "L", 200},
        {"12345678", "", "L", 400},
        {"12345678", "    ", "L", 400},
        {"12345678", std::string(33, 'n'), "L", 400},
        {"12345678", "tab\tname", "L", 400},
        {"12345678", "A", std::string(65, 'p'), 400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.password.size());
        SCOPED_TRACE(k.name);
        const Json reply = rig.call(c, request("register_new_account", {{"password", k.password},
                                                                        {"debug", false},
                                                                        {"user_name", k.name},
                                                                        {"platform", k.platform}}));
        EXPECT_EQ(code(reply), k.expected);
        // A refusal must not hand out an id: uuid is present exactly when the registration
        // succeeded.
        EXPECT_EQ(reply.contains("uuid"), k.expected == 200);
    }
}

TEST_F(Core, LoginRefusesUnknownWrongAndDeactivatedAccounts) {
    auto [c, a] = rig.player("Ann");
    const ConnId other = rig.connect();
    struct Case {
        std::string uuid, password;
        int expected;
    };
    // The successful login comes first and the three refusals follow on the same connection. An
    // unknown id and a wrong password get the same 401, so the answer does not tell whether the
    // account exists. The password of 2000 characters is also a plain 401, not a 400 for its
    // length.
    for (const Case& k :
         std::vector<Case>{{a.uuid, a.password, 200},
                           {a.uuid, a.password + "x", 401},
                           {a.uuid, std::string(2000, 'p'), 401},
                           {"00000000-0000-0000-0000-000000000000", a.password, 401}}) {
        const Json reply =
            rig.call(other, request("authenticate", {{"uuid", k.uuid}, {"password", k.password}}));
        EXPECT_EQ(code(reply), k.expected);
        if (k.expected == 200) {
            EXPECT_EQ(reply["user_name"], "Ann");
            EXPECT_EQ(reply["friend_code"], a.friend_code);
        }
    }
    EXPECT_TRUE(rig.logged("Login refused"));
    // This succeeds only because the connection is still logged in as Ann after three refused
    // attempts. A failed authenticate therefore does not end a login that is already there.
    EXPECT_EQ(code(rig.call(other, request("deactivate_account"))), 200);
    EXPECT_EQ(code(rig.call(other, request("get_stats"))), 401) << "deactivation logs out";
    const ConnId third = rig.connect();
    // The right password no longer helps once the account is deactivated, and the code is the same
    // 401 as for a wrong one.
    EXPECT_EQ(code(rig.call(third,
                            request("authenticate", {{"uuid", a.uuid}, {"password", a.password}}))),
              401);
    EXPECT_EQ(code(rig.call(third, request("floop"))), 200);
    auto [d, b] = rig.player("Bea");
    // Deactivation also takes the friend code out of use: looking it up answers 404, as for a code
    // that does not exist.
    EXPECT_EQ(code(rig.call(d, request("get_user_profile", {{"friend_code", a.friend_code}}))),
              404);
}

// The limits on password work, on the virtual clock: each step a call and its answer. Ann
// registers from 10.0.0.1; strangers guess from other addresses.
TEST(CoreThrottle, FailedLoginsLockOutOnlyTheirSourceAndNewAccountsAreLimitedByNetwork) {
    server::CoreConfig config = CoreRig::fast_config();
    config.max_login_failures = 3;
    config.login_failure_window_ms = 60'000;
    config.max_login_checks_per_minute = 6;
    config.max_accounts_per_source = 2;
    config.max_accounts_in_all = 4;
    config.account_window_ms = 600'000;
    CoreRig rig(":memory:", config);
    const TestAccount ann = rig.register_account(rig.connect("10.0.0.1"), "Ann");
    auto login = [&](const char* from, const std::string& password) {
        // Each attempt opens a new connection from the given address. The limits are therefore
        // shown to hold by address, and reconnecting does not reset them.
        return rig.call(rig.connect(from),
                        request("authenticate", {{"uuid", ann.uuid}, {"password", password}}));
    };
    auto registration = [&](const char* from) {
        return rig.call(rig.connect(from),
                        request("register_new_account", {{"password", "a long password"},
                                                         {"debug", false},
                                                         {"user_name", "New"},
                                                         {"platform", "Linux"}}));
    };
    // The call is stored as a function, not as a reply, because it must run after its step's clock
    // advance. A reply computed while the table is built would see every call at time 0.
    struct Step {
        const char* what;
        int64_t advance_ms;
        std::function<Json()> call;
        int expected;
    };
    const std::string wrong = "wrong";
    const Step steps[] = {
        {"a stranger's failure 1 of 3", 0, [&] { return login("10.0.9.9", wrong); }, 401},
        {"failure 2 of 3", 10'000, [&] { return login("10.0.9.9", wrong); }, 401},
        {"failure 3 of 3", 10'000, [&] { return login("10.0.9.9", wrong); }, 401},
        {"then its source is refused unhashed", 0, [&] { return login("10.0.9.9", wrong); }, 429},
        {"also with the right password", 0, [&] { return login("10.0.9.9", ann.password); }, 429},
        {"Ann from her own address is checked", 0, [&] { return login("10.0.0.1", ann.password); },
         200},
        {"and from a new one too", 0, [&] { return login("10.0.5.5", ann.password); }, 200},
        {"a second stranger: the 5th check of 6", 0, [&] { return login("10.0.8.1", wrong); }, 401},
        {"a third: the 6th", 0, [&] { return login("10.0.8.2", wrong); }, 401},
        {"then other sources wait for the minute", 0,
         [&] { return login("10.0.8.3", ann.password); }, 429},
        {"but not Ann's familiar ones", 0, [&] { return login("10.0.5.5", ann.password); }, 200},
        {"the first failure leaves the window", 40'001,
         [&] { return login("10.0.9.9", ann.password); }, 200},
        {"Ann's registration was the first of two", 0, [&] { return registration("10.0.0.2"); },
         200},
        {"a third from the same /24", 0, [&] { return registration("10.0.0.3"); }, 429},
        {"another network: the third in all", 0, [&] { return registration("10.0.1.1"); }, 200},
        {"the fourth in all", 0, [&] { return registration("10.0.2.1"); }, 200},
        {"a fifth from anywhere", 0, [&] { return registration("10.0.3.1"); }, 429},
        // Ann's account was made 60,001 ms before this.
        {"once Ann's has left the window", 540'000, [&] { return registration("10.0.0.3"); }, 200},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The clock moves before the call, and the steps build on one another: a step's expected
        // code depends on the failures, checks and accounts of those before it. Inserting,
        // dropping or reordering a step shifts the counts that follow.
        rig.advance(step.advance_ms);
        const Json reply = step.call();
        EXPECT_EQ(code(reply), step.expected);
        // A refusal for rate must say how long to wait. A missing field reads as 0 and fails the
        // comparison.
        if (step.expected == 429) {
            EXPECT_GT(reply.value("retry_after_ms", int64_t(0)), 0);
        }
    }
    EXPECT_TRUE(rig.logged("too many failed logins from its source"));
    EXPECT_TRUE(rig.logged("too many new accounts"));
}

TEST_F(Core, ANewLoginTellsTheOlderConnectionWhichIsThenLoggedOut) {
    auto [first, a] = rig.player("Ann");
    const ConnId second = rig.connect();
    // Logs in while the first connection is still open. One account has one logged-in connection
    // at a time, and the newer one wins.
    rig.authenticate(second, a);
    const auto push = rig.push(first, "disconnect_old_login");
    ASSERT_TRUE(push);
    EXPECT_EQ(code(*push), 200);
    EXPECT_EQ(code(rig.call(first, request("get_stats"))), 401);
    EXPECT_EQ(code(rig.call(first, request("floop"))), 200) << "the old connection stays open";
    EXPECT_EQ(code(rig.call(second, request("get_stats"))), 200);
    // The notice goes to the replaced connection alone; the new login must not be told to
    // disconnect.
    EXPECT_FALSE(rig.push(second, "disconnect_old_login"));
}

TEST_F(Core, RenamingGivesANewCodeAndTheOldOneIsGone) {
    auto [c, a] = rig.player("Ann");
    auto [d, b] = rig.player("Bea");
    Json reply = rig.call(c, request("change_user_name", {{"user_name", " Annie "}}));
    ASSERT_EQ(code(reply), 200);
    EXPECT_EQ(reply["user_name"], "Annie");
    // A rename replaces the friend code as well as the name, so a code held from before stops
    // working at once. The id and password stay as they were, which is why the login further down
    // still uses a.uuid and a.password.
    const std::string new_code = reply["friend_code"];
    EXPECT_NE(new_code, a.friend_code);
    EXPECT_EQ(code(rig.call(d, request("get_user_profile", {{"friend_code", a.friend_code}}))),
              404);
    reply = rig.call(d, request("get_user_profile", {{"friend_code", new_code}}));
    ASSERT_EQ(code(reply), 200);
    EXPECT_EQ(reply["profile"]["user_name"], "Annie");
    EXPECT_EQ(reply["profile"]["wins"], 0);
    // The name is trimmed before it is judged, so blanks alone count as an empty name, as they do
    // at registration.
    EXPECT_EQ(code(rig.call(c, request("change_user_name", {{"user_name", "   "}}))), 400);
    // The name sticks across a new login.
    const ConnId again = rig.connect();
    reply = rig.call(again, request("authenticate", {{"uuid", a.uuid}, {"password", a.password}}));
    EXPECT_EQ(reply["user_name"], "Annie");
    EXPECT_EQ(reply["friend_code"], new_code);
}

TEST_F(Core, ARenameDuringADuelReachesTheOpponentsNextUpdate) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const std::string uid = match(c0, c1, {"bloodlust"}, {"regulation"});
    // The rename falls between the match and the next turn. The opponent's code in an update must
    // be the one valid at the time of the push; a code remembered from the start of the duel would
    // no longer lead to a profile.
    const Json renamed = rig.call(c1, request("change_user_name", {{"user_name", "Bee"}}));
    ASSERT_EQ(code(renamed), 200);
    ASSERT_EQ(code(submit(c0, uid, {})), 200);
    ASSERT_EQ(code(submit(c1, uid, {})), 200);
    const auto push = rig.push(c0, "push_active_games");
    ASSERT_TRUE(push);
    EXPECT_EQ((*push)["updates"][0]["opponent_friend_code"], renamed["friend_code"]);
    EXPECT_NE(renamed["friend_code"], b.friend_code);
}

TEST_F(Core, FriendsAreFollowedOneWayWithOnlineStatusAndLastLogin) {
    auto [c, a] = rig.player("Ann");
    auto [d, b] = rig.player("Bea");
    Json reply = rig.call(c, request("follow_user", {{"friend_code", b.friend_code}}));
    ASSERT_EQ(code(reply), 200);
    EXPECT_EQ(reply["user_name"], "Bea");
    // Three outcomes to keep apart: following oneself is a bad request, an unknown code is not
    // found, and repeating a follow succeeds. The list size of 1 checked below shows that the
    // repeat made no second entry.
    EXPECT_EQ(code(rig.call(c, request("follow_user", {{"friend_code", a.friend_code}}))), 400);
    EXPECT_EQ(code(rig.call(c, request("follow_user", {{"friend_code", "ZZZZZZZZ"}}))), 404);
    EXPECT_EQ(code(rig.call(c, request("follow_user", {{"friend_code", b.friend_code}}))), 200)
        << "following twice is harmless";

    reply = rig.call(c, request("get_friends"));
    ASSERT_EQ(reply["friends"].size(), 1u);
    const Json f = reply["friends"][0];
    EXPECT_EQ(f["user_name"], "Bea");
    EXPECT_EQ(f["friend_code"], b.friend_code);
    EXPECT_EQ(f["is_online"], true);
    EXPECT_TRUE(has_shape(f["last_login"].get<std::string>(), kDateTimeShape));
    EXPECT_TRUE(rig.call(d, request("get_friends"))["friends"].empty()) << "one-sided";

    // The online flag follows the connection: once Bea's is closed, Ann's next get_friends reads
    // false without any further call from Bea.
    rig.disconnect(d);
    EXPECT_EQ(rig.call(c, request("get_friends"))["friends"][0]["is_online"], false);
    EXPECT_EQ(code(rig.call(c, request("unfollow_user", {{"friend_code", b.friend_code}}))), 200);
    EXPECT_TRUE(rig.call(c, request("get_friends"))["friends"].empty());
    // Unlike a repeated follow, a repeated unfollow is refused with 404, because no such entry is
    // left.
    EXPECT_EQ(code(rig.call(c, request("unfollow_user", {{"friend_code", b.friend_code}}))), 404);
}

TEST_F(Core, MatchmakingRefusesBadRequests) {
    auto [c, a] = rig.player("Ann");
    struct Case {
        Json req;
        int expected;
    };
    // Only the third number differs. Matchmaking needs the exact rule set, since both players'
    // turns are resolved with it, whereas the handshake is content with the same major version.
    Json other_version = version;
    other_version[2] = int(version[2]) + 1;
    // Apart from the foreign version, the rows cover no books, the same book twice, four books, an
    // unknown book, an unknown target and oneself as the target. The unknown friend code is the
    // one case that answers 404.
    const std::vector<Case> cases = {
        {request("matchmake_me", {{"rules_version", other_version},
                                  {"books", {"bloodlust"}},
                                  {"target_friend_code", ""}}),
         400},
        {matchmake_req({}), 400},
        {matchmake_req({"bloodlust", "bloodlust"}), 400},
        {matchmake_req({"bloodlust", "regulation", "tricks", "refinement"}), 400},
        {matchmake_req({"no_such_book"}), 400},
        {matchmake_req({"bloodlust"}, "ZZZZZZZZ"), 404},
        {matchmake_req({"bloodlust"}, a.friend_code), 400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.req.dump());
        EXPECT_EQ(code(rig.call(c, k.req)), k.expected);
    }
    // None of them queued: a second player finds no one.
    auto [d, b] = rig.player("Bea");
    EXPECT_EQ(code(rig.call(d, matchmake_req({"bloodlust"}))), 200);
    EXPECT_FALSE(rig.push(d, "push_active_games"));
}

// A whole duel: every push is compared with the same turns resolved by the rules library.
TEST_F(Core, AMatchedDuelIsPlayedToTheEndAndRecorded) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const std::vector<std::string> books0 = {"bloodlust", "regulation"}, books1 = {"tricks"};
    ASSERT_EQ(code(rig.call(c0, matchmake_req(books0))), 200);
    EXPECT_FALSE(rig.push(c0, "push_active_games")) << "alone in the queue";
    ASSERT_EQ(code(rig.call(c1, matchmake_req(books1))), 200);
    EXPECT_TRUE(rig.logged("Match "));

    // The mirror resolves the same turns locally with the same rules and the same book order, and
    // the server's pushes are compared with it. Books and moves must be given in player order, Ann
    // as 0 and Bea as 1, or the two would drift apart.
    DuelMirror mirror;
    ASSERT_TRUE(mirror.start(rules, books0, books1));
    DuelPlayer players[2] = {DuelPlayer(11), DuelPlayer(12)};
    const ConnId conns[2] = {c0, c1};
    const std::string codes[2] = {a.friend_code, b.friend_code};
    std::string uid;
    for (int p = 0; p < 2; ++p) {
        players[p].load_rules(rig.rules().as_json());
        const auto push = rig.push(conns[p], "push_active_games");
        ASSERT_TRUE(push);
        ASSERT_EQ((*push)["updates"].size(), 1u);
        const Json u = (*push)["updates"][0];
        EXPECT_EQ(u["game_view"], mirror.view(p));
        EXPECT_EQ(u["events"], Json::array());
        EXPECT_EQ(u["opponent_friend_code"], codes[1 - p]);
        // While the duel runs, a player is sent a view made for that player. The full game_state
        // appears only in the update that ends the duel, and game_view is absent there.
        EXPECT_FALSE(u.contains("game_state"));
        if (p == 0) uid = u["game_uid"];
        EXPECT_EQ(u["game_uid"], uid);
    }
    EXPECT_TRUE(has_shape(uid, kGameUidShape));
    // A player in a running duel cannot queue for another: 409 until this one is over.
    EXPECT_EQ(code(rig.call(c0, matchmake_req(books0))), 409);

    Json last;
    int turns = 0;
    while (!mirror.ended()) {
        // Bounds the loop. If a fault kept the duel from ending, the test would stop at 200 turns
        // instead of running on.
        ASSERT_LT(++turns, 200);
        // The moves are picked from the mirror's views. As the pushed views are checked to be
        // equal to them, these are moves a client could have chosen from what it was sent.
        const Action m0 = players[0].pick(mirror.view(0)), m1 = players[1].pick(mirror.view(1));
        ASSERT_EQ(code(submit(c0, uid, m0)), 200);
        EXPECT_FALSE(rig.push(c0, "push_active_games")) << "the turn waits for both moves";
        ASSERT_EQ(code(submit(c1, uid, m1)), 200);
        // Resolved after both submissions and before the pushes are read, so events, view and
        // ended() below already describe the turn the server has just played.
        const Json events = mirror.resolve(m0, m1);
        for (int p = 0; p < 2; ++p) {
            const auto push = rig.push(conns[p], "push_active_games");
            ASSERT_TRUE(push) << "turn " << turns;
            const Json u = (*push)["updates"][0];
            EXPECT_EQ(u["events"], events);
            if (mirror.ended()) {
                EXPECT_FALSE(u.contains("game_view"));
                EXPECT_EQ(u["game_state"], mirror.state());
                EXPECT_FALSE(u.contains("forfeit"));
                last = u;
            } else {
                EXPECT_EQ(u["game_view"], mirror.view(p));
            }
        }
    }
    EXPECT_EQ(winners_of(rules, last["game_state"]), mirror.winners());
    EXPECT_TRUE(rig.logged("Game end " + uid));
    EXPECT_EQ(code(submit(c0, uid, {})), 404) << "the duel is over";

    const auto winners = mirror.winners();
    // A draw is recorded as winner_id -2, which cannot be taken for player 0 or 1. With winners
    // {1} the id is 1; with both players as winners it is -2.
    const int winner_id = winners.size() == 1 ? winners[0] : -2;
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const Json history = rig.call(conns[p], request("get_match_history"));
        ASSERT_EQ(history["games"].size(), 1u);
        const Json g = history["games"][0];
        EXPECT_EQ(g["game_uid"], uid);
        EXPECT_EQ(g["player_id"], p);
        EXPECT_EQ(g["winner_id"], winner_id);
        EXPECT_EQ(g["game_state"], mirror.state());
        EXPECT_EQ(g["opponent_user_name"], p == 0 ? "Bea" : "Ann");
        EXPECT_FALSE(g.contains("forfeit")) << "a duel the rules ended";
        EXPECT_TRUE(has_shape(g["creation_time"].get<std::string>(), kDateTimeShape));
        const Json stats = rig.call(conns[p], request("get_stats"));
        // Worked through for winner_id 1: player 0 has 1 - p = 1 and counts a loss, player 1
        // counts a win, and neither has a draw. For -2 both comparisons with a player id fail and
        // each counts one draw.
        EXPECT_EQ(stats["wins"], winner_id == p ? 1 : 0);
        EXPECT_EQ(stats["losses"], winner_id == 1 - p ? 1 : 0);
        EXPECT_EQ(stats["draws"], winner_id == -2 ? 1 : 0);
    }
    // Both are free to queue again.
    EXPECT_EQ(code(rig.call(c0, matchmake_req(books0))), 200);
}

TEST_F(Core, AnInvalidMoveChangesNothingAndASecondMoveReplacesTheFirst) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const std::string uid = match(c0, c1, {"bloodlust"}, {"bloodlust"});
    DuelMirror mirror;
    ASSERT_TRUE(mirror.start(rules, {"bloodlust"}, {"bloodlust"}));
    const Action learn = {"bloodlust_tech"};
    ASSERT_EQ(code(submit(c0, uid, learn)), 200);
    // Two moves from the same player do not make a turn. The later one overwrites the earlier,
    // which the events checked below confirm: they equal the mirror's turn with an empty move for
    // player 0.
    ASSERT_EQ(code(submit(c0, uid, {})), 200) << "replaces the first move";
    // An unknown spell, a spell of a book not brought, and another game are refused.
    EXPECT_EQ(code(submit(c1, uid, {"no_such_spell"})), 400);
    EXPECT_EQ(code(submit(c1, uid, {"regulation_1"})), 400);
    EXPECT_EQ(code(submit(c1, "g0000000000000000", {})), 404);
    // Ann's move is already in, so if any of Bea's three refused moves had been stored, the turn
    // would have been resolved and pushed here.
    EXPECT_FALSE(rig.push(c0, "push_active_games")) << "refused moves do not count";
    ASSERT_EQ(code(submit(c1, uid, learn)), 200);
    const Json events = mirror.resolve({}, learn);
    for (const ConnId c : {c0, c1}) {
        const auto push = rig.push(c, "push_active_games");
        ASSERT_TRUE(push);
        EXPECT_EQ((*push)["updates"][0]["events"], events);
    }
    // Exactly one turn was resolved; the replaced move left nothing behind that could trigger a
    // second one.
    EXPECT_EQ(rig.push(c1, "push_active_games"), std::nullopt);
}

TEST_F(Core, APlayerWithoutAMoveAtTheDeadlinePlaysTheEmptyAction) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const std::string uid = match(c0, c1, {"bloodlust"}, {"regulation"});
    DuelMirror mirror;
    ASSERT_TRUE(mirror.start(rules, {"bloodlust"}, {"regulation"}));
    const auto config = CoreRig::fast_config();
    const Action learn = {"bloodlust_tech"};
    ASSERT_EQ(code(submit(c0, uid, learn)), 200);
    // The deadline the server applies is turn_ms plus grace_ms. One millisecond before it nothing
    // happens, and the advance by 1 below lands exactly on it, so the boundary itself counts as
    // expired.
    rig.advance(config.turn_ms + config.grace_ms - 1);
    EXPECT_FALSE(rig.push(c0, "push_active_games")) << "still within the grace";
    rig.advance(1);
    // The move that was sent still counts. Just the player without one is given the empty action,
    // and the log names player 1 and not player 0.
    const Json events = mirror.resolve(learn, {});
    for (const ConnId c : {c0, c1}) {
        const auto push = rig.push(c, "push_active_games");
        ASSERT_TRUE(push);
        EXPECT_EQ((*push)["updates"][0]["events"], events);
    }
    EXPECT_TRUE(rig.logged("Turn timeout in game " + uid + ": player 1"));
    EXPECT_FALSE(rig.logged("Turn timeout in game " + uid + ": player 0"));
    // Nobody moves at all: the duel still goes on to its end by itself.
    int turns = 0;
    while (!mirror.ended()) {
        ASSERT_LT(++turns, 500);
        // Every turn starts its own full limit when the one before is resolved, so one such
        // advance resolves one turn and the mirror follows with one resolve().
        rig.advance(config.turn_ms + config.grace_ms);
        const Json expected = mirror.resolve({}, {});
        const auto push = rig.push(c1, "push_active_games");
        ASSERT_TRUE(push);
        EXPECT_EQ((*push)["updates"][0]["events"], expected);
        // Takes Ann's copy of the update off her queue; the comparison is made on Bea's.
        rig.push(c0, "push_active_games");
    }
    EXPECT_TRUE(rig.logged("Game end " + uid));
    EXPECT_EQ(rig.core().active_duel_count(), 0u);
    // An ended duel must leave no deadline behind, or a caller that sleeps until next_deadline()
    // would wake for a duel that no longer exists.
    EXPECT_EQ(rig.core().next_deadline(), std::nullopt);
}

// What every view says of its turn's time, pushed and at a rejoin.
TEST_F(Core, EveryViewTellsTheTimeLeftToTheTurnLimitWithoutTheGrace) {
    const auto config = CoreRig::fast_config();
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    ASSERT_EQ(code(rig.call(c0, matchmake_req({"bloodlust"}))), 200);
    rig.advance(700);  // the second player comes later; the turn starts at the match
    ASSERT_EQ(code(rig.call(c1, matchmake_req({"regulation"}))), 200);
    const std::string uid = (*rig.push(c0, "push_active_games"))["updates"][0]["game_uid"];
    EXPECT_EQ((*rig.push(c1, "push_active_games"))["updates"][0]["time_left_ms"], config.turn_ms);
    // The connection is taken by reference and replaced, so c0 stays usable after the rejoin. The
    // two negative results tell failures apart: -1 means an update without the field, -2 means no
    // update at all.
    auto rejoin_time_left = [&](ConnId& conn, const TestAccount& account) {
        rig.disconnect(conn);
        conn = rig.connect();
        rig.authenticate(conn, account);
        const auto push = rig.push(conn, "push_active_games");
        return push ? (*push)["updates"][0].value("time_left_ms", int64_t(-1)) : int64_t(-2);
    };
    rig.advance(12'345);
    EXPECT_EQ(rejoin_time_left(c0, a), config.turn_ms - 12'345);
    // Within the grace the turn limit is past: 0, not the grace.
    rig.advance(config.turn_ms - 12'345 + 100);
    EXPECT_EQ(rejoin_time_left(c0, a), 0);
    // The next turn's view starts from the whole limit; an ended duel's state has none.
    ASSERT_EQ(code(submit(c0, uid, {})), 200);
    ASSERT_EQ(code(submit(c1, uid, {})), 200);
    for (const ConnId c : {c0, c1})
        EXPECT_EQ((*rig.push(c, "push_active_games"))["updates"][0]["time_left_ms"],
                  config.turn_ms);
    ASSERT_EQ(code(rig.call(c0, request("abort_game", {{"game_uid", uid}}))), 200);
    const Json final_update = (*rig.push(c1, "push_active_games"))["updates"][0];
    ASSERT_TRUE(final_update.contains("game_state"));
    EXPECT_FALSE(final_update.contains("time_left_ms"));
}

// A move names the turn it was chosen in: once that turn is resolved it is refused with 410,
// and the next turn is not played with it.
TEST_F(Core, AMoveForAResolvedTurnIsRefusedAndNeverCarriedOver) {
    const auto config = CoreRig::fast_config();
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const std::string uid = match(c0, c1, {"bloodlust"}, {"bloodlust"});
    DuelMirror mirror;
    ASSERT_TRUE(mirror.start(rules, {"bloodlust"}, {"bloodlust"}));
    // The turn is passed as Json, so the same helper can send a number, a text or null.
    auto move = [&](ConnId conn, const Action& action, const Json& turn) {
        return code(rig.call(
            conn,
            request("submit_move", {{"game_uid", uid}, {"player_move", action}, {"turn", turn}})));
    };
    const Action learn = {"bloodlust_tech"};
    EXPECT_EQ(move(c0, learn, "1"), 400) << "a turn that is no integer";
    // A turn that lies ahead answers 400, while one already resolved answers 410 further down. A
    // client can thus tell a mistake from a move that came too late.
    EXPECT_EQ(move(c0, learn, 2), 400) << "a turn not begun";
    EXPECT_EQ(move(c0, learn, nullptr), 200) << "null: the current turn";
    ASSERT_EQ(move(c0, learn, 1), 200);
    rig.advance(config.turn_ms + config.grace_ms);
    const Json first = mirror.resolve(learn, {});
    for (const ConnId c : {c0, c1})
        EXPECT_EQ((*rig.push(c, "push_active_games"))["updates"][0]["events"], first);
    // The second player's move for turn 1 arrives after its deadline.
    EXPECT_EQ(move(c1, learn, 1), 410);
    EXPECT_EQ(rig.queued(c1), 0u);
    // Turn 2 waits for a move of each: the late one was not kept for it.
    ASSERT_EQ(move(c0, {}, 2), 200);
    EXPECT_FALSE(rig.push(c0, "push_active_games"));
    ASSERT_EQ(move(c1, learn, 2), 200);
    EXPECT_EQ((*rig.push(c1, "push_active_games"))["updates"][0]["events"],
              mirror.resolve({}, learn));
    // A client that names no turn is served as before.
    EXPECT_EQ(code(submit(c0, uid, {})), 200);
}

TEST_F(Core, AbortingForfeitsToTheOtherPlayer) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const std::string uid = match(c0, c1, {"bloodlust"}, {"regulation"});
    EXPECT_EQ(code(rig.call(c0, request("abort_game", {{"game_uid", "g1234"}}))), 404);
    ASSERT_EQ(code(rig.call(c0, request("abort_game", {{"game_uid", uid}}))), 200);
    // The one who leaves learns of the end from the answer to the call; the final update goes to
    // the opponent alone.
    EXPECT_FALSE(rig.push(c0, "push_active_games")) << "the leaver gets no final state";
    const auto push = rig.push(c1, "push_active_games");
    ASSERT_TRUE(push);
    const Json u = (*push)["updates"][0];
    EXPECT_EQ(u["game_uid"], uid);
    ASSERT_TRUE(u.contains("game_state"));
    // The final state itself names no winner, since the rules did not end the duel. The result is
    // carried by the forfeit flag and the forfeiting player's id, so code that shows a result must
    // not rely on the state's winners alone.
    EXPECT_EQ(winners_of(rules, u["game_state"]), std::vector<int>{});
    EXPECT_EQ(u["events"], Json::array());
    EXPECT_EQ(u.value("forfeit", false), true);
    EXPECT_EQ(u.value("forfeiting_player_id", -1), 0);
    EXPECT_EQ(code(rig.call(c0, request("abort_game", {{"game_uid", uid}}))), 404);
    EXPECT_EQ(rig.call(c1, request("get_stats"))["wins"], 1);
    EXPECT_EQ(rig.call(c0, request("get_stats"))["losses"], 1);
    // Both records name the forfeit and who forfeited.
    for (auto conn : {c0, c1}) {
        // Here winner_id is 1 although the state has no winners: the record takes the opponent of
        // the player who forfeited as the winner.
        const Json g = rig.call(conn, request("get_match_history"))["games"][0];
        EXPECT_EQ(g["winner_id"], 1);
        EXPECT_EQ(g.value("forfeit", false), true);
        EXPECT_EQ(g.value("forfeiting_player_id", -1), 0);
    }
}

TEST_F(Core, AbortWithoutAGameLeavesTheQueue) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    ASSERT_EQ(code(rig.call(c0, matchmake_req({"bloodlust"}))), 200);
    // A null game_uid means leaving the queue. Bea's request right after would otherwise be paired
    // with Ann's.
    ASSERT_EQ(code(rig.call(c0, request("abort_game", {{"game_uid", nullptr}}))), 200);
    ASSERT_EQ(code(rig.call(c1, matchmake_req({"bloodlust"}))), 200);
    EXPECT_FALSE(rig.push(c1, "push_active_games"));
    // A dropped connection leaves the queue too.
    rig.disconnect(c1);
    auto [c2, c] = rig.player("Cat");
    // Bea's connection was closed while she was queued. If her entry had stayed, Cat would be
    // matched with a player who is not there.
    ASSERT_EQ(code(rig.call(c2, matchmake_req({"bloodlust"}))), 200);
    EXPECT_FALSE(rig.push(c2, "push_active_games"));
    // Cat is still waiting, so Ann's new request pairs at once. This shows that a player who
    // cancelled may queue again.
    ASSERT_EQ(code(rig.call(c0, matchmake_req({"bloodlust"}))), 200);
    EXPECT_TRUE(rig.push(c0, "push_active_games"));
    EXPECT_TRUE(rig.push(c2, "push_active_games"));
}

TEST_F(Core, ACancelThatCrossesItsMatchForfeitsTheNewDuel) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    match(c0, c1, {"bloodlust"}, {"regulation"});
    // The client cancels its search without knowing that it has just been matched. The server
    // takes the null uid as the duel now running, so the opponent is not left waiting for a player
    // who meant to leave.
    ASSERT_EQ(code(rig.call(c0, request("abort_game", {{"game_uid", nullptr}}))), 200);
    const auto push = rig.push(c1, "push_active_games");
    ASSERT_TRUE(push);
    EXPECT_EQ(winners_of(rules, (*push)["updates"][0]["game_state"]), std::vector<int>{});
    EXPECT_EQ((*push)["updates"][0].value("forfeiting_player_id", -1), 0);
    EXPECT_FALSE(rig.push(c0, "push_active_games"));
    EXPECT_EQ(rig.core().active_duel_count(), 0u);
    EXPECT_EQ(rig.call(c1, request("get_stats"))["wins"], 1);
}

TEST_F(Core, RejoiningBringsTheViewTheRulesAndTheMoveAlreadySent) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const std::string uid = match(c0, c1, {"bloodlust"}, {"regulation"});
    DuelMirror mirror;
    ASSERT_TRUE(mirror.start(rules, {"bloodlust"}, {"regulation"}));
    const Action learn = {"bloodlust_tech"};
    ASSERT_EQ(code(submit(c0, uid, learn)), 200);
    // With both connections closed the duel stays alive on the server, the stored move included. A
    // disconnect alone is no forfeit.
    rig.disconnect(c0);
    rig.disconnect(c1);
    const ConnId n0 = rig.connect(), n1 = rig.connect();
    rig.authenticate(n0, a);
    rig.authenticate(n1, b);
    for (int p = 0; p < 2; ++p) {
        const auto push = rig.push(p == 0 ? n0 : n1, "push_active_games");
        ASSERT_TRUE(push);
        const Json u = (*push)["updates"][0];
        EXPECT_EQ(u["game_uid"], uid);
        EXPECT_EQ(u["game_view"], mirror.view(p));
        EXPECT_EQ(u["events"], Json::array());
        // A rejoining client may have been started anew, so this update brings the rule set along
        // with the view.
        EXPECT_EQ(u["game_rules"], rig.rules().as_json());
        // The stored move is shown to its owner only. Bea's update has no player_move, so she does
        // not learn that Ann has already chosen.
        EXPECT_EQ(u.contains("player_move"), p == 0);
        if (p == 0) {
            EXPECT_EQ(u["player_move"], learn);
        }
    }
    // Sending the same move again is harmless; the turn resolves once the other moves.
    ASSERT_EQ(code(submit(n0, uid, learn)), 200);
    ASSERT_EQ(code(submit(n1, uid, {"regulation_tech"})), 200);
    const Json events = mirror.resolve(learn, {"regulation_tech"});
    const auto push = rig.push(n0, "push_active_games");
    ASSERT_TRUE(push);
    EXPECT_EQ((*push)["updates"][0]["events"], events);
    // A player without an active game gets no push at login.
    auto [c2, c] = rig.player("Cat");
    const ConnId n2 = rig.connect();
    rig.authenticate(n2, c);
    EXPECT_FALSE(rig.push(n2, "push_active_games"));
}

TEST_F(Core, AChallengeReachesTheFriendAndOnlyTheTwoArePaired) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    auto [c2, c] = rig.player("Cat");
    // A challenge is just a message: it queues no one. Both players still have to send
    // matchmake_me naming each other.
    ASSERT_EQ(code(rig.call(c0, request("send_challenge", {{"friend_code", b.friend_code}}))), 200);
    const auto challenge = rig.push(c1, "push_challenge");
    ASSERT_TRUE(challenge);
    EXPECT_EQ((*challenge)["user_name"], "Ann");
    EXPECT_EQ((*challenge)["friend_code"], a.friend_code);
    EXPECT_FALSE(rig.push(c2, "push_challenge"));
    EXPECT_EQ(code(rig.call(c0, request("send_challenge", {{"friend_code", a.friend_code}}))), 400);
    EXPECT_EQ(code(rig.call(c0, request("send_challenge", {{"friend_code", "ZZZZZZZZ"}}))), 404);

    ASSERT_EQ(code(rig.call(c0, matchmake_req({"bloodlust"}, b.friend_code))), 200);
    ASSERT_EQ(code(rig.call(c2, matchmake_req({"bloodlust"}))), 200);
    // Cat's second request is accepted while the first is still waiting, and naming Ann is not
    // enough, since Ann's own request names Bea. Neither the open request nor the one-sided one
    // may take Ann away from her friend.
    ASSERT_EQ(code(rig.call(c2, matchmake_req({"bloodlust"}, a.friend_code))), 200);
    EXPECT_FALSE(rig.push(c0, "push_active_games")) << "Ann named Bea, not Cat";
    ASSERT_EQ(code(rig.call(c1, matchmake_req({"regulation"}, a.friend_code))), 200);
    const auto p0 = rig.push(c0, "push_active_games"), p1 = rig.push(c1, "push_active_games");
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ((*p0)["updates"][0]["opponent_friend_code"], b.friend_code);
    EXPECT_EQ((*p1)["updates"][0]["opponent_friend_code"], a.friend_code);
    EXPECT_FALSE(rig.push(c2, "push_active_games"));
    // A challenge to a friend who is offline is accepted and goes nowhere.
    rig.disconnect(c2);
    EXPECT_EQ(code(rig.call(c0, request("send_challenge", {{"friend_code", c.friend_code}}))), 200);
}

TEST_F(Core, DeactivatingDuringADuelForfeitsIt) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    match(c0, c1, {"bloodlust"}, {"regulation"});
    ASSERT_EQ(code(rig.call(c1, request("deactivate_account"))), 200);
    const auto push = rig.push(c0, "push_active_games");
    ASSERT_TRUE(push);
    // Leaving the service counts like an abort: the state has no winners, and the win is credited
    // to the player who stayed.
    EXPECT_EQ(winners_of(rules, (*push)["updates"][0]["game_state"]), std::vector<int>{});
    EXPECT_EQ(rig.call(c0, request("get_stats"))["wins"], 1);
}

TEST_F(Core, SinglePlayerGamesAreStoredOnlyWhenTheyReplay) {
    auto [c, a] = rig.player("Ann");
    const Json finished = play_local_duel(rules, 5);
    // These two checks guard the test itself: the local duel must load and must have ended by the
    // rules, or the refusals below could have another cause than the one intended.
    ASSERT_FALSE(winners_of(rules, finished).empty());
    ASSERT_NE(winners_of(rules, finished), std::vector<int>{-1});
    const std::string v = std::to_string(int(version[0])) + "." + std::to_string(int(version[1])) +
                          "." + std::to_string(int(version[2]));
    int ids = 0;
    auto submit_game = [&](const std::string& ver, const Json& state) {
        // Each submission gets a new id, so a 400 below is about the game's content and cannot be
        // mixed up with the 409 for a game sent twice.
        const std::string id = "game-id-" + std::to_string(ids++);
        return code(rig.call(c, request("submit_single_player_game",
                                        {{"version", ver}, {"state", state}, {"game_id", id}})));
    };
    EXPECT_EQ(submit_game(v, finished), 200);
    EXPECT_TRUE(rig.logged("Single-player game of account"));

    Json forged = finished;
    // Only the final hit points are changed and the history is left as it was. Replaying the
    // history gives the old value, so the submitted state does not match its own moves.
    forged["players"][0]["hp"] = int(forged["players"][0]["hp"]) + 7;
    Json running = finished;
    DuelMirror fresh;
    ASSERT_TRUE(fresh.start(rules, {"bloodlust"}, {"bloodlust"}));
    Json extra_turn = finished;
    // Adds a turn of two empty moves after the duel has already ended, which no real duel can
    // contain.
    extra_turn["history"].push_back(Json::array({Json::array(), Json::array()}));
    for (const auto& [ver, state] : std::vector<std::pair<std::string, Json>>{{v, forged},
                                                                              {v, fresh.state()},
                                                                              {v, extra_turn},
                                                                              {v, Json::object()},
                                                                              {"0.0.1", finished},
                                                                              {"junk", finished}}) {
        SCOPED_TRACE(state.dump().substr(0, 80));
        EXPECT_EQ(submit_game(ver, state), 400);
    }
}

// A game sent again answers 409, each account's own ids apart; a game without an id (a client
// from before ids) is stored unchecked for copies; past the quota for a day, 429, with an id or
// without, until the first of the day's games is a day old.
TEST(CoreSinglePlayer, AGameSentAgainIsRefusedAndEachAccountHasAQuota) {
    server::CoreConfig config = CoreRig::fast_config();
    config.max_single_player_games_per_day = 3;
    CoreRig rig(":memory:", config);
    const Json finished = play_local_duel(rig.rules().rules(), 5);
    auto [ann, a] = rig.player("Ann");
    auto [bea, b] = rig.player("Bea");
    auto submit = [&](ConnId conn, const char* id) {
        Json fields = {{"version", rig.rules().version_text()}, {"state", finished}};
        // With a null id the field is left out entirely, as a client without ids would send it; a
        // null or a malformed value would be a different case.
        if (id) fields["game_id"] = id;
        return rig.call(conn, request("submit_single_player_game", fields));
    };
    struct Step {
        const char* what;
        int64_t advance_ms;
        ConnId conn;
        const char* id;
        int expected;
    };
    // Ann's games are stored at 0, 1,000 and 2,000 ms, and the repeat in between takes no place in
    // the quota. The last advance reaches 86,400,001 ms, one past a full day, so the first game
    // drops out and two remain. "ann-game-4" is then accepted although it was sent before: a
    // submission refused with 429 does not use up its id.
    const Step steps[] = {
        {"Ann's first game", 0, ann, "ann-game-1", 200},
        {"the same game again", 0, ann, "ann-game-1", 409},
        {"the same id from Bea", 0, bea, "ann-game-1", 200},
        {"Ann's second, without an id", 1000, ann, nullptr, 200},
        {"the same again without an id, the last of the day", 1000, ann, nullptr, 200},
        {"a fourth", 0, ann, "ann-game-4", 429},
        {"a fourth without an id", 0, ann, nullptr, 429},
        {"a game sent again is still 409", 0, ann, "ann-game-1", 409},
        {"once the first is a day old", 24 * 3600'000 - 2000 + 1, ann, "ann-game-4", 200},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        rig.advance(step.advance_ms);
        const Json reply = submit(step.conn, step.id);
        EXPECT_EQ(code(reply), step.expected);
        if (step.expected == 429) {
            EXPECT_GT(reply.value("retry_after_ms", int64_t(0)), 0);
        }
    }
}

// Duels against the AI join the history, marked and judged by their rules, under a cap of
// their own: however many the player stores, the online duels stay, and the online
// statistics do not count them.
TEST_F(Core, TheHistoryListsDuelsAgainstTheAiBesideTheOnlineOnes) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const std::string uid = match(c0, c1, {"bloodlust"}, {"regulation"});
    ASSERT_EQ(code(rig.call(c0, request("abort_game", {{"game_uid", uid}}))), 200);
    const Json stats_before = rig.call(c0, request("get_stats"));

    // 33 games are stored and 30 listed, so the cap is really exceeded. With the one online duel
    // the list has 31 entries. The rig's daily quota must allow at least 33 games, or the
    // submissions in the loop would be refused.
    constexpr int kStored = 33, kListed = 30;
    std::vector<int> expected_winner;  // by submission order
    for (int i = 0; i < kStored; ++i) {
        rig.advance(1000);  // each game a second later, so the order is the stored one
        const Json finished = play_local_duel(rules, 20 + i);
        const std::vector<int> w = winners_of(rules, finished);
        ASSERT_FALSE(w.empty());
        // Two winners are a draw, recorded as -2 like in online duels; otherwise the single
        // winner's id is expected.
        expected_winner.push_back(w.size() == 2 ? -2 : w[0]);
        ASSERT_EQ(code(rig.call(c0, request("submit_single_player_game",
                                            {{"version", rig.rules().version_text()},
                                             {"state", finished},
                                             {"game_id", "ai-duel-" + std::to_string(i)}}))),
                  200);
    }
    const Json games = rig.call(c0, request("get_match_history"))["games"];
    ASSERT_EQ(games.size(), size_t(kListed + 1));
    for (int k = 0; k < kListed; ++k) {
        SCOPED_TRACE(k);
        const Json& g = games[k];
        // For k = 0 this gives game 32, the last one stored, and for k = 29 game 3. Games 0 to 2
        // are the oldest and have fallen out of the list.
        const int i = kStored - 1 - k;  // newest first
        EXPECT_EQ(g["game_uid"], "ai-duel-" + std::to_string(i));
        EXPECT_EQ(g.value("against_ai", false), true);
        EXPECT_EQ(g["player_id"], 0);
        EXPECT_EQ(g["opponent_user_name"], "AI");
        EXPECT_EQ(g["winner_id"], expected_winner[i]);
        EXPECT_TRUE(g["game_state"].is_object());
    }
    // The online duel was played before the 33 others and comes last in the list. Under one common
    // cap of 30 it would have been pushed out.
    const Json& online = games[kListed];
    EXPECT_EQ(online["game_uid"], uid);
    EXPECT_FALSE(online.contains("against_ai"));
    EXPECT_EQ(online["opponent_user_name"], "Bea");
    EXPECT_EQ(online["winner_id"], 1);
    // The whole reply is compared, not single counters, so any figure that moved through games
    // against the AI would show.
    EXPECT_EQ(rig.call(c0, request("get_stats")), stats_before);
    // Bea's history is hers: Ann's games against the AI are not in it.
    EXPECT_EQ(rig.call(c1, request("get_match_history"))["games"].size(), 1u);
}

TEST_F(Core, AGamePlayedUnderAnEarlierRuleSetIsJudgedByThatSet) {
    // A duel queued offline before the rule set changed keeps the rules it was played under.
    auto [c, a] = rig.player("Old");
    // Opened in binary mode so that the text reaches the parser byte for byte on every platform.
    std::ifstream in(std::string(DUEL_TEST_RES_DIR) + "/data/rules-1.0.0.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto earlier = std::make_shared<GameRules>();
    ASSERT_TRUE(earlier->load_json_string(text.str()));
    // If the file held the server's current version, the submissions below could not show which
    // rule set was used to judge the game.
    ASSERT_NE(Json(earlier->get_version()), version) << "an earlier set than the server's";
    const Json finished = play_local_duel(earlier, 5);
    int ids = 0;
    auto submit_game = [&](const std::string& ver) {
        const std::string id = "earlier-game-" + std::to_string(ids++);
        return code(rig.call(c, request("submit_single_player_game",
                                        {{"version", ver}, {"state", finished}, {"game_id", id}})));
    };
    const std::string newest = std::to_string(int(version[0])) + "." +
                               std::to_string(int(version[1])) + "." +
                               std::to_string(int(version[2]));
    // The same finished game is sent three times and only the version text changes. The text
    // selects the rule set for the replay: the current set does not reproduce the result, the set
    // of 1.0.0 does, and a version without a kept set is refused.
    EXPECT_EQ(submit_game(newest), 400) << "the newest rules do not replay it";
    EXPECT_EQ(submit_game("1.0.0"), 200);
    EXPECT_EQ(submit_game("0.9.0"), 400) << "a version the server never kept";
}

TEST_F(Core, MalformedSinglePlayerStatesAreRefusedWithoutHarm) {
    auto [c, a] = rig.player("Ann");
    const std::string v = rig.rules().version_text();
    // 2000 nested lists: a reader of the history that called itself once per level without a limit
    // could exhaust the stack.
    const Json deep = Json::parse(std::string(2000, '[') + std::string(2000, ']'));
    const Json finished = play_local_duel(rules, 9);
    Json wrong_history = finished;
    wrong_history["history"] = Json::array({Json::array({1, 2})});
    Json text_hp = finished;
    text_hp["players"][0]["hp"] = "forty";
    Json huge_turn = finished;
    // 1e300 is a valid JSON number but far outside any integer type. Converting such a double to
    // an integer is undefined in C++, so the range has to be checked before the value is used as a
    // turn number.
    huge_turn["turn_number"] = 1e300;
    for (const Json& state :
         std::vector<Json>{{{"players", 5}},
                           {{"players", Json::array({Json::object(), nullptr})}},
                           {{"history", deep}},
                           wrong_history,
                           text_hp,
                           huge_turn,
                           {{"rules_version", {1, 0, 0}},
                            {"players", Json::array()},
                            {"history", Json::array()}}}) {
        SCOPED_TRACE(state.dump().substr(0, 80));
        // The refused states share one game id with the sound game sent at the end. That one
        // answers 200 and not 409, so a refused submission leaves no record of its id, and the
        // server still works after the broken input.
        const Json reply =
            rig.call(c, request("submit_single_player_game",
                                {{"version", v}, {"state", state}, {"game_id", "malformed-1"}}));
        EXPECT_EQ(code(reply), 400);
    }
    EXPECT_EQ(code(rig.call(
                  c, request("submit_single_player_game",
                             {{"version", v}, {"state", finished}, {"game_id", "malformed-1"}}))),
              200);
}

TEST_F(Core, OperatorNotificationsGoToEveryLoggedInPlayer) {
    auto [c0, a] = rig.player("Ann");
    auto [c1, b] = rig.player("Bea");
    const ConnId anonymous = rig.connect();
    // The return value counts the players reached: two, although three connections are open. The
    // text passes through unchanged, markup included.
    EXPECT_EQ(rig.core().broadcast_notification("[b]Maintenance[/b] at noon"), 2);
    for (const ConnId c : {c0, c1}) {
        const auto push = rig.push(c, "push_notifications");
        ASSERT_TRUE(push);
        EXPECT_EQ((*push)["message"], "[b]Maintenance[/b] at noon");
        EXPECT_EQ(code(*push), 200);
    }
    // Checks the whole queue and not just this kind of push: a connection without a login receives
    // nothing.
    EXPECT_EQ(rig.queued(anonymous), 0u);
}

TEST(CoreRestart, AccountsFriendsAndActiveDuelsSurviveARestart) {
    // The store has to be a file here. An in-memory database ends with its connection and could
    // not be read again after the restart.
    const auto path =
        std::filesystem::temp_directory_path() /
        ("duel_core_restart_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + std::to_string(std::rand()) + ".sqlite");
    {
        // The inner block ends the rig's life, and with it its hold on the store file, before the
        // files are removed below.
        CoreRig rig(path.string());
        const auto& v = rig.rules().version();
        const Json version = {v[0], v[1], v[2]};
        auto mm = [&](const std::vector<std::string>& books) {
            return request(
                "matchmake_me",
                {{"rules_version", version}, {"books", books}, {"target_friend_code", ""}});
        };
        auto [c0, a] = rig.player("Ann");
        auto [c1, b] = rig.player("Bea");
        rig.call(c0, request("follow_user", {{"friend_code", b.friend_code}}));
        rig.call(c0, mm({"bloodlust"}));
        rig.call(c1, mm({"regulation"}));
        const std::string uid = (*rig.push(c0, "push_active_games"))["updates"][0]["game_uid"];
        const Action learn = {"bloodlust_tech"};
        ASSERT_EQ(
            code(rig.call(c0, request("submit_move", {{"game_uid", uid}, {"player_move", learn}}))),
            200);

        // Must stay below the turn's limit: the turn has to be open still after the restart, with
        // Ann's move waiting and a positive time left.
        rig.advance(20'000);
        rig.restart();
        EXPECT_TRUE(rig.logged("Restored 1 active games."));
        const ConnId n0 = rig.connect(), n1 = rig.connect();
        rig.authenticate(n0, a);
        rig.authenticate(n1, b);
        // Takes the rejoin update off Bea's queue, so the push read after her move is the resolved
        // turn and not this one.
        ASSERT_TRUE(rig.push(n1, "push_active_games")) << "the rejoin push";
        EXPECT_EQ(rig.call(n0, request("get_friends"))["friends"][0]["friend_code"], b.friend_code);
        const auto push = rig.push(n0, "push_active_games");
        ASSERT_TRUE(push);
        EXPECT_EQ((*push)["updates"][0]["game_uid"], uid);
        EXPECT_EQ((*push)["updates"][0]["player_move"], learn);
        EXPECT_EQ((*push)["updates"][0]["opponent_friend_code"], b.friend_code);
        // The turn keeps its deadline across the restart.
        EXPECT_EQ((*push)["updates"][0]["time_left_ms"], CoreRig::fast_config().turn_ms - 20'000);
        // The restored duel goes on: the other move resolves the turn with the stored one.
        DuelMirror mirror;
        // A mirror begun afresh is enough, because the duel was still in its first turn when the
        // server restarted. Had turns been resolved before, they would have to be replayed here
        // first.
        ASSERT_TRUE(mirror.start(rig.rules().rules(), {"bloodlust"}, {"regulation"}));
        ASSERT_EQ(code(rig.call(n1, request("submit_move",
                                            {{"game_uid", uid}, {"player_move", Json::array()}}))),
                  200);
        const auto turn = rig.push(n1, "push_active_games");
        ASSERT_TRUE(turn);
        EXPECT_EQ((*turn)["updates"][0]["events"], mirror.resolve(learn, {}));
        EXPECT_EQ((*turn)["updates"][0]["game_view"], mirror.view(1));
    }
    std::error_code ec;
    // The empty suffix is the database itself; SQLite puts -wal and -shm files beside it when it
    // uses a write-ahead log. With the error_code overload a file that is missing or cannot be
    // removed does not throw.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix, ec);
}

}  // namespace
}  // namespace duel::test
