// The settings and credits screens against the game server in the test's own process.
#include "scenes/settings.h"
#include "global/sound.h"
#include "online_fixture.h"
#include "platform/audio.h"
#include "platform/button.h"
#include "platform/label.h"
#include "reply_result.h"
#include "tour.h"

namespace duel::test {
namespace {

// Finds the widgets of whatever screen is current at the time of the call, so nothing is kept
// across a scene change. The pointers from box() and audio() are null when the element is absent
// or of another type, and the tests assert on them before use.
class SettingsScreen : public OnlineScreens {
protected:
    std::string status() {
        // A lost label yields a text that no expectation matches, so the test fails with a
        // readable message and does not dereference null.
        auto* label = element<Label>("ui/online_status");
        return label ? label->get_text() : "<missing>";
    }
    BaseButton* box(const char* name) { return element<BaseButton>(std::string("ui/") + name); }
    NullAudio* audio() { return dynamic_cast<NullAudio*>(&global().sound->music_player()); }
};

// Compares the whole saved file before and after entering. The music flag is changed in memory
// only, so a save made on entry would write the new value and show up as a difference.
TEST_F(SettingsScreen, EnteringShowsTheSavedFlagsAndWritesNothing) {
    ASSERT_TRUE(go_online());
    const std::string before = saved_text();
    // Going online must have saved something already, or the comparison at the end could be
    // between two empty texts.
    ASSERT_FALSE(before.empty());
    global().music_muted = true;  // as loaded, not saved again
    reach("settings");
    ASSERT_EQ(current_name(), "settings");
    ASSERT_TRUE(box("checkbox_music") && box("checkbox_sound"));
    // A pressed box means the sound is on, the reverse of the muted flag: music_muted is true, so
    // its box is up.
    EXPECT_FALSE(box("checkbox_music")->is_pressed());
    EXPECT_TRUE(box("checkbox_sound")->is_pressed());
    EXPECT_EQ(saved_text(), before);
    EXPECT_EQ(status(), "Online as " + *global().user_name);
    EXPECT_TRUE(tour_shot(h, "70-settings-online"));
}

// Reads the file right after each click, with no further frames in between, so a save that was put
// off to a later frame would be noticed.
TEST_F(SettingsScreen, EachToggleIsSavedAtOnceAndTheMusicFollows) {
    ASSERT_TRUE(go_online());
    // Music has to be playing before the first toggle, otherwise its stopping could not be told
    // from never having started.
    global().sound->set_music("title");
    h.frames(2);
    reach("settings");
    ASSERT_NE(audio(), nullptr);
    ASSERT_TRUE(audio()->music_playing());

    ASSERT_TRUE(h.click(on_screen("ui/checkbox_music")));
    EXPECT_TRUE(global().music_muted);
    EXPECT_FALSE(audio()->music_playing());
    EXPECT_EQ(Json::parse(saved_text())["music_muted"], true);

    ASSERT_TRUE(h.click(on_screen("ui/checkbox_music")));
    EXPECT_FALSE(global().music_muted);
    h.advance_seconds(Sound::transition_time * 2);  // the restart fades in
    EXPECT_TRUE(audio()->music_playing());
    // Muting must not forget the track: the one chosen before the mute is the one that comes back.
    EXPECT_EQ(audio()->current_music(), Sound::music_path("title"));
    EXPECT_EQ(Json::parse(saved_text())["music_muted"], false);

    ASSERT_TRUE(h.click(on_screen("ui/checkbox_sound")));
    EXPECT_TRUE(global().sfx_muted);
    EXPECT_EQ(Json::parse(saved_text())["sfx_muted"], true);
}

// Drives the line first through a real connection and its loss, then by calling the screen's
// handlers directly for the states that this test does not bring about through the server.
TEST_F(SettingsScreen, TheStatusLineFollowsTheConnection) {
    reach("settings");
    auto* screen = dynamic_cast<Settings*>(global().scene_loader->current_scene.get());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(go_online());
    EXPECT_EQ(status(), "Online as " + *global().user_name);
    net().peer.close();
    // The loss is noticed while frames run, not in the close itself, so the status is read only
    // after net() reports OFFLINE.
    ASSERT_TRUE(frames_until([&] { return net().status == Networking::OFFLINE; }));
    EXPECT_EQ(status(), "Offline as " + *global().user_name);
    EXPECT_TRUE(tour_shot(h, "71-settings-offline"));
    // A player without a name, offline.
    global().user_name.reset();
    // The connection is already down, so the handler is called by hand to make the label reflect
    // the missing name.
    screen->on_disconnected();
    EXPECT_EQ(status(), "Offline");
    screen->on_out_of_date();
    EXPECT_EQ(status(), "Out of date client. Update the app to play online!");
}

// Goes through the refusals first and the real change last, because the check that no call was
// sent looks for a handler under the call's name, which the real change may register.
TEST_F(SettingsScreen, TheNameChangeSendsOnlyANewNameAndSavesTheReply) {
    // Offline: nothing is asked, neither the name nor the reset.
    ASSERT_TRUE(go_online());
    reach("settings");
    // The screen is entered online and then loses its connection, so the buttons are pressed on a
    // screen that was built while online.
    net().peer.close();
    ASSERT_TRUE(frames_until([&] { return net().status == Networking::OFFLINE; }));
    ASSERT_TRUE(h.click(on_screen("ui/change_name_button")));
    ASSERT_TRUE(h.click(on_screen("ui/reset_account_button")));
    h.frames(2);
    EXPECT_TRUE(notified("Not online."));
    // The notice alone would not prove the refusal, so both popups must be absent too.
    EXPECT_EQ(h.root().get_node("text_entry_popup"), nullptr);
    EXPECT_EQ(h.root().get_node("confirm_popup"), nullptr);
    // The server's clock follows this one, so both sides see the same time pass before the next
    // login.
    h.advance_ms(3100);
    ASSERT_TRUE(go_online());
    const std::string old_name = *global().user_name;
    const std::string old_code = *global().friend_code;

    struct Case {
        // Three ways to end up without a new name: the old one typed again, an empty answer
        // confirmed with Done, and a dismissal, which is nullopt and not an empty text.
        std::optional<std::string> answer;
    } unchanged[] = {{old_name}, {""}, {std::nullopt}};
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.answer.value_or("<dismissed>"));
        ASSERT_TRUE(h.click(on_screen("ui/change_name_button")));
        h.frames(2);
        ASSERT_TRUE(answer_text_entry(c.answer));
        h.frames(2);
        EXPECT_TRUE(notified("Name unchanged."));
        // A sent call would have left a handler for its reply under this name.
        EXPECT_EQ(net().handlers.count("change_user_name"), 0u) << "a call was sent";
    }

    ASSERT_TRUE(h.click(on_screen("ui/change_name_button")));
    h.frames(2);
    ASSERT_TRUE(answer_text_entry("Ada [b]Lovelace[/b]"));
    // The name changes only when the server's reply has been handled, so this waits for the value
    // itself and not for a fixed number of frames.
    ASSERT_TRUE(frames_until([&] { return global().user_name != old_name; }));
    EXPECT_EQ(global().user_name, "Ada [b]Lovelace[/b]");
    ASSERT_TRUE(global().friend_code);
    // The friend code is replaced together with the name, so both have to be taken from the reply
    // and saved.
    EXPECT_NE(*global().friend_code, old_code);
    EXPECT_TRUE(
        notified("Name changed to " + Global::escape_rich_text("Ada [b]Lovelace[/b]") + "."));
    // The status line carries the name as typed, while the notification above carries it escaped,
    // so that its brackets are not read as markup.
    EXPECT_EQ(status(), "Online as Ada [b]Lovelace[/b]");
    const Json saved = Json::parse(saved_text());
    EXPECT_EQ(saved["user_name"], "Ada [b]Lovelace[/b]");
    EXPECT_EQ(saved["friend_code"], *global().friend_code);
}

// Checks the order of a reset: the account's uuid is dropped and saved as gone while the old name
// is still displayed, and only the next login brings a new uuid and name.
TEST_F(SettingsScreen, AResetGoesOfflineWithTheOldNameThenOnlineAsANewGuest) {
    ASSERT_TRUE(go_online());
    reach("settings");
    const std::string old_uuid = *global().auth_uuid;
    const std::string old_name = *global().user_name;

    // Not confirmed: nothing changes.
    ASSERT_TRUE(h.click(on_screen("ui/reset_account_button")));
    h.frames(2);
    ASSERT_TRUE(answer_confirm(false));
    h.frames(2);
    // Two frames have passed since the No, enough for the popup's answer to be acted on before the
    // account is compared.
    EXPECT_EQ(global().auth_uuid, old_uuid);
    EXPECT_EQ(net().status, Networking::ONLINE);

    std::vector<std::string> seen;
    net().disconnected.connect(&net(), [&] { seen.push_back(status()); });
    net().connected.connect(&net(), [&] { seen.push_back(status()); });
    ASSERT_TRUE(h.click(on_screen("ui/reset_account_button")));
    h.frames(2);
    ASSERT_TRUE(answer_confirm(true));
    ASSERT_TRUE(frames_until([&] { return net().status == Networking::OFFLINE; }));
    EXPECT_EQ(status(), "Offline as " + old_name);
    EXPECT_TRUE(notified("All right, enjoy your new account."));
    EXPECT_FALSE(global().auth_uuid);
    // The default covers a key that is absent and the type check one that is null, so either form
    // of "no account" passes.
    EXPECT_FALSE(Json::parse(saved_text()).value("auth_uuid", Json()).is_string());

    h.advance_ms(3100);
    ASSERT_TRUE(go_online());
    ASSERT_TRUE(global().auth_uuid);
    // With no uuid left to log in with, the client comes back as a different account.
    EXPECT_NE(*global().auth_uuid, old_uuid);
    EXPECT_EQ(status(), "Online as " + *global().user_name);
    EXPECT_EQ(Json::parse(saved_text())["auth_uuid"], *global().auth_uuid);
}

// Replies that do not carry what they should change nothing: the account and the name stay,
// nothing is saved, the connection stays up.
TEST_F(SettingsScreen, ARefusedResetOrANameReplyWithoutANameKeepsTheAccount) {
    ASSERT_TRUE(go_online());
    reach("settings");
    // The replies are handed straight to the screen's handlers, so no call is sent and the
    // server's account is not touched.
    auto* screen = dynamic_cast<Settings*>(global().scene_loader->current_scene.get());
    ASSERT_NE(screen, nullptr);
    const std::string before = saved_text();
    // These are copies of the optionals, so a handler that clears one is caught as well as one
    // that replaces it.
    const auto uuid = global().auth_uuid;
    const auto name = global().user_name;
    const auto code = global().friend_code;

    screen->on_account_deactivated(reply_result<calls::DeactivateAccount>(
        Json{{"api_handler_name", "deactivate_account"}, {"api_code", 500}}));
    EXPECT_TRUE(notified("Could not reset the account."));
    // The first reply is refused by its code. The second has code 200 and a name but no friend
    // code, and must change nothing either: a success code alone is not enough.
    for (const Json& reply :
         {Json{{"api_handler_name", "change_user_name"}, {"api_code", 400}},
          Json{
              {"api_handler_name", "change_user_name"}, {"api_code", 200}, {"user_name", "Eve"}}}) {
        screen->on_username_changed(reply_result<calls::ChangeUserName>(reply));
        EXPECT_TRUE(notified("Name unchanged."));
    }
    h.frames(2);
    EXPECT_EQ(global().auth_uuid, uuid);
    EXPECT_EQ(global().user_name, name);
    EXPECT_EQ(global().friend_code, code);
    EXPECT_EQ(saved_text(), before);
    EXPECT_EQ(net().status, Networking::ONLINE);
}

// The direction flag is read one frame after each click, while the change is still under way, and
// the scene's name only after settle().
TEST_F(SettingsScreen, TheCreditsLeadBackToTheSettingsBackwards) {
    reach("settings");
    ASSERT_TRUE(h.click(on_screen("ui/credits_button")));
    settle();
    ASSERT_EQ(current_name(), "credits");
    EXPECT_FALSE(global().scene_loader->playing_backwards);
    EXPECT_TRUE(tour_shot(h, "72-credits"));
    ASSERT_TRUE(h.click(on_screen("ui/back_button")));
    h.frames(1);
    EXPECT_TRUE(global().scene_loader->playing_backwards);
    settle();
    EXPECT_EQ(current_name(), "settings");
    // Back from the settings leads to the title even though the credits were the screen visited
    // last.
    ASSERT_TRUE(h.click(on_screen("ui/back_button")));
    h.frames(1);
    EXPECT_TRUE(global().scene_loader->playing_backwards);
    settle();
    EXPECT_EQ(current_name(), "title");
}

}  // namespace
}  // namespace duel::test

namespace duel::test {
namespace {

// The title's three buttons lead forward to the screens, and each back button returns to it.
TEST_F(OnlineScreens, TheTitlesButtonsLeadToTheScreensAndBack) {
    ASSERT_TRUE(go_online());
    // Each name serves twice: "friends" is the scene's name and also gives the button
    // "ui/friends_button".
    for (const char* screen : {"match_history", "friends", "settings"}) {
        SCOPED_TRACE(screen);
        // Each round starts from the title by itself, so a screen that failed to return does not
        // spoil the next round.
        reach("title");
        ASSERT_EQ(current_name(), "title");
        h.frames(2);
        ASSERT_TRUE(h.click(on_screen(std::string("ui/") + screen + "_button")));
        settle();
        EXPECT_EQ(current_name(), screen);
        ASSERT_TRUE(h.click(on_screen("ui/back_button")));
        settle();
        EXPECT_EQ(current_name(), "title");
    }
}

}  // namespace
}  // namespace duel::test
