// The server embedded in a test's own loop: one thread steps both the server and its clients,
// as an end-to-end test of the game's networking can do.
#include <gtest/gtest.h>

#include "game_server.h"
#include "server_harness.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;

// Steps the server until the client has a message of that name; the bound only ends a test
// whose message never comes, so it is generous for a loaded machine.
std::optional<Json> pump(server::GameServer& server, Client& client, const std::string& handler) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        server.step(5);
        if (auto message = client.next(handler, 0ms)) return message;
    }
    return std::nullopt;
}

TEST(EmbeddedServer, OneThreadStepsTheServerAndItsClients) {
    server::ServerOptions options;
    options.port = 0;
    options.db = ":memory:";
    options.core.hash_cost = server::HashCost::min;
    options.core.turn_ms = 100;
    options.core.grace_ms = 0;
    auto server = server::GameServer::open(options);
    ASSERT_TRUE(server);
    ASSERT_GT(server->port(), 0);
    EXPECT_NE(server->port(), 16969);

    Client clients[2];
    std::string codes[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(clients[i].connect(server->port()));
        clients[i].send(
            request("establish_connection", {{"version", server->rules().version_text()}}));
        auto hello = pump(*server, clients[i], "establish_connection");
        ASSERT_TRUE(hello);
        EXPECT_EQ((*hello)["api_code"], 200);
        clients[i].send(request("register_new_account", {{"password", "embedded-password"},
                                                         {"debug", true},
                                                         {"user_name", "P" + std::to_string(i)},
                                                         {"platform", "Linux"}}));
        auto account = pump(*server, clients[i], "register_new_account");
        ASSERT_TRUE(account);
        codes[i] = (*account)["friend_code"];
    }
    const auto& v = server->rules().version();
    for (int i = 0; i < 2; ++i)
        clients[i].send(request("matchmake_me", {{"rules_version", {v[0], v[1], v[2]}},
                                                 {"books", {"bloodlust"}},
                                                 {"target_friend_code", codes[1 - i]}}));
    for (int i = 0; i < 2; ++i) {
        auto start = pump(*server, clients[i], "push_active_games");
        ASSERT_TRUE(start);
        EXPECT_EQ((*start)["updates"][0]["opponent_friend_code"], codes[1 - i]);
    }
    // Nobody moves: the turn deadline passes while only the loop is being stepped.
    auto turn = pump(*server, clients[0], "push_active_games");
    ASSERT_TRUE(turn);
    EXPECT_EQ((*turn)["updates"][0]["game_view"]["history"].size(), 1u);
    EXPECT_EQ(server->core().active_duel_count(), 1u);
}

// A round takes a bounded number of ready connections and stops after a bounded amount of work
// (each handshake reply carries the whole rule set); those it leaves are still ready and are
// served by the next rounds, each once, without any new input.
TEST(EmbeddedServer, ConnectionsLeftByABoundedRoundAreServedNext) {
    server::ServerOptions options;
    options.port = 0;
    options.db = ":memory:";
    options.core.hash_cost = server::HashCost::min;
    auto server = server::GameServer::open(options);
    ASSERT_TRUE(server);
    constexpr int kClients = 150;
    std::vector<Client> clients(kClients);
    for (Client& c : clients) ASSERT_TRUE(c.connect(server->port()));
    for (int i = 0; i < 100 && server->connection_count() < size_t(kClients); ++i) server->step(5);
    ASSERT_EQ(server->connection_count(), size_t(kClients));
    // On loopback a sent line is in the server's socket when send returns: all are ready now.
    const Json hello =
        request("establish_connection", {{"version", server->rules().version_text()}});
    for (Client& c : clients) ASSERT_TRUE(c.send(hello));
    std::vector<int> replies(kClients, 0);
    auto answered = [&] {
        int n = 0;
        for (int i = 0; i < kClients; ++i) {
            while (clients[size_t(i)].next("establish_connection", 0ms)) ++replies[size_t(i)];
            n += replies[size_t(i)] > 0;
        }
        return n;
    };
    server->step(0);
    const int first = answered();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, kClients) << "one round served every ready connection";
    for (int round = 0; round < 5000 && answered() < kClients; ++round) server->step(0);
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(replies[size_t(i)], 1) << "connection " << i << " answered once";
}

}  // namespace
}  // namespace duel::test
