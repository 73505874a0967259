// The game server as a real process on a loopback port: the wire format, a whole duel between
// two socket clients, the input limits under a run of bad input, real turn deadlines, the
// operator's notifications, and persistence across kill -9.
#include <gtest/gtest.h>

#include <random>

#include "process_player.h"
#include "server_harness.h"
#include "test_database.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;

// The waits are for events, never for time: this bound only ends a test whose event never
// comes. The server's log reaches the test through a pipe and a reader thread, so a line
// written before a reply may still be on its way when the reply is in: wait for such lines.
constexpr auto kWait = 30s;

bool log_has(const ServerProcess& server, const std::string& text) {
    for (const std::string& line : server.log())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// On each engine: an SQLite file, and a PostgreSQL database where the tests' cluster runs.
class ServerOnEngine : public ::testing::TestWithParam<std::string> {
protected:
    TestDatabase db_{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Engines, ServerOnEngine, ::testing::ValuesIn(test_engines()), engine_name);

TEST_P(ServerOnEngine, AWholeMatchedDuelOverSocketsToTheEnd) {
    ServerProcess server(db_.target());
    ASSERT_TRUE(server.start());
    Player players[2];
    ASSERT_TRUE(players[0].join(server.port(), "Ann"));
    ASSERT_TRUE(players[1].join(server.port(), "Bea"));
    const std::vector<std::string> books[2] = {{"bloodlust", "regulation"}, {"conjuration"}};
    ASSERT_EQ(code(players[0].client.call(players[0].matchmake(books[0]))), 200);
    ASSERT_EQ(code(players[1].client.call(players[1].matchmake(books[1]))), 200);

    Json updates[2];
    for (int p = 0; p < 2; ++p) {
        auto push = players[p].client.next("push_active_games");
        ASSERT_TRUE(push);
        updates[p] = (*push)["updates"][0];
        EXPECT_EQ(updates[p]["opponent_friend_code"], players[1 - p].client.friend_code);
    }
    const std::string uid = updates[0]["game_uid"];
    play_to_the_end(players, books, updates, [](int) {});
    if (HasFatalFailure()) return;
    auto history = players[1].client.call(request("get_match_history"));
    ASSERT_EQ(code(history), 200);
    ASSERT_EQ((*history)["games"].size(), 1u);
    EXPECT_EQ((*history)["games"][0]["player_id"], 1);
    EXPECT_EQ((*history)["games"][0]["opponent_user_name"], "Ann");

    // One log line for each connection, login, match and game end; never a password.
    EXPECT_TRUE(server.wait_for_log("Connection 1 opened from 127.0.0.1:", kWait));
    EXPECT_TRUE(server.wait_for_log("Connection 2 opened from 127.0.0.1:", kWait));
    EXPECT_TRUE(server.wait_for_log("Login: account 1 on connection 1.", kWait));
    EXPECT_TRUE(server.wait_for_log("Match " + uid, kWait));
    EXPECT_TRUE(server.wait_for_log("Game end " + uid, kWait));
    // Every line up to the game's end is in now: none of them may hold a password.
    for (const Player& p : players) EXPECT_FALSE(log_has(server, p.client.password));
    EXPECT_TRUE(server.stop()) << "SIGTERM ends the server cleanly";
}

TEST(ServerProcess, BadInputNeverStopsTheServerNorDisturbsAGoodClient) {
    ServerProcess server;
    ASSERT_TRUE(server.start());
    Player good;
    ASSERT_TRUE(good.join(server.port(), "Good"));
    auto good_still_served = [&] {
        return code(good.client.call(request("get_stats"))) == 200 &&
               code(good.client.call(request("floop"))) == 200;
    };

    // Random bytes, with and without line feeds, from several connections.
    std::mt19937 rng(99);
    for (int round = 0; round < 6; ++round) {
        Client noisy;
        ASSERT_TRUE(noisy.connect(server.port()));
        std::string junk(4096, '\0');
        for (char& ch : junk) ch = char(rng() % 256);
        noisy.send_raw(junk + "\n" + junk);
        EXPECT_TRUE(good_still_served()) << "round " << round;
    }

    // Lines that are no call are ignored; the connection goes on serving.
    Client sloppy;
    ASSERT_TRUE(sloppy.connect(server.port()));
    sloppy.send_raw("\n[1,2]\n\"x\"\n{\"api_handler_name\":7}\n{broken\n" +
                    std::string(30000, '[') + "\n");
    EXPECT_EQ(code(sloppy.call(request("floop"))), 200);
    // Unknown calls and wrong types answer under their own names.
    auto unknown = sloppy.call(request("drop_tables", {{"x", 1}}));
    EXPECT_EQ(code(unknown), 404);
    auto typed = sloppy.call(request("establish_connection", {{"version", {1, 0, 0}}}));
    EXPECT_EQ(code(typed), 400);
    auto register_bad = sloppy.call(request("register_new_account", {{"password", nullptr}}));
    EXPECT_EQ(code(register_bad), 400);
    EXPECT_EQ(code(sloppy.call(request("get_friends"))), 401);

    // A line over 32 KiB closes that connection, also when it never ends.
    Client huge;
    ASSERT_TRUE(huge.connect(server.port()));
    huge.send_raw("{\"api_handler_name\":\"floop\",\"pad\":\"" + std::string((32 << 10) + 16, 'a'));
    EXPECT_TRUE(huge.closed_by_server());
    EXPECT_TRUE(server.wait_for_log("line too long", kWait));

    // More than 100 messages in a second closes the connection.
    Client flood;
    ASSERT_TRUE(flood.connect(server.port()));
    std::string burst;
    for (int i = 0; i < 150; ++i) burst += request("floop").dump() + "\n";
    flood.send_raw(burst);
    EXPECT_TRUE(flood.closed_by_server());
    EXPECT_TRUE(server.wait_for_log("too many messages", kWait));

    EXPECT_TRUE(good_still_served());
    EXPECT_TRUE(server.running());
}

TEST(ServerProcess, UnansweredTurnsEndByTheRealClock) {
    // The turn is long next to the few round trips the test needs before its move is in, also on
    // a loaded machine under the sanitizers; it still ends by the clock alone.
    ServerProcess server(":memory:", {"--turn-seconds", "1.5", "--grace-seconds", "0.5"});
    ASSERT_TRUE(server.start());
    Player a, b;
    ASSERT_TRUE(a.join(server.port(), "Ann"));
    ASSERT_TRUE(b.join(server.port(), "Bea"));
    ASSERT_EQ(code(a.client.call(a.matchmake({"bloodlust"}))), 200);
    // The duel and its deadline are made while this call is served: the time is taken before.
    const auto matched = std::chrono::steady_clock::now();
    ASSERT_EQ(code(b.client.call(b.matchmake({"regulation"}))), 200);
    auto start = a.client.next("push_active_games", kWait);
    ASSERT_TRUE(start);
    const std::string uid = (*start)["updates"][0]["game_uid"];
    const Action learn = {"bloodlust_tech"};
    ASSERT_EQ(
        code(a.client.call(request("submit_move", {{"game_uid", uid}, {"player_move", learn}}))),
        200);
    auto turn = a.client.next("push_active_games", kWait);
    ASSERT_TRUE(turn);
    // Turn and grace both pass (less a millisecond of rounding) before the turn is resolved.
    EXPECT_GE(std::chrono::steady_clock::now() - matched, 1999ms);
    const Json& history = (*turn)["updates"][0]["game_view"]["history"];
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0][0], learn);
    EXPECT_EQ(history[0][1], Json::array());
    EXPECT_TRUE(server.wait_for_log("Turn timeout in game " + uid + ": player 1", kWait));
    EXPECT_FALSE(log_has(server, "Turn timeout in game " + uid + ": player 0"));
}

TEST(ServerProcess, OperatorNotificationsFromStandardInput) {
    ServerProcess server(":memory:", {"--operator-stdin"});
    ASSERT_TRUE(server.start());
    Player a;
    ASSERT_TRUE(a.join(server.port(), "Ann"));
    server.write_stdin("notify Server [b]restarts[/b] soon");
    auto push = a.client.next("push_notifications", kWait);
    ASSERT_TRUE(push);
    EXPECT_EQ((*push)["message"], "Server [b]restarts[/b] soon");
    server.write_stdin("reboot");
    EXPECT_TRUE(server.wait_for_log("Operator: unknown command", kWait));
}

TEST_P(ServerOnEngine, NothingAcknowledgedIsLostToKill9AndDuelsGoOn) {
    ServerProcess server(db_.target());
    ASSERT_TRUE(server.start());
    Player a, b;
    ASSERT_TRUE(a.join(server.port(), "Ann"));
    ASSERT_TRUE(b.join(server.port(), "Bea"));
    ASSERT_EQ(code(a.client.call(request("follow_user", {{"friend_code", b.client.friend_code}}))),
              200);
    auto renamed = b.client.call(request("change_user_name", {{"user_name", "Beatrix"}}));
    ASSERT_EQ(code(renamed), 200);
    b.client.friend_code = (*renamed)["friend_code"];
    ASSERT_EQ(code(a.client.call(a.matchmake({"bloodlust"}))), 200);
    ASSERT_EQ(code(b.client.call(b.matchmake({"regulation"}))), 200);
    auto start = a.client.next("push_active_games");
    ASSERT_TRUE(start);
    const std::string uid = (*start)["updates"][0]["game_uid"];
    const Action learn = {"bloodlust_tech"};
    ASSERT_EQ(
        code(a.client.call(request("submit_move", {{"game_uid", uid}, {"player_move", learn}}))),
        200);

    server.kill9();
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(server.wait_for_log("Restored 1 active games.", kWait));
    for (Player* p : {&a, &b}) {
        ASSERT_TRUE(p->client.connect(server.port()));
        ASSERT_TRUE(p->client.authenticate());
    }
    EXPECT_EQ(b.client.user_name, "Beatrix");
    auto friends = a.client.call(request("get_friends"));
    ASSERT_EQ(code(friends), 200);
    ASSERT_EQ((*friends)["friends"].size(), 1u);
    EXPECT_EQ((*friends)["friends"][0]["friend_code"], b.client.friend_code);
    EXPECT_EQ((*friends)["friends"][0]["is_online"], true);

    auto rejoin = a.client.next("push_active_games");
    ASSERT_TRUE(rejoin);
    EXPECT_EQ((*rejoin)["updates"][0]["game_uid"], uid);
    EXPECT_EQ((*rejoin)["updates"][0]["player_move"], learn);
    ASSERT_TRUE(b.client.next("push_active_games"));
    ASSERT_EQ(code(b.client.call(
                  request("submit_move", {{"game_uid", uid}, {"player_move", Json::array()}}))),
              200);
    auto turn = a.client.next("push_active_games");
    ASSERT_TRUE(turn);
    EXPECT_FALSE((*turn)["updates"][0]["events"].empty());
    EXPECT_EQ((*turn)["updates"][0]["game_view"]["history"][0][0], learn);
}

}  // namespace
}  // namespace duel::test
