// A round whose commit fails, against the server process: its file-size limit is lowered while
// it runs, so the next write to its database fails (EFBIG). The clients whose calls changed
// data are dropped without a reply, nothing of that round is stored, and the server goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "db_count.h"
#include "server_harness.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;

int code(const std::optional<Json>& reply) { return reply ? reply->value("api_code", 0) : -1; }

// Sets the server's soft file-size limit; the hard limit stays as it was.
bool limit_file_size(int pid, rlim_t bytes) {
    rlimit old{};
    if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &old) != 0) return false;
    const rlimit limit{bytes, old.rlim_max};
    return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// Everything the server sends until it closes the connection; nullopt when it does not close.
std::optional<std::vector<Json>> messages_until_closed(Client& client) {
    std::vector<Json> got;
    while (auto message = client.next_any(2s)) got.push_back(*message);
    if (!client.closed_by_server(kWait)) return std::nullopt;
    return got;
}

TEST(ServerCommit, ARoundThatCannotBeStoredSendsNoReplyAndStoresNothing) {
    TempDir dir;
    const std::string db = (dir.path() / "commit.sqlite").string();
    ServerProcess server(db);
    ASSERT_TRUE(server.start());
    Client ann, bea;
    ASSERT_TRUE(ann.connect(server.port()));
    ASSERT_TRUE(bea.connect(server.port()));
    ASSERT_TRUE(ann.register_account("Ann"));
    ASSERT_TRUE(bea.register_account("Bea"));
    const std::string ann_code = ann.friend_code;

    // Every write to a file fails from now on.
    ASSERT_TRUE(limit_file_size(server.pid(), 0));
    // Two changes in one round: a follow and a rename.
    ASSERT_TRUE(ann.send_raw(request("follow_user", {{"friend_code", bea.friend_code}}).dump() +
                             "\n" + request("change_user_name", {{"user_name", "Annette"}}).dump() +
                             "\n"));
    const auto to_ann = messages_until_closed(ann);
    ASSERT_TRUE(to_ann) << "the client whose changes were lost is dropped";
    EXPECT_TRUE(to_ann->empty()) << "no reply reports a change that is not stored: "
                                 << to_ann->front().dump();
    // A registration in such a round is dropped the same way.
    Client cid;
    ASSERT_TRUE(cid.connect(server.port()));
    ASSERT_TRUE(cid.send(request("register_new_account", {{"password", "lost registration"},
                                                          {"debug", true},
                                                          {"user_name", "Cid"},
                                                          {"platform", "Linux"}})));
    const auto to_cid = messages_until_closed(cid);
    ASSERT_TRUE(to_cid);
    EXPECT_TRUE(to_cid->empty());
    EXPECT_TRUE(server.wait_for_log("its replies could not be stored", kWait));
    // The file-size signal does not kill the server, and calls that store nothing still work.
    EXPECT_TRUE(server.running());
    EXPECT_EQ(code(bea.call(request("get_stats"))), 200);

    // With the limit lifted, the same connection of the storage commits again.
    ASSERT_TRUE(limit_file_size(server.pid(), RLIM_INFINITY));
    EXPECT_EQ(code(bea.call(request("follow_user", {{"friend_code", ann_code}}))), 200);
    ASSERT_TRUE(ann.connect(server.port()));
    ASSERT_TRUE(ann.authenticate());
    EXPECT_EQ(ann.user_name, "Ann");
    EXPECT_EQ(ann.friend_code, ann_code);
    auto friends = ann.call(request("get_friends"));
    ASSERT_EQ(code(friends), 200);
    EXPECT_TRUE((*friends)["friends"].empty());

    // After a restart, the lost round is still absent and the later change is there.
    server.kill9();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(ann.connect(server.port()));
    ASSERT_TRUE(ann.authenticate());
    EXPECT_EQ(ann.user_name, "Ann");
    friends = ann.call(request("get_friends"));
    ASSERT_EQ(code(friends), 200);
    EXPECT_TRUE((*friends)["friends"].empty());
    ASSERT_TRUE(bea.connect(server.port()));
    ASSERT_TRUE(bea.authenticate());
    friends = bea.call(request("get_friends"));
    ASSERT_EQ(code(friends), 200);
    ASSERT_EQ((*friends)["friends"].size(), 1u);
    EXPECT_EQ((*friends)["friends"][0]["user_name"], "Ann");
    EXPECT_EQ(code(ann.call(request("get_user_profile", {{"friend_code", ann_code}}))), 200);
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(db_count(db, "SELECT count(*) FROM accounts"), 2) << "the lost registration";
    EXPECT_EQ(db_count(db, "SELECT count(*) FROM follows"), 1);
}

// A client that has done the handshake and has an account; `rules_version` is the server's.
struct Joined {
    Client client;
    Json rules_version;
    bool join(int port, const std::string& name) {
        auto hello = client.connect(port)
                         ? client.call(request("establish_connection", {{"version", "1.0.0"}}))
                         : std::nullopt;
        if (code(hello) != 200) return false;
        rules_version = (*hello)["game_rules"]["version"];
        return client.register_account(name);
    }
    bool rejoin(int port) { return client.connect(port) && client.authenticate(); }
    Json matchmake() const {
        return request("matchmake_me", {{"rules_version", rules_version},
                                        {"books", {"bloodlust"}},
                                        {"target_friend_code", ""}});
    }
};

// The duels in memory follow what is stored: a lost round leaves no duel and no move that
// only the server's memory holds.
TEST(ServerCommit, ALostRoundLeavesNoDuelOrMoveThatIsNotStored) {
    TempDir dir;
    ServerProcess server((dir.path() / "duels.sqlite").string());
    ASSERT_TRUE(server.start());
    Joined ann, bea, cid, dan;
    ASSERT_TRUE(ann.join(server.port(), "Ann") && bea.join(server.port(), "Bea"));
    ASSERT_TRUE(cid.join(server.port(), "Cid") && dan.join(server.port(), "Dan"));
    // Ann and Bea play a stored duel; Ann's move is lost.
    ASSERT_EQ(code(ann.client.call(ann.matchmake())), 200);
    ASSERT_EQ(code(bea.client.call(bea.matchmake())), 200);
    auto start = ann.client.next("push_active_games", kWait);
    ASSERT_TRUE(start);
    const Json uid = (*start)["updates"][0]["game_uid"];
    // Cid waits for a match, and the match with Dan is lost.
    ASSERT_EQ(code(cid.client.call(cid.matchmake())), 200);

    ASSERT_TRUE(limit_file_size(server.pid(), 0));
    ASSERT_TRUE(ann.client.send(
        request("submit_move", {{"game_uid", uid}, {"player_move", {"bloodlust_tech"}}})));
    ASSERT_TRUE(messages_until_closed(ann.client));
    ASSERT_TRUE(dan.client.send(dan.matchmake()));
    ASSERT_TRUE(messages_until_closed(dan.client));
    ASSERT_TRUE(messages_until_closed(cid.client)) << "its match push was in the lost round too";
    ASSERT_TRUE(limit_file_size(server.pid(), RLIM_INFINITY));

    // Ann's rejoin shows the duel as stored: no move sent this turn.
    ASSERT_TRUE(ann.rejoin(server.port()));
    auto rejoin = ann.client.next("push_active_games", kWait);
    ASSERT_TRUE(rejoin);
    EXPECT_EQ((*rejoin)["updates"][0]["game_uid"], uid);
    EXPECT_FALSE((*rejoin)["updates"][0].contains("player_move"));
    // Cid and Dan are in no duel: they can be matched again, with each other.
    for (Joined* p : {&cid, &dan}) {
        ASSERT_TRUE(p->rejoin(server.port()));
        EXPECT_EQ(code(p->client.call(p->matchmake())), 200);
    }
    for (Joined* p : {&cid, &dan}) {
        auto match = p->client.next("push_active_games", kWait);
        ASSERT_TRUE(match);
        EXPECT_NE((*match)["updates"][0]["game_uid"], uid);
        EXPECT_FALSE((*match)["updates"][0].contains("player_move"));
    }
}

}  // namespace
}  // namespace duel::test
