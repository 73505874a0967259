// The pushes `networking` handles for the whole run: server notifications, challenges (kept,
// asked about, accepted into a new online backend) and the login elsewhere (renewed or
// declined). Names and messages from the server are shown as plain text.
#include "backends/online.h"
#include "backends/random_ai.h"
#include "components/confirm_popup.h"
#include "components/notification.h"
#include "online_fixture.h"
#include "platform/log.h"
#include "platform/rich_text_label.h"

#include <sys/socket.h>

namespace duel::test {
namespace {

// Each test begins online as a guest and then plays the server, writing push messages to the
// client and checking what the player sees and what the client keeps. A challenge travels from
// push to banner text, from a press on the banner to the question, and from a yes to a new online
// backend and the book selection. Frames run on one thread with the scripted peer, so a push
// counts only once frames have read it. The later tests change the state between those steps: a
// duel begins, the connection drops or another login takes over.
class ServerPushesTest : public OnlineFixture {
protected:
    // A fatal failure while going online makes gtest skip the test body, so the tests can use the
    // connection without checking it again.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(go_online()); }

    void challenge(const std::string& name, const std::string& code) {
        send(make_message("push_challenge", 200, {{"user_name", name}, {"friend_code", code}}));
    }
    // Null both without a backend and with one of another kind, such as the AI's. To check that no
    // duel exists at all, test `g().backend` itself.
    OnlineBackend* online() { return dynamic_cast<OnlineBackend*>(g().backend.get()); }
};

TEST_F(ServerPushesTest, NotificationShowsTheMessageAsPlainTextAndLeavesByItself) {
    send(make_message("push_notifications", 200, {{"message", "[b]Maintenance[/b] at noon"}}));
    ASSERT_EQ(banner_texts().size(), 1u);
    EXPECT_EQ(banner_texts()[0], Global::escape_rich_text("[b]Maintenance[/b] at noon"));
    EXPECT_FALSE(banner->sticky);
    advance_kept_alive(20);
    EXPECT_FALSE(banner->showing_notification);
    // A push without a text is logged and shows nothing.
    send(make_message("push_notifications", 200));
    EXPECT_TRUE(banner_texts().empty());
    EXPECT_TRUE(h().log().contains(
        "Networking: Dropped a malformed push_notifications: message is missing."));
}

TEST_F(ServerPushesTest, ChallengeAcceptedStartsAnOnlineDuelWithTheChallenger) {
    challenge("Ri[b]val", "RIVL2345");
    ASSERT_EQ(banner_texts().size(), 1u);
    // Only the opening bracket is replaced, by "[lb]": "Ri[b]val" becomes "Ri", "[lb]", "b]val",
    // so the name cannot switch on bold.
    EXPECT_EQ(banner_texts()[0], "You have a duel request from Ri[lb]b]val.");
    EXPECT_TRUE(banner->sticky);
    // Longer than the 20 s after which the plain notification of the test above is gone, so the
    // banner can only still be there because it is sticky.
    advance_kept_alive(30);
    EXPECT_TRUE(banner->showing_notification) << "sticky";
    press_banner();
    EXPECT_EQ(question(), "Accept duel request from Ri[lb]b]val?");
    answer(true);
    ASSERT_TRUE(online());
    EXPECT_EQ(online()->friend_code, "RIVL2345");
    settle();
    EXPECT_EQ(ProbeScreen::starts["game_book_select"], 1);
    // The book selection's play then challenges that friend.
    online()->submit_books(books0);
    EXPECT_EQ(expect_request("matchmake_me").value("target_friend_code", ""), "RIVL2345");
}

TEST_F(ServerPushesTest, ChallengeDeclinedDoesNothing) {
    challenge("Rival", "RIVL2345");
    press_banner();
    answer(false);
    settle();
    EXPECT_FALSE(g().backend);
    EXPECT_EQ(ProbeScreen::starts["game_book_select"], 0);
}

TEST_F(ServerPushesTest, TwoChallengesEitherNotificationAsksAboutTheLater) {
    challenge("First", "FRST2345");
    challenge("Second", "SCND2345");
    EXPECT_EQ(banner_texts(), (std::vector<std::string>{"You have a duel request from First.",
                                                        "You have a duel request from Second."}));
    press_banner();  // the first one's notification
    // Both pushes were read before the press, so the question comes from the challenge kept last,
    // not from the notification that was pressed.
    EXPECT_EQ(question(), "Accept duel request from Second?");
    answer(true);
    ASSERT_TRUE(online());
    EXPECT_EQ(online()->friend_code, "SCND2345");
}

// A challenger named by 200 KB: the banner and the question hold the name elided, so the
// question stays inside its popup; the challenge itself is the one sent.
TEST_F(ServerPushesTest, AChallengeFromAHugeNameKeepsTheBannerAndThePopupInShape) {
    const std::string huge(200'000, 'W');
    const std::string line =
        to_text(make_message("push_challenge", 200,
                             {{"user_name", huge}, {"friend_code", "HUGE2345"}})) +
        "\n";
    size_t sent = 0;  // more than the socket holds: frames read it meanwhile
    ASSERT_TRUE(frames_until([&] {
        // The client reads only while frames run on this same thread, so a blocking send would
        // hang once the socket's buffer is full. A full buffer gives n < 0 here, `sent` stays as
        // it is and the next round resumes from there.
        const ssize_t n =
            ::send(peer->fd(), line.data() + sent, line.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += size_t(n);
        return sent == line.size() && !banner_texts().empty();
    }));
    const std::string name = Global::outside_name(huge);
    EXPECT_LT(name.size(), 100u);
    // size() counts bytes, and the ellipsis takes three of them in UTF-8.
    EXPECT_EQ(name.substr(name.size() - 3), "\u2026");
    EXPECT_EQ(banner_texts()[0], "You have a duel request from " + name + ".");
    press_banner();
    EXPECT_EQ(question(), "Accept duel request from " + name + "?");
    ASSERT_TRUE(popup());
    h().advance_ms(500);
    auto* label =
        dynamic_cast<RichTextLabel*>(popup()->get_node("nine_patch_rect/rich_text_label"));
    ASSERT_TRUE(label);
    EXPECT_LE(label->wrapped_line_count(), 2);
    auto* yes = dynamic_cast<Control*>(popup()->get_node("nine_patch_rect/yes_button"));
    ASSERT_TRUE(yes);
    // The bottom of the text itself is measured, not that of the label's box, since text that
    // overflows the box could still run into the button.
    EXPECT_LE(label->global_rect().y + label->content_height(), yes->global_rect().y);
    answer(true);
    ASSERT_TRUE(online());
    EXPECT_EQ(online()->friend_code, "HUGE2345");
}

TEST_F(ServerPushesTest, ChallengeDuringADuelCannotBeAcceptedAndKeepsTheEarlierOne) {
    challenge("Early", "ERLY2345");
    // The order matters: the first challenge arrives with no backend set and is kept, the second
    // finds a duel running and must not replace it.
    g().backend = std::make_unique<RandomAiBackend>();
    challenge("Late", "LATE2345");
    EXPECT_EQ(
        banner_texts().back(),
        "You got a duel request from Late, but you can't accept it because you're in a game.");
    EXPECT_EQ(net->latest_duel_message->friend_code, "ERLY2345");
    // Pressed during the duel: nothing.
    press_banner();
    // Leaves time for a popup to appear, so that finding none is not just a check made too early.
    h().advance_ms(500);
    EXPECT_FALSE(popup());
    // The second notification has no action.
    press_banner();
    h().advance_ms(500);
    EXPECT_FALSE(popup());
    EXPECT_FALSE(online());
}

TEST_F(ServerPushesTest, YesAfterADuelBeganMeanwhileLeavesThatDuel) {
    challenge("Rival", "RIVL2345");
    press_banner();
    ASSERT_TRUE(popup());
    auto ai = std::make_unique<RandomAiBackend>();
    // Kept for comparison only. If the yes replaced the backend, this pointer would dangle, so it
    // must not be dereferenced.
    Backend* duel = ai.get();
    g().backend = std::move(ai);
    answer(true);
    settle();
    EXPECT_EQ(g().backend.get(), duel);
    EXPECT_EQ(ProbeScreen::starts["game_book_select"], 0);
}

TEST_F(ServerPushesTest, YesAfterTheConnectionWentDoesNothing) {
    challenge("Rival", "RIVL2345");
    press_banner();
    ASSERT_TRUE(popup());
    // Closed from the client's side, with the question still open; a single frame is then enough
    // for the service to count as offline.
    net->peer.close();
    h().frame();
    ASSERT_FALSE(net->is_online());
    answer(true);
    settle();
    EXPECT_FALSE(g().backend);
    EXPECT_EQ(ProbeScreen::starts["game_book_select"], 0);
}

TEST_F(ServerPushesTest, LoginElsewhereDeclinedStaysOfflineForTheRun) {
    send(make_message("disconnect_old_login", 200));
    // The push alone sets the flag, before the player has answered anything, which is why the lost
    // connection below is not renewed.
    EXPECT_TRUE(net->old_login);
    EXPECT_EQ(banner_texts(),
              std::vector<std::string>{"It looks like you logged in from somewhere else."});
    EXPECT_TRUE(banner->sticky);
    // The connection ends; no new attempt follows.
    peer->close();
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    // Lets the reconnect attempt come due, so that its refusal gets logged.
    h().advance_seconds(3.5);
    EXPECT_TRUE(h().log().contains("Not attempting to reconnect; am old login."));
    press_banner();
    EXPECT_EQ(question(), "It looks like you logged in from somewhere else. Reconnect?");
    answer(false);
    EXPECT_EQ(banner_texts().back(),
              "Ok. You will need to restart the app the reconnect, but feel free to play offline.");
    h().advance_seconds(30);
    EXPECT_EQ(h().log().count("Attempting to reconnect."), 1u) << "only the first attempt";
    // Asks the listener too, so a connection attempt that left no log line would also be caught.
    EXPECT_FALSE(listener.accept(50));
    EXPECT_EQ(net->status, Networking::OFFLINE);
}

TEST_F(ServerPushesTest, LoginElsewhereRenewedConnectsAndLogsInAgain) {
    send(make_message("disconnect_old_login", 200));
    press_banner();
    answer(true);
    // The yes has to clear the flag, as with it set the client refuses to reconnect, as in the
    // test above.
    EXPECT_FALSE(net->old_login);
    // Replaces the old connection's peer, so the requests and replies that follow go over the new
    // one.
    peer = listener.accept();
    ASSERT_TRUE(peer) << "a new connection";
    expect_request("establish_connection");
    send(reply("establish_connection", 200, {{"game_rules", builtin_rules_json()}}));
    // The login follows the handshake reply, and it uses the account already held instead of
    // registering another guest.
    Json auth = expect_request("authenticate");
    EXPECT_EQ(auth.value("uuid", ""), "uuid-1");
}

}  // namespace
}  // namespace duel::test
