// `networking` end to end against the real game server, started on loopback for each test.
// A second player, where one is needed, is a raw connection (raw_client.h).
#include "net_fixture.h"
#include "raw_client.h"
#include "server_process.h"

#include <gmock/gmock.h>

namespace duel::test {
namespace {

// 36 characters: lower-case hexadecimal in groups 8-4-4-4-12.
bool is_uuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

class EndToEnd : public NetFixture {
protected:
    void SetUp() override { ASSERT_TRUE(server.running()) << "the game server did not start"; }
    // Starts the service against the server and waits until it is ONLINE.
    void connect_online() {
        start(server.port());
        ASSERT_TRUE(frames_until([&] { return net->status == Networking::ONLINE; }))
            << "status " << net->status;
    }
    std::string version() const { return Global::version_to_string(*g->app_version); }

    ServerProcess server{DUEL_SERVER_BINARY};
};

TEST_F(EndToEnd, RegistersAGuestThenLogsInAgainAfterALoss) {
    int connected = 0;
    start(server.port());
    net->connected.connect_unowned([&] { ++connected; });
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::ONLINE; }));
    EXPECT_EQ(connected, 1);
    ASSERT_TRUE(g->auth_uuid);
    EXPECT_TRUE(is_uuid(*g->auth_uuid)) << *g->auth_uuid;
    EXPECT_EQ(g->user_name, "Guest");
    ASSERT_TRUE(g->friend_code);
    EXPECT_EQ(g->friend_code->size(), 8u);
    Json saved = saved_file();
    EXPECT_EQ(saved["auth_uuid"], *g->auth_uuid);
    EXPECT_EQ(saved["auth_pwd"], *g->auth_pwd);
    const std::string uuid = *g->auth_uuid;

    // The connection drops; 3 s later the service logs in with the saved account.
    net->peer.close();
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    h.advance_ms(3017);
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::ONLINE; }));
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(g->auth_uuid, uuid);
    for (const std::string& line : h.log().lines())
        EXPECT_EQ(line.find(*g->auth_pwd), std::string::npos) << line;
}

TEST_F(EndToEnd, AnUnknownAccountIsReplacedByANewOne) {
    g->auth_uuid = "00000000-0000-0000-0000-000000000000";
    g->auth_pwd = "abcdefghijklmnopqrstuvwx";
    connect_online();
    EXPECT_NE(g->auth_uuid, "00000000-0000-0000-0000-000000000000");
    EXPECT_NE(g->auth_pwd, "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(saved_file()["auth_uuid"], *g->auth_uuid);
}

TEST_F(EndToEnd, CallsGetTheServersReplies) {
    connect_online();
    Json stats = call_and_wait([&](ReplyCallback cb) { return net->get_stats(cb); });
    EXPECT_EQ(stats.value("api_code", 0), 200);
    EXPECT_EQ(stats.value("wins", -1), 0);

    Json renamed =
        call_and_wait([&](ReplyCallback cb) { return net->change_user_name("Ada", cb); });
    EXPECT_EQ(renamed.value("api_code", 0), 200);
    EXPECT_EQ(renamed.value("user_name", ""), "Ada");

    Json history = call_and_wait([&](ReplyCallback cb) { return net->get_match_history(cb); });
    EXPECT_EQ(history.value("api_code", 0), 200);
    EXPECT_EQ(history["games"], Json::array());

    // A refusal still reaches the callback, with the two log lines.
    h.log().clear();
    Json unknown =
        call_and_wait([&](ReplyCallback cb) { return net->follow_user("ZZZZZZZZ", cb); });
    EXPECT_EQ(unknown.value("api_code", 0), 404);
    EXPECT_TRUE(h.log().contains("Networking: Got non-200 response code"));
}

TEST_F(EndToEnd, FriendsChallengesAndPushesBetweenTwoPlayers) {
    connect_online();
    RawClient other(server.port());
    Json account = other.register_guest(version());
    ASSERT_EQ(account.value("api_code", 0), 200);
    const std::string other_code = account.value("friend_code", "");

    Json followed =
        call_and_wait([&](ReplyCallback cb) { return net->follow_user(other_code, cb); });
    EXPECT_EQ(followed.value("api_code", 0), 200);
    EXPECT_EQ(followed.value("user_name", ""), "Raw");
    Json friends = call_and_wait([&](ReplyCallback cb) { return net->get_friends(cb); });
    ASSERT_EQ(friends["friends"].size(), 1u);
    EXPECT_EQ(friends["friends"][0].value("friend_code", ""), other_code);
    EXPECT_EQ(friends["friends"][0].value("is_online", false), true);

    // Our challenge reaches the other player as a push.
    Json sent =
        call_and_wait([&](ReplyCallback cb) { return net->send_challenge(other_code, cb); });
    EXPECT_EQ(sent.value("api_code", 0), 200);
    Json challenge = other.next("push_challenge");
    EXPECT_EQ(challenge.value("friend_code", ""), *g->friend_code);

    // The other player's challenge reaches the service's own handler: kept, and announced
    // (this test has no banner, so the announcement is logged).
    Json back = other.call(other.protocol.create_send_challenge_call(*g->friend_code));
    EXPECT_EQ(back.value("api_code", 0), 200);
    ASSERT_TRUE(frames_until([&] { return net->latest_duel_message.has_value(); }));
    EXPECT_EQ(net->latest_duel_message->friend_code, other_code);
    EXPECT_TRUE(h.log().contains("No notification banner for: You have a duel request from Raw."));
    EXPECT_TRUE(net->message_queues.empty());
}

TEST_F(EndToEnd, OperatorNoticesAndALoginElsewhereReachTheirHandlers) {
    connect_online();
    ASSERT_TRUE(server.command("notify [b]Maintenance[/b] soon"));
    // Shown as plain text (this test has no banner, so it is logged).
    const std::string notice = "No notification banner for: [lb]b]Maintenance[lb]/b] soon";
    ASSERT_TRUE(frames_until([&] { return h.log().contains(notice); }));

    // The same account logs in on another connection.
    RawClient elsewhere(server.port());
    Json hello = elsewhere.call(elsewhere.protocol.create_establish_connection_call(version()));
    ASSERT_EQ(hello.value("api_code", 0), 200);
    Json login =
        elsewhere.call(elsewhere.protocol.create_authenticate_call(*g->auth_uuid, *g->auth_pwd));
    EXPECT_EQ(login.value("api_code", 0), 200);
    ASSERT_TRUE(frames_until([&] { return net->old_login; }));
    EXPECT_TRUE(h.log().contains(
        "No notification banner for: It looks like you logged in from somewhere else."));
    EXPECT_TRUE(net->message_queues.empty());
    // Logged out but not closed: calls now answer 401.
    Json stats = call_and_wait([&](ReplyCallback cb) { return net->get_stats(cb); });
    EXPECT_EQ(stats.value("api_code", 0), 401);
    EXPECT_EQ(net->status, Networking::ONLINE);
}

TEST_F(EndToEnd, AnIncompatibleVersionIsOutOfDate) {
    Version version = *g->app_version;
    version[0] += 1;
    g->app_version = version;
    int out_of_date = 0;
    start(server.port());
    net->out_of_date.connect_unowned([&] { ++out_of_date; });
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OUT_OF_DATE; }));
    EXPECT_EQ(out_of_date, 1);
    EXPECT_FALSE(g->auth_uuid);
    // The connection stays open: the keep-alive is answered, so no silence loss.
    for (int i = 0; i < 6; ++i) {
        const uint64_t before = net->last_recv_ms;
        h.advance_ms(2100);
        ASSERT_TRUE(frames_until([&] { return net->last_recv_ms > before; }))
            << "the keep-alive was not answered";
    }
    EXPECT_EQ(net->status, Networking::OUT_OF_DATE);
    EXPECT_FALSE(h.log().contains("Disconnected. Will retry in 3.0 seconds."));
}

}  // namespace
}  // namespace duel::test
