// Several server processes on one port and one PostgreSQL database: the kernel spreads the
// connections among them (SO_REUSEPORT), and what one stores the others read. The first
// process picks a free port (--port 0); the others are started on the port it logged.
#include <gtest/gtest.h>

#include <thread>

#include "pg_test_db.h"
#include "process_player.h"
#include "server_harness.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 30s;

// Processes sharing one port and the test's database.
struct Processes {
    PgTestSchema schema;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    bool start(int count, const std::vector<std::string>& extra = {}) {
        if (!schema.ok()) return false;
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args = extra;
            args.push_back("--reuse-port");
            if (i > 0) args.insert(args.end(), {"--port", std::to_string(port())});
            servers.push_back(std::make_unique<ServerProcess>(schema.uri(), args));
            if (!servers.back()->start()) return false;
        }
        return true;
    }
    int port() const { return servers.front()->port(); }
    size_t opened_on(size_t i) const { return servers[i]->log_count("opened from"); }
    // Waits until the processes' logs, which reach the test a little after their replies, tell
    // of `count` connections in all.
    bool wait_for_connections(size_t count) const {
        const auto end = std::chrono::steady_clock::now() + kWait;
        size_t seen = 0;
        while ((seen = opened_on(0) + opened_on(1)) < count &&
               std::chrono::steady_clock::now() < end)
            servers[0]->wait_for_log_count("opened from", opened_on(0) + 1, 20ms);
        return seen == count;
    }
    // Joins the player through the kernel's spread until it lands on process `i`.
    bool join_on(size_t i, Player& player, const std::string& name) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            const size_t before = opened_on(i), all = opened_on(0) + opened_on(1);
            if (!player.client.connect(port()) || !wait_for_connections(all + 1)) return false;
            if (opened_on(i) > before)
                return player.handshake() && player.client.register_account(name);
            player.client.close();
        }
        return false;
    }
};

// Whether `friend_code` is listed online among the player's friends, asked until it is
// `online` (the other process's change reaches the database a little after its reply).
bool shows_online_until(Player& player, const std::string& friend_code, bool online) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
        auto friends = player.client.call(request("get_friends"));
        if (code(friends) != 200) return false;
        for (const Json& f : (*friends)["friends"])
            if (f["friend_code"] == friend_code && f["is_online"] == online) return true;
        std::this_thread::sleep_for(50ms);  // within the limit of messages a second
    }
    return false;
}

TEST(SharedPort, ConnectionsAreSpreadAndEveryProcessReadsWhatAnotherStored) {
    Processes p;
    ASSERT_TRUE(p.start(2));
    EXPECT_EQ(p.servers[1]->port(), p.port());
    // Sixteen connections: all on one process would be one chance in 32,768.
    std::vector<Player> players(16);
    for (size_t i = 0; i < players.size(); ++i)
        ASSERT_TRUE(players[i].join(p.port(), std::string("Player ") + char('a' + i)));
    ASSERT_TRUE(p.wait_for_connections(players.size()));
    EXPECT_GT(p.opened_on(0), 0u);
    EXPECT_GT(p.opened_on(1), 0u);
    EXPECT_EQ(p.opened_on(0) + p.opened_on(1), players.size());

    // Each follows the next; each follow is listed on a new connection, wherever it lands.
    for (size_t i = 0; i < players.size(); ++i) {
        const Player& next = players[(i + 1) % players.size()];
        ASSERT_EQ(code(players[i].client.call(
                      request("follow_user", {{"friend_code", next.client.friend_code}}))),
                  200);
    }
    for (size_t i = 0; i < players.size(); ++i) {
        players[i].client.close();
        ASSERT_TRUE(players[i].rejoin(p.port())) << "an account made on either process";
        auto friends = players[i].client.call(request("get_friends"));
        ASSERT_EQ(code(friends), 200);
        ASSERT_EQ((*friends)["friends"].size(), 1u);
        EXPECT_EQ((*friends)["friends"][0]["friend_code"],
                  players[(i + 1) % players.size()].client.friend_code);
    }
}

// A friend on another process shows online while logged in there, offline once logged out,
// and offline again shortly after its process is killed (its rows are no longer renewed).
TEST(SharedPort, AFriendsStatusIsSeenAcrossProcesses) {
    Processes p;
    ASSERT_TRUE(p.start(2, {"--presence-seconds", "1"}));
    Player ann, bea;
    ASSERT_TRUE(p.join_on(0, ann, "Ann"));
    ASSERT_TRUE(p.join_on(1, bea, "Bea"));
    ASSERT_EQ(
        code(ann.client.call(request("follow_user", {{"friend_code", bea.client.friend_code}}))),
        200);
    EXPECT_TRUE(shows_online_until(ann, bea.client.friend_code, true));
    bea.client.close();
    EXPECT_TRUE(shows_online_until(ann, bea.client.friend_code, false)) << "logged out";
    ASSERT_TRUE(p.join_on(1, bea, "Bea again"));
    ASSERT_EQ(
        code(ann.client.call(request("follow_user", {{"friend_code", bea.client.friend_code}}))),
        200);
    EXPECT_TRUE(shows_online_until(ann, bea.client.friend_code, true));
    p.servers[1]->kill9();
    EXPECT_TRUE(shows_online_until(ann, bea.client.friend_code, false)) << "its process died";
}

// A process killed with SIGKILL leaves the port to the others: new connections reach them.
TEST(SharedPort, AfterAProcessIsKilledTheOthersTakeEveryConnection) {
    Processes p;
    ASSERT_TRUE(p.start(2));
    Player first;
    ASSERT_TRUE(first.join(p.port(), "Ann"));
    p.servers[0]->kill9();
    const size_t before = p.opened_on(1);
    for (int i = 0; i < 8; ++i) {
        Player again;
        again.client.uuid = first.client.uuid;
        again.client.password = first.client.password;
        ASSERT_TRUE(again.rejoin(p.port())) << "connection " << i;
    }
    EXPECT_TRUE(p.servers[1]->wait_for_log_count("opened from", before + 8, kWait));
}

}  // namespace
}  // namespace duel::test
