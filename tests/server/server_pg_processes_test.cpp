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

// Two players of a duel on one process, matched; the first has played a move.
struct MatchedOnProcess {
    Player players[2];
    const std::vector<std::string> books[2] = {{"bloodlust"}, {"regulation"}};
    Json updates[2];
    std::string uid;
    const Action learn = {"bloodlust_tech"};
    void start(Processes& p, size_t process) {
        ASSERT_TRUE(p.join_on(process, players[0], "Ann"));
        ASSERT_TRUE(p.join_on(process, players[1], "Bea"));
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(code(players[i].client.call(players[i].matchmake(books[i]))), 200);
        for (int i = 0; i < 2; ++i) {
            auto push = players[i].client.next("push_active_games");
            ASSERT_TRUE(push);
            updates[i] = (*push)["updates"][0];
        }
        uid = updates[0]["game_uid"];
        ASSERT_EQ(code(players[0].client.call(
                      request("submit_move", {{"game_uid", uid}, {"player_move", learn}}))),
                  200);
    }
};

// The process holding a duel is killed mid-turn: its players come back through the port to
// the live one, find the acknowledged move, and finish the duel there.
TEST(SharedPort, ADuelWhoseProcessIsKilledIsFinishedOnAnother) {
    Processes p;
    ASSERT_TRUE(p.start(2));
    MatchedOnProcess m;
    m.start(p, 0);
    if (HasFatalFailure()) return;
    p.servers[0]->kill9();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(m.players[i].rejoin(p.port()));
        auto rejoin = m.players[i].client.next("push_active_games");
        ASSERT_TRUE(rejoin);
        m.updates[i] = (*rejoin)["updates"][0];
        EXPECT_EQ(m.updates[i]["game_uid"], m.uid);
    }
    EXPECT_EQ(m.updates[0]["player_move"], m.learn) << "the acknowledged move is kept";
    play_to_the_end(m.players, m.books, m.updates, [](int) {});
    if (HasFatalFailure()) return;
    for (Player& player : m.players) {
        auto history = player.client.call(request("get_match_history"));
        ASSERT_EQ(code(history), 200);
        ASSERT_EQ((*history)["games"].size(), 1u);
        EXPECT_EQ((*history)["games"][0]["game_state"], m.updates[0]["game_state"]);
    }
}

// The players of one duel on two processes: each process reads the duel again under its row
// lock before taking a move, so the move that completes the turn, wherever it comes, resolves
// it once with both moves. (Pushes do not cross processes yet: the other player sees the turn
// on its next move.)
TEST(SharedPort, MovesOnTwoProcessesResolveTheirTurnOnceWithBoth) {
    Processes p;
    ASSERT_TRUE(p.start(2));
    MatchedOnProcess m;
    m.start(p, 0);
    if (HasFatalFailure()) return;
    // Bea leaves process 0 and logs in again through process 1.
    m.players[1].client.close();
    Player& bea = m.players[1];
    for (int attempt = 0; attempt < 40; ++attempt) {
        const size_t before = p.opened_on(1), all = p.opened_on(0) + p.opened_on(1);
        ASSERT_TRUE(bea.client.connect(p.port()) && p.wait_for_connections(all + 1));
        if (p.opened_on(1) > before) break;
        bea.client.close();
    }
    ASSERT_TRUE(bea.handshake() && bea.client.authenticate());
    ASSERT_TRUE(bea.client.next("push_active_games"));

    DuelPlayer picker(7);
    DuelMirror mirror;
    ASSERT_TRUE(picker.load_rules(m.players[0].rules));
    ASSERT_TRUE(mirror.start(picker.rules(), m.books[0], m.books[1]));
    const Action bea_move = picker.pick(mirror.view(1));
    ASSERT_EQ(code(bea.client.call(
                  request("submit_move", {{"game_uid", m.uid}, {"player_move", bea_move}}))),
              200);
    auto turn = bea.client.next("push_active_games");
    ASSERT_TRUE(turn);
    EXPECT_EQ((*turn)["updates"][0]["events"], mirror.resolve(m.learn, bea_move))
        << "resolved on process 1 with the move acknowledged on process 0";
    // Ann's next move, on process 0, is one of the new turn: process 0 read the duel again.
    const Action next = picker.pick(mirror.view(0));
    ASSERT_EQ(code(m.players[0].client.call(
                  request("submit_move", {{"game_uid", m.uid}, {"player_move", next}}))),
              200);
    // And process 1 takes it into the next turn, which Bea completes there.
    const Action bea_next = picker.pick(mirror.view(1));
    ASSERT_EQ(code(bea.client.call(
                  request("submit_move", {{"game_uid", m.uid}, {"player_move", bea_next}}))),
              200);
    turn = bea.client.next("push_active_games");
    ASSERT_TRUE(turn);
    EXPECT_EQ((*turn)["updates"][0]["events"], mirror.resolve(next, bea_next));
    m.players[0].client.close();
    ASSERT_TRUE(m.players[0].rejoin(p.port()));
    auto rejoin = m.players[0].client.next("push_active_games");
    ASSERT_TRUE(rejoin);
    EXPECT_EQ((*rejoin)["updates"][0]["game_view"], mirror.view(0));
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
