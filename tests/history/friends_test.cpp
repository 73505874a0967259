// The friends screen against the game server in the test's own process; the other players are a raw
// connection (online) and an account written into the server's store (offline).
#include "online_fixture.h"
#include "raw_client.h"

#include "backends/online.h"
#include "components/avatar_profile.h"
#include "components/confirm_popup.h"
#include "platform/label.h"
#include "tour.h"

namespace duel::test {
namespace {

// Drives the friends screen as a player would, by clicks, key presses and typed text, and checks
// the labels, the rows and the calls that result. SetUp brings the client online first, and each
// test then opens the screen itself, so accounts can be prepared before the list is requested.
// Replies arrive over later frames, so the tests poll with frames_until before they read what a
// reply changes. The element helpers look nodes up afresh at each use, which keeps them valid when
// the rows are rebuilt.
class FriendsScreen : public OnlineScreens {
protected:
    void SetUp() override {
        OnlineScreens::SetUp();
        ASSERT_TRUE(go_online());
    }
    Control* rows() { return element<Control>("ui/scroll_container/v_box_container"); }
    // A missing container also counts as 0 rows, so a zero here does not by itself show that the
    // list is on screen.
    size_t row_count() { return rows() ? rows()->child_count() : 0; }
    // Needs an index below row_count(), as rows() is dereferenced unchecked; a child of another
    // type gives null.
    AvatarProfile* card(size_t i) { return dynamic_cast<AvatarProfile*>(rows()->get_child(i)); }
    Label* warning() { return element<Label>("ui/offline_warning"); }
    // Follows by friend code through the popup and waits for the reply's notification.
    void follow(const std::string& code, const std::string& expected_note) {
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(h.click(on_screen("ui/add_friend_button")));
        h.frames(2);
        ASSERT_TRUE(answer_text_entry(code));
        EXPECT_TRUE(frames_until([&] { return notified(expected_note); })) << expected_note;
    }
    std::string version() const { return Global::version_to_string(*global().app_version); }
};

TEST_F(FriendsScreen, AnEmptyListSaysSoAndADismissedPopupSendsNothing) {
    reach("friends");
    ASSERT_EQ(current_name(), "friends");
    EXPECT_EQ(element<Label>("ui/fc_label")->get_text(),
              "Your Friend Code: " + *global().friend_code);
    ASSERT_TRUE(frames_until([&] { return warning()->is_visible(); }));
    EXPECT_EQ(warning()->get_text(), "No friends! Add one?");
    EXPECT_EQ(row_count(), 0u);
    EXPECT_TRUE(tour_shot(h, "77-friends-empty"));

    // Two ways to give no code: an empty text, and no text at all (nullopt).
    for (std::optional<std::string> answer :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        ASSERT_TRUE(h.click(on_screen("ui/add_friend_button")));
        h.frames(2);
        ASSERT_TRUE(answer_text_entry(answer));
        h.frames(2);
        // The handler table stands in for the wire: an entry under the call's name would mean that
        // a follow had been made.
        EXPECT_EQ(net().handlers.count("follow_user"), 0u) << "a follow was sent";
    }
}

// Escape with the friend-code entry open cancels the entry and stays on the screen; the
// next Escape leaves.
TEST_F(FriendsScreen, EscapeCancelsTheCodeEntryBeforeItLeavesTheScreen) {
    reach("friends");
    ASSERT_TRUE(h.click(on_screen("ui/add_friend_button")));
    h.frames(2);
    ASSERT_NE(h.root().get_node("text_entry_popup"), nullptr);
    // Typed text makes the entry non-empty, so the Escape has to discard a real code.
    h.app().push_event(AppEvent::text_input("ABC"));
    h.app().push_event(AppEvent::key_press(Key::ESCAPE));
    h.frames(30);
    EXPECT_EQ(h.root().get_node("text_entry_popup"), nullptr) << "no popup left floating";
    EXPECT_EQ(current_name(), "friends");
    EXPECT_EQ(net().handlers.count("follow_user"), 0u) << "a cancelled entry sends nothing";
    h.app().push_event(AppEvent::key_press(Key::ESCAPE));
    h.frames(2);
    settle();
    EXPECT_EQ(current_name(), "title");
}

TEST_F(FriendsScreen, FollowingByFriendCodeWithEachReplyThenTheRows) {
    // Stays in scope to the end of the test, which keeps this player connected for the "Online"
    // row below.
    RawClient other(server.port(), server.stepper());
    Json account = other.register_guest(version());
    ASSERT_EQ(account.value("api_code", 0), 200);
    const std::string other_code = account.value("friend_code", "");
    // The markup in the name shows whether each place treats it as plain text.
    ASSERT_GT(store_account("[b]Olga[/b]", "OLGA2345"), 0);
    reach("friends");

    follow("ZZZZZZZZ", "Can't find that friend code.");
    follow(*global().friend_code, "You can't add yourself as a friend!");
    EXPECT_EQ(row_count(), 0u);
    follow(other_code, "You are now following Raw. Make sure they add you too.");
    // The notification and the row are awaited separately, since follow() returns on the
    // notification alone.
    ASSERT_TRUE(frames_until([&] { return row_count() == 1; }));
    EXPECT_FALSE(warning()->is_visible());
    // The notification carries the escaped name, while the card's label further down is expected
    // to hold the raw one.
    follow("OLGA2345", "You are now following " + Global::escape_rich_text("[b]Olga[/b]") +
                           ". Make sure they add you too.");
    // The count is tested first, so card(1) is not asked for before a second row exists.
    ASSERT_TRUE(frames_until([&] { return row_count() == 2 && card(1)->name_label; }));
    h.frames(2);

    // Listed in the order followed: Raw is row 0, Olga row 1.
    struct Row {
        const char* name;
        std::string code;
        const char* status;
    } expected[] = {{"Raw", other_code, "Online"},
                    {"[b]Olga[/b]", "OLGA2345", "Last online 2026-12-24"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        AvatarProfile* c = card(i);
        ASSERT_TRUE(c && c->name_label && c->fc_label && c->online_label && c->buttons);
        EXPECT_EQ(c->name_label->get_text(), expected[i].name);
        EXPECT_EQ(c->fc_label->get_text(), "FC: " + expected[i].code);
        EXPECT_EQ(c->online_label->get_text(), expected[i].status);
        EXPECT_EQ(c->wins_label->get_text(), "");
        EXPECT_TRUE(c->buttons->is_visible());
    }
    EXPECT_TRUE(tour_shot(h, "76-friends-online_offline"));

    // Offline: the rows go, the warning says so.
    net().peer.close();
    ASSERT_TRUE(frames_until([&] { return net().status == Networking::OFFLINE; }));
    h.frames(2);
    EXPECT_EQ(row_count(), 0u);
    EXPECT_EQ(warning()->get_text(), "Offline");
    EXPECT_TRUE(warning()->is_visible());
}

TEST_F(FriendsScreen, AChallengeFromTheListReachesTheOtherPlayer) {
    RawClient other(server.port(), server.stepper());
    Json account = other.register_guest(version());
    const std::string other_code = account.value("friend_code", "");
    reach("friends");
    follow(other_code, "You are now following Raw. Make sure they add you too.");
    ASSERT_TRUE(frames_until([&] { return row_count() == 1 && card(0)->challenge_button; }));
    h.frames(2);
    // The path goes through the row's own node name and is built once for both clicks, so it
    // relies on the row surviving the refused challenge.
    const std::string button =
        on_screen("ui/scroll_container/v_box_container/" + card(0)->name() + "/buttons/challenge");
    // No: nothing is sent, the screen stays.
    ASSERT_TRUE(h.click(button));
    h.frames(2);
    auto* popup = dynamic_cast<ConfirmPopup*>(h.root().get_node("confirm_popup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->get_text(), "Challenge Raw to a duel?");
    ASSERT_TRUE(answer_confirm(false));
    h.frames(2);
    EXPECT_EQ(current_name(), "friends");
    EXPECT_EQ(global().backend, nullptr);

    ASSERT_TRUE(h.click(button));
    h.frames(2);
    ASSERT_TRUE(answer_confirm(true));
    settle();
    Json challenge = other.next("push_challenge");
    // The push names the challenger's code, not that of the player who receives it.
    EXPECT_EQ(challenge.value("friend_code", ""), *global().friend_code);
    EXPECT_EQ(current_name(), "game_book_select");
    // The cast gives null for a missing backend as well as for one of another kind, so this rules
    // out both.
    EXPECT_NE(dynamic_cast<OnlineBackend*>(global().backend.get()), nullptr);
}

}  // namespace
}  // namespace duel::test
