// The connection of `networking`: attempts, handshake start, keep-alive, silence, retry, the
// line bound, and every call of its table.
#include "net_fixture.h"
#include "rules/game_rules.h"

#include <gmock/gmock.h>

namespace duel::test {
namespace {

// Logged once for each loss or failed attempt, so the tests count this line to prove that a loss
// was handled once.
constexpr const char* kRetryLine = "Disconnected. Will retry in 3.0 seconds.";

using Connection = NetFixture;

// Follows one attempt from start to handshake. The service stays OFFLINE while the connection is
// pending, turns CONNECTING once the stream is up, and then sends its version without being asked.
TEST_F(Connection, TheFirstStepShakesHandsWithTheAppVersion) {
    start();
    EXPECT_TRUE(h.log().contains("Attempting to reconnect."));
    EXPECT_EQ(net->status, Networking::OFFLINE);
    accept_connection();
    EXPECT_EQ(net->status, Networking::CONNECTING);
    EXPECT_TRUE(h.log().contains("Connecting..."));
    EXPECT_TRUE(net->peer.no_delay_active());
    Json request = expect_request("establish_connection");
    EXPECT_EQ(request.value("version", ""), Global::version_to_string(*g->app_version));
    // The handshake is the only request awaiting a reply, so nothing else went out with it.
    EXPECT_EQ(awaited_names(), std::vector<std::string>{"establish_connection"});
}

// A call made while OFFLINE returns false and leaves no trace: it is not awaited, not queued for
// later, and its callback never runs.
TEST_F(Connection, ACallDuringTheFirstAttemptFailsAndIsNeverSent) {
    start();
    int replies = 0;
    EXPECT_FALSE(net->get_stats([&](const CallOutcome&) { ++replies; }));
    EXPECT_TRUE(h.log().contains("Network call get_stats failed because disconnected."));
    EXPECT_TRUE(net->awaited.empty());
    accept_connection();
    expect_request("establish_connection");
    // The handshake has gone out, so a call held back until the connection was up would show here.
    EXPECT_TRUE(no_request());
    // A stray reply of that name is dropped, not handed to the failed call's callback.
    send(reply("get_stats", 200));
    h.frame();
    EXPECT_EQ(replies, 0);
    EXPECT_TRUE(h.log().contains("Dropped a reply to get_stats that no request awaits"));
    // The stray reply must not stay queued either, where a later frame could still deliver it.
    EXPECT_TRUE(net->message_queues.empty());
}

// The wait must be exceeded, not just reached: nothing is sent at 2000 ms, and the keep-alive goes
// out at 2017 ms.
TEST_F(Connection, TheKeepAliveGoesOutAfterTwoSecondsWithoutACall) {
    start();
    accept_connection();
    expect_request("establish_connection");
    h.advance_ms(2000);  // not more than 2000 ms yet
    EXPECT_TRUE(no_request());
    h.advance_ms(17);
    expect_request("floop");
    // The handshake was never answered, so it still stands before the keep-alive.
    EXPECT_EQ(awaited_names(), (std::vector<std::string>{"establish_connection", "floop"}));
    // A call resets the wait.
    h.advance_ms(1500);
    // Sent 1500 ms after the keep-alive. At 1900 ms more, 3400 ms have passed since that
    // keep-alive but only 1900 since this call, so nothing is due. Another 200 ms make 2100, and
    // the next one goes out.
    ASSERT_TRUE(net->get_friends({}));
    expect_request("get_friends");
    h.advance_ms(1900);
    EXPECT_TRUE(no_request());
    h.advance_ms(200);
    expect_request("floop");
}

// Measures silence from the last byte received. The keep-alives the service sends meanwhile must
// not count, or a dead server would never be noticed.
TEST_F(Connection, TenSecondsOfSilenceLoseTheConnectionAndOnlyArrivingBytesCount) {
    start();
    accept_connection();
    expect_request("establish_connection");
    StatusWatcher* watcher = h.root().emplace_child<StatusWatcher>();
    net->register_handlers(watcher, &StatusWatcher::on_connected, &StatusWatcher::on_disconnected,
                           &StatusWatcher::on_out_of_date);
    // Registering reports the present state at once. The service is not online yet, so the first
    // call comes from here and the loss below makes it two.
    ASSERT_EQ(watcher->disconnected, 1);

    h.advance_ms(9000);
    send(reply("floop", 200));  // bytes arrive: the silence starts again
    h.frame();
    // The reply came at 9000 ms, so this ends at 19000 ms with exactly 10000 ms of silence. That
    // is still allowed, and the next 17 ms go past it.
    h.advance_ms(10000);
    EXPECT_EQ(net->status, Networking::CONNECTING);  // keep-alives went out, nothing came
    EXPECT_FALSE(h.log().contains(kRetryLine));
    h.advance_ms(17);
    EXPECT_EQ(net->status, Networking::OFFLINE);
    EXPECT_EQ(watcher->disconnected, 2);
    EXPECT_EQ(h.log().count(kRetryLine), 1u);
    // The service rests until the retry is due.
    EXPECT_FALSE(net->is_processing());
    // The given-up stream is closed, so the server sees the loss at once.
    EXPECT_TRUE(peer->wait_closed());
}

// Nothing listens on the port, so each attempt fails without the clock moving. That lets the test
// place the next attempt to the millisecond.
TEST_F(Connection, AFailedAttemptIsRetriedEveryThreeSeconds) {
    RefusingPort refusing;
    start(refusing.port());
    StatusWatcher* watcher = h.root().emplace_child<StatusWatcher>();
    net->register_handlers(watcher, &StatusWatcher::on_connected, &StatusWatcher::on_disconnected,
                           &StatusWatcher::on_out_of_date);
    // Registering already reports a disconnect, so the loop counts from here.
    const int before = watcher->disconnected;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(frames_until([&] { return !net->is_processing(); }));
        EXPECT_EQ(net->status, Networking::OFFLINE);
        EXPECT_EQ(h.log().count(kRetryLine), size_t(attempt));
        EXPECT_EQ(watcher->disconnected, before + attempt);
        EXPECT_EQ(h.log().count("Attempting to reconnect."), size_t(attempt));
        // No attempt at 2999 ms, and one at exactly 3000. Unlike the keep-alive, the retry is due
        // when its time is reached. The first turn thus goes from one attempt to two.
        h.advance_ms(2999);
        EXPECT_EQ(h.log().count("Attempting to reconnect."), size_t(attempt));
        h.advance_ms(1);
        EXPECT_EQ(h.log().count("Attempting to reconnect."), size_t(attempt + 1));
    }
    // This line belongs to a stream that came up, which none did.
    EXPECT_FALSE(h.log().contains("Connecting..."));
}

// After a loss the service starts over with a new stream and handshake, and then logs in with the
// account it has instead of registering another.
TEST_F(Connection, ALostConnectionIsFollowedByAFreshAttemptAndHandshake) {
    go_online();
    net->data_buffer.clear();
    send_raw("{\"api_handler_name\":\"partial");  // a partial line the loss abandons
    peer->close();
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    EXPECT_EQ(h.log().count(kRetryLine), 1u);
    h.advance_ms(3017);
    EXPECT_EQ(h.log().count("Attempting to reconnect."), 2u);
    // A leftover partial line would be joined to the first line of the new stream and spoil it.
    EXPECT_TRUE(net->data_buffer.empty());
    accept_connection();
    expect_request("establish_connection");
    accept_handshake();
    h.frame();
    Json login = expect_request("authenticate");
    EXPECT_EQ(login.value("uuid", ""), "uuid-1");
    EXPECT_EQ(login.value("password", ""), *g->auth_pwd);
}

// When the retry falls due the service logs its refusal and stops there: no attempt, and no
// further retry planned.
TEST_F(Connection, AnOldLoginRefusesToReconnect) {
    go_online();
    net->old_login = true;
    peer->close();
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    h.advance_ms(3100);
    EXPECT_TRUE(h.log().contains("Not attempting to reconnect; am old login."));
    // The one attempt counted is the one made by `start`.
    EXPECT_EQ(h.log().count("Attempting to reconnect."), 1u);
    EXPECT_FALSE(net->is_processing());
    h.advance_ms(10000);
    // More than 13 seconds of virtual time have passed, enough for several retries. The 50 ms here
    // are real time, spent checking that no connection is waiting.
    EXPECT_EQ(listener.accept(50), nullptr);
    EXPECT_EQ(h.log().count(kRetryLine), 1u);
    // Renewed: the next attempt goes out at once.
    net->old_login = false;
    // The planned retry was used up by the refusal, so the attempt has to be asked for.
    net->reconnect();
    accept_connection();
    expect_request("establish_connection");
}

// `reconnect` gives up a working stream at once, without a frame: the status and the watcher
// change before it returns.
TEST_F(Connection, AReconnectWhileOnlineShakesHandsAndLogsInAgain) {
    go_online();
    auto* watcher = h.root().emplace_child<StatusWatcher>();
    net->register_handlers(watcher, &StatusWatcher::on_connected, &StatusWatcher::on_disconnected,
                           &StatusWatcher::on_out_of_date);
    ASSERT_EQ(watcher->connected, 1);
    // Kept apart because `accept_connection` replaces `peer`, and the test still has to see the
    // old stream close.
    std::unique_ptr<PeerConnection> old = std::move(peer);
    net->reconnect();
    EXPECT_EQ(net->status, Networking::OFFLINE);
    EXPECT_EQ(watcher->disconnected, 1);
    EXPECT_TRUE(old->wait_closed());
    accept_connection();
    expect_request("establish_connection");
    accept_handshake();
    h.frame();
    expect_request("authenticate");
    send(reply("authenticate", 200, {{"user_name", "Guest"}, {"friend_code", "CODE2345"}}));
    h.frame();
    // One report from registering while online, and one after the login reply. The handshake alone
    // does not count as connected.
    EXPECT_EQ(watcher->connected, 2);
}

// The retry is due 3000 ms after the loss, but the reconnect comes at 1000. The clock then goes on
// to 3500, where a timer left running would start a third attempt and drop the new stream.
TEST_F(Connection, AReconnectDuringTheRetryWaitIsNotAbandonedByTheTimer) {
    go_online();
    peer->close();
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    h.advance_ms(1000);
    net->reconnect();
    accept_connection();
    expect_request("establish_connection");
    h.advance_ms(2500);  // past the moment the retry would have come
    EXPECT_EQ(h.log().count("Attempting to reconnect."), 2u);
    EXPECT_EQ(net->status, Networking::CONNECTING);
    // 2500 ms without a call also exceed the keep-alive's 2000, so the new stream is in normal
    // use.
    expect_request("floop");
}

TEST_F(Connection, ALineThatGrowsPastSixteenMebibytesDropsTheConnection) {
    start();
    accept_connection();
    expect_request("establish_connection");
    // A big line with its line feed is fine.
    std::vector<int> sizes;
    net->register_handler("push_big", NetCallback([&](const Json& m) {
                              sizes.push_back(int(m.value("pad", "").size()));
                          }));
    // Leaves 100 bytes below 1 << 20 for the name, the code and the punctuation around the pad.
    const std::string pad((1 << 20) - 100, 'p');
    stream_raw(to_text(reply("push_big", 200, {{"pad", pad}})) + "\n");
    ASSERT_TRUE(frames_until([&] { return !sizes.empty(); }));
    EXPECT_EQ(sizes[0], (1 << 20) - 100);

    // A partial line of exactly the bound still waits; one byte more drops the connection.
    std::string partial = "{\"api_handler_name\":\"push_big\",\"pad\":\"";
    // Fills the line up to the bound inside an unclosed string and without a line feed, so the
    // service can only keep collecting.
    partial.resize(Networking::max_line_bytes, 'x');
    stream_raw(partial);
    ASSERT_TRUE(frames_until([&] { return net->data_buffer.size() == partial.size(); }));
    // One more frame with the full buffer gives the service the chance to drop the connection, so
    // the status below shows that it chose not to.
    h.frame();
    EXPECT_EQ(net->status, Networking::CONNECTING);
    stream_raw("x");
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    EXPECT_TRUE(h.log().contains(
        "Networking: An incoming message exceeds 1 MiB without a line feed; dropping the "
        "connection."));
    EXPECT_EQ(h.log().count(kRetryLine), 1u);
    // Still one: the unfinished line must not reach the handler.
    EXPECT_EQ(sizes.size(), 1u);
    EXPECT_TRUE(peer->wait_closed());
}

// Every call sends exactly the builder's text for it, under its own name.
TEST_F(Connection, EveryCallSendsTheBuildersRequest) {
    start();
    accept_connection();
    expect_request("establish_connection");
    // Builds the expected texts apart from the service, so each row compares what was sent with
    // what the builder gives for the same arguments.
    Protocol p;
    GameRules& rules = *g->get_rules();
    const Json state = {{"turn", 3}};
    const std::vector<std::string> books = {"fire", "ice"};
    const std::vector<std::string> move = {"spark", "spark"};
    struct Call {
        std::string name;
        std::function<bool(ReplyCallback)> make;
        std::string expected;
    };
    // Each row holds the handler name, the call and the expected text. abort_game has two rows,
    // with and without a game id. A new call needs a row here to be covered both connected and
    // offline.
    const std::vector<Call> calls = {
        {"floop", [&](ReplyCallback cb) { return net->floop(cb); }, p.create_floop_call()},
        {"establish_connection",
         [&](ReplyCallback cb) { return net->establish_connection("1.2.3", cb); },
         p.create_establish_connection_call("1.2.3")},
        {"register_new_account",
         [&](ReplyCallback cb) { return net->register_new_account("pw", true, "Al", "Linux", cb); },
         p.create_register_new_account_call("pw", true, "Al", "Linux")},
        {"authenticate", [&](ReplyCallback cb) { return net->authenticate("u", "pw", cb); },
         p.create_authenticate_call("u", "pw")},
        {"abort_game", [&](ReplyCallback cb) { return net->abort_game("g1", cb); },
         p.create_abort_game_call("g1")},
        {"abort_game", [&](ReplyCallback cb) { return net->abort_game(std::nullopt, cb); },
         p.create_abort_game_call(std::nullopt)},
        {"change_user_name", [&](ReplyCallback cb) { return net->change_user_name("Bo", cb); },
         p.create_change_user_name_call("Bo")},
        {"matchmake_me",
         [&](ReplyCallback cb) { return net->matchmake_me(rules, books, "ABCDEFGH", cb); },
         p.create_matchmake_me_call(rules, books, "ABCDEFGH")},
        {"submit_move", [&](ReplyCallback cb) { return net->submit_move("g2", move, 3, cb); },
         p.create_submit_move_call("g2", move, 3)},
        {"get_stats", [&](ReplyCallback cb) { return net->get_stats(cb); },
         p.create_get_stats_call()},
        {"deactivate_account", [&](ReplyCallback cb) { return net->deactivate_account(cb); },
         p.create_deactivate_account_call()},
        {"get_user_profile", [&](ReplyCallback cb) { return net->get_user_profile("C1", cb); },
         p.create_get_user_profile_call("C1")},
        {"follow_user", [&](ReplyCallback cb) { return net->follow_user("C2", cb); },
         p.create_follow_user_call("C2")},
        {"unfollow_user", [&](ReplyCallback cb) { return net->unfollow_user("C3", cb); },
         p.create_unfollow_user_call("C3")},
        {"get_friends", [&](ReplyCallback cb) { return net->get_friends(cb); },
         p.create_get_friends_call()},
        {"get_match_history", [&](ReplyCallback cb) { return net->get_match_history(cb); },
         p.create_get_match_history_call()},
        {"send_challenge", [&](ReplyCallback cb) { return net->send_challenge("C4", cb); },
         p.create_send_challenge_call("C4")},
        {"submit_single_player_game",
         [&](ReplyCallback cb) {
             return net->submit_single_player_game("1.0.0", state, "id-of-the-game", cb);
         },
         p.create_submit_single_player_game_call("1.0.0", state, "id-of-the-game")},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        int got = 0;
        // The handshake is still unanswered, so this also shows that calls are accepted while
        // CONNECTING.
        ASSERT_TRUE(c.make(ReplyCallback([&](const CallOutcome&) { ++got; })));
        std::string line;
        // No frame has run since the call, so the request must leave within the call itself. The
        // clock stands still too, so no keep-alive can come between.
        ASSERT_TRUE(peer->receive_line(line));
        const Json request = parse_object(line).value_or(Json::object());
        // The builder's text with the request's id after the name.
        ASSERT_TRUE(request.contains("api_request_id")) << line;
        // The id is given by the service and unknown to the builder. Without it the texts must
        // match exactly, key order included.
        Json without_id = request;
        without_id.erase("api_request_id");
        EXPECT_EQ(to_text(without_id), c.expected);
        EXPECT_EQ(Networking::get_handler_name(line), c.name);
        // The service's own handshake is older: only the echoed id finds this call.
        send(answer(request, 200));
        h.frame();
        // One outcome for each call, so neither a lost nor a doubled reply passes.
        EXPECT_EQ(got, 1);
    }
    // Offline, every call fails with its own name in the log.
    net->peer.close();
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    for (const Call& c : calls) {
        // An empty callback will do, since a refused call reports through its return value and the
        // log.
        EXPECT_FALSE(c.make(ReplyCallback()));
        EXPECT_TRUE(h.log().contains("Network call " + c.name + " failed because disconnected."))
            << c.name;
    }
}

}  // namespace
}  // namespace duel::test
