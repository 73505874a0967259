// A server process on PostgreSQL while its database goes away and comes back: calls that need
// it are answered 503 at once, keep-alives go on, the server connects again by itself, and no
// acknowledged move is lost. These tests stop the cluster that all PostgreSQL tests share, so
// they run alone.
#include <gtest/gtest.h>

#include "pg_test_db.h"
#include "process_player.h"
#include "server_harness.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 30s;

// Sends the call again while it is answered 503 (the database not yet back), the way a
// client does once the server says it is back; the reply that is not 503.
std::optional<Json> resend_while_away(Client& client, const Json& call, ServerProcess& server) {
    const std::string back = "Storage: connected to PostgreSQL again.";
    for (int attempt = 0; attempt < 10; ++attempt) {
        const size_t seen = server.log_count(back);
        auto reply = client.call(call);
        if (code(reply) != 503) return reply;
        if (!server.wait_for_log_count(back, seen + 1, kWait)) break;
    }
    return std::nullopt;
}

TEST(DatabaseOutage, CallsAre503AtOnceKeepAlivesGoOnAndTheDuelEndsAfterTheDatabaseIsBack) {
    PgTestSchema schema;
    ASSERT_TRUE(schema.ok());
    ServerProcess server(schema.uri());
    ASSERT_TRUE(server.start());
    Player players[2];
    ASSERT_TRUE(players[0].join(server.port(), "Ann"));
    ASSERT_TRUE(players[1].join(server.port(), "Bea"));
    const std::vector<std::string> books[2] = {{"bloodlust"}, {"conjuration"}};
    ASSERT_EQ(code(players[0].client.call(players[0].matchmake(books[0]))), 200);
    ASSERT_EQ(code(players[1].client.call(players[1].matchmake(books[1]))), 200);
    Json updates[2];
    for (int p = 0; p < 2; ++p) {
        auto push = players[p].client.next("push_active_games");
        ASSERT_TRUE(push);
        updates[p] = (*push)["updates"][0];
    }

    // The database goes away between two turns, and again (a restart the server does not see
    // until its next statement) later on.
    play_to_the_end(players, books, updates, [&](int turn) {
        if (turn == 2) {
            ASSERT_TRUE(pg_cluster_command("down"));
            // The first call to meet the lost connection, and every one after it, is 503.
            EXPECT_EQ(code(players[0].client.call(request("get_stats"))), 503);
            EXPECT_TRUE(
                server.wait_for_log("Storage: the connection to PostgreSQL is lost", kWait));
            EXPECT_EQ(code(players[1].client.call(request("get_friends"))), 503);
            EXPECT_EQ(code(players[0].client.call(request("floop"))), 200) << "keep-alives go on";
            ASSERT_TRUE(pg_cluster_command("up"));
            ASSERT_TRUE(server.wait_for_log("Storage: connected to PostgreSQL again.", kWait));
            EXPECT_EQ(code(players[0].client.call(request("get_stats"))), 200);
        } else if (turn == 4) {
            ASSERT_TRUE(pg_cluster_command("restart"));
            EXPECT_EQ(code(resend_while_away(players[0].client, request("get_stats"), server)),
                      200);
        }
    });
    if (HasFailure())
        for (const std::string& line : server.log()) ADD_FAILURE() << line;
    if (HasFatalFailure()) return;
    auto history = players[0].client.call(request("get_match_history"));
    ASSERT_EQ(code(history), 200);
    ASSERT_EQ((*history)["games"].size(), 1u);
    EXPECT_EQ((*history)["games"][0]["game_state"], updates[0]["game_state"]);
}

// A move acknowledged before the database went away is part of the turn that resolves after
// it is back; the other player's move, sent while it was away, is answered 503 and sent again.
TEST(DatabaseOutage, AMoveAcknowledgedBeforeTheOutageResolvesItsTurnAfterIt) {
    PgTestSchema schema;
    ASSERT_TRUE(schema.ok());
    ServerProcess server(schema.uri());
    ASSERT_TRUE(server.start());
    Player a, b;
    ASSERT_TRUE(a.join(server.port(), "Ann"));
    ASSERT_TRUE(b.join(server.port(), "Bea"));
    ASSERT_EQ(code(a.client.call(a.matchmake({"bloodlust"}))), 200);
    ASSERT_EQ(code(b.client.call(b.matchmake({"regulation"}))), 200);
    auto start = a.client.next("push_active_games");
    ASSERT_TRUE(start && b.client.next("push_active_games"));
    const std::string uid = (*start)["updates"][0]["game_uid"];
    const Action learn = {"bloodlust_tech"};
    ASSERT_EQ(
        code(a.client.call(request("submit_move", {{"game_uid", uid}, {"player_move", learn}}))),
        200);

    ASSERT_TRUE(pg_cluster_command("down"));
    const Json empty_move =
        request("submit_move", {{"game_uid", uid}, {"player_move", Json::array()}});
    EXPECT_EQ(code(b.client.call(empty_move)), 503);
    ASSERT_TRUE(pg_cluster_command("up"));
    EXPECT_EQ(code(resend_while_away(b.client, empty_move, server)), 200);
    auto turn = a.client.next("push_active_games");
    ASSERT_TRUE(turn);
    EXPECT_EQ((*turn)["updates"][0]["game_view"]["history"][0][0], learn);
}

}  // namespace
}  // namespace duel::test
