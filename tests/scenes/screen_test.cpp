// The screen base: the quit-request table, the system back button, Escape as the back
// request, the fullscreen keys, and a screen's connections ending with it.
#include "scene_fixture.h"

#include "components/confirm_popup.h"

#include <gtest/gtest.h>

namespace duel::test {
namespace {

// A screen whose back action asks first, as the waiting and duel screens do.
class AskingScreen : public Screen {
    // Stands in for screens that confirm before leaving. back_action only starts the question and
    // returns; the task carries on once the popup closes and decides whether to change screen.
    DUEL_NODE_CLONE(AskingScreen)
public:
    AskingScreen() : Screen("asking", QuitRequest::BACK) {}

protected:
    void back_action() override {
        // The flag is set as the task begins and cleared once it has its answer, so back requests
        // in between do not stack up popups.
        if (asking_) return;  // one question at a time
        start(ask());
    }

private:
    Task<> ask() {
        asking_ = true;
        ConfirmPopup* popup = global().summon_confirm("[center]Leave?[/center]");
        // Without a popup there is nothing to wait for, and the missing answer counts as no. The
        // same holds when the popup closes without one.
        std::optional<bool> yes = popup ? co_await popup->popup_closed : std::nullopt;
        // Cleared before the answer is looked at, so that after a no the next back request can ask
        // again.
        asking_ = false;
        if (yes && *yes) global().scene_loader->goto_scene("title", true);
    }
    bool asking_ = false;
};

// Shows `screen` through an ordinary change from the launch screen, as players reach it.
void reach(SceneFixture& f, const std::string& screen) {
    f.loader->goto_scene(screen);
    f.settle();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(f.current_name(), screen);
}

TEST(QuitRequests, TitleQuitsOthersGoBackAtTheEndOfTheFrameWaitingIgnores) {
    struct Case {
        const char* screen;
        bool quits;
        int backs;
    };
    // The three screens stand for the three quit rules: quit the program, run the back action, or
    // do nothing.
    const Case cases[] = {{"title", true, 0}, {"beta", false, 1}, {"waiting", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        SceneFixture f("title");
        // The title is already on show from the launch, so the change is skipped for it.
        if (std::string(c.screen) != "title") reach(f, c.screen);
        EXPECT_EQ(f.h.app().quit_on_close_request(), c.quits);
        f.h.app().push_event(AppEvent::of(AppEvent::CLOSE_REQUEST));
        // One frame has to do for both the event and the back action put off to its end.
        f.h.frame();
        EXPECT_EQ(f.h.app().is_quitting(), c.quits);
        EXPECT_EQ(ProbeScreen::backs[c.screen], c.backs);
        f.settle();
        if (c.backs) {
            EXPECT_EQ(f.current_name(), "title") << "the back action went back";
        } else if (!c.quits) {
            EXPECT_EQ(f.current_name(), c.screen);
        }
    }
}

TEST(QuitRequests, TheBackActionRunsAtTheEndOfTheFrameNotDuringTheEvent) {
    SceneFixture f;
    // Starts at -1 so that a timer that never ran is told apart from one that ran and saw no back
    // action, which gives 0.
    int backs_seen_by_timer = -1;
    // Timers run after the events and before the deferred calls of the same frame.
    f.h.app().create_timer(0)->timeout.connect(
        f.loader, [&] { backs_seen_by_timer = ProbeScreen::backs["alpha"]; });
    f.h.app().push_event(AppEvent::of(AppEvent::CLOSE_REQUEST));
    f.h.frame();
    EXPECT_EQ(backs_seen_by_timer, 0);
    EXPECT_EQ(ProbeScreen::backs["alpha"], 1);
}

TEST(QuitRequests, TheSystemBackButtonQuitsEverywhereOnceTheTitleTurnedItOn) {
    SceneFixture f("title");
    // Turned off first, so that the check below can pass only if the title, started anew, turns it
    // on.
    f.h.app().set_quit_on_back_button(false);
    f.loader->goto_scene("title");  // the title turns it on as it starts
    f.settle();
    EXPECT_TRUE(f.h.app().quit_on_back_button());
    for (const char* screen : {"beta", "waiting"}) {
        SCOPED_TRACE(screen);
        reach(f, screen);
        EXPECT_TRUE(f.h.app().quit_on_back_button()) << "no screen turns it off";
    }
    // Sent on the waiting screen, which ignores a close request, to show that the back button does
    // not follow the screen's quit rule.
    f.h.app().push_event(AppEvent::of(AppEvent::BACK_BUTTON));
    f.h.frame();
    EXPECT_TRUE(f.h.app().is_quitting());
}

TEST(WindowKeys, EscapeIsTheBackRequestOfTheCurrentScreenAndNothingOnTheTitle) {
    struct Case {
        const char* screen;
        int backs;
        const char* then;
    };
    // Escape does not follow the close-request table: the waiting screen ignores a close request
    // but goes back on Escape, and the title stays open.
    const Case cases[] = {{"title", 0, "title"}, {"beta", 1, "title"}, {"waiting", 1, "title"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        SceneFixture f("title");
        if (std::string(c.screen) != "title") reach(f, c.screen);
        f.h.app().push_event(AppEvent::key_press(Key::ESCAPE));
        f.h.frames(1);
        EXPECT_EQ(ProbeScreen::backs[c.screen], c.backs);
        EXPECT_FALSE(f.h.app().is_quitting());
        f.settle();
        EXPECT_EQ(f.current_name(), c.then);
    }
}

TEST(WindowKeys, EscapeOnAScreenWithAConfirmationAsksAndGoesBackOnlyOnYes) {
    register_controller<AskingScreen>("asking");
    SceneFixture f("title");
    f.write("scenes/asking.json", R"({"type": "Control", "name": "asking", "controller": "asking",
        "full_rect": true, "properties": {"mouse_filter": "ignore"}})");
    reach(f, "asking");
    // Counts the popups among the root's children instead of looking one up by name, so a second
    // question on top of the first would be noticed.
    auto popups = [&] {
        int n = 0;
        for (const auto& child : f.h.root().children())
            n += dynamic_cast<ConfirmPopup*>(child.get()) != nullptr;
        return n;
    };
    // A second Escape is the popup's: it answers no, and the screen stays.
    f.h.app().push_event(AppEvent::key_press(Key::ESCAPE));
    f.h.frames(1);
    EXPECT_EQ(popups(), 1);
    f.h.app().push_event(AppEvent::key_press(Key::ESCAPE));
    f.settle();
    EXPECT_EQ(popups(), 0) << "Escape answered the question";
    EXPECT_EQ(f.current_name(), "asking");
    // No comes first because yes leaves the screen. The second round also shows that the first
    // answer freed the screen to ask again.
    for (const char* answer : {"no_button", "yes_button"}) {
        SCOPED_TRACE(answer);
        f.h.app().push_event(AppEvent::key_press(Key::ESCAPE));
        // Twenty frames let the popup open far enough to take the click that follows.
        f.h.frames(20);
        ASSERT_NE(f.h.root().find_child("confirm_popup"), nullptr);
        EXPECT_EQ(popups(), 1) << "one question";
        EXPECT_EQ(f.current_name(), "asking") << "nothing happens before the answer";
        ASSERT_TRUE(f.h.click(std::string("confirm_popup/nine_patch_rect/") + answer));
        f.settle();
        EXPECT_EQ(f.h.root().find_child("confirm_popup"), nullptr);
    }
    EXPECT_EQ(f.current_name(), "title");
}

TEST(WindowKeys, BackRequestsDuringAChangeAwayAreNotTakenTwice) {
    SceneFixture f;
    f.loader->goto_scene("beta");
    // Two frames put the change in its opening half, with alpha still the current screen and still
    // able to hear keys.
    f.h.frames(2);
    // alpha is on its way out: Escape there starts nothing more.
    f.h.app().push_event(AppEvent::key_press(Key::ESCAPE));
    f.h.frames(1);
    // The key must not count as a back action, and beta must still arrive; a back request taken
    // here would ask for another screen on top of the change.
    EXPECT_EQ(ProbeScreen::backs["alpha"], 0);
    f.settle();
    EXPECT_EQ(f.current_name(), "beta");
}

TEST(WindowKeys, F11AndAltEnterToggleFullscreenAndPlainEnterDoesNot) {
    SceneFixture f;
    int toggles = 0;
    // A counter takes the place of the real toggle, so the keys can be tested without a window.
    f.h.app().set_fullscreen_toggle([&] { ++toggles; });
    f.h.app().push_event(AppEvent::key_press(Key::F11));
    f.h.frames(1);
    EXPECT_EQ(toggles, 1);
    // The second argument says that Alt is held; the same key without it must leave the count at
    // 2.
    f.h.app().push_event(AppEvent::key_press(Key::ENTER, true));
    f.h.frames(1);
    EXPECT_EQ(toggles, 2);
    f.h.app().push_event(AppEvent::key_press(Key::ENTER));
    f.h.frames(1);
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(ProbeScreen::backs["alpha"], 0);
}

// Takes the signal connections and a waiting task of one screen past its release, since a handler
// or coroutine that ran later would use a node that is gone.
TEST(ScreenLife, ConnectionsAndTasksEndWithTheScreen) {
    SceneFixture f;
    Node* alpha = f.current();
    EXPECT_TRUE(f.h.app().close_requested.is_connected(alpha));
    EXPECT_TRUE(f.h.app().key_pressed.is_connected(alpha));
    auto resumed = std::make_shared<bool>(false);
    // The flag is passed as a parameter, which the coroutine copies into its own frame. A capture
    // would stay in the lambda object and could be gone when the task resumes.
    auto late = [](std::shared_ptr<bool> flag) -> Task<> {
        co_await delay(10.0);
        *flag = true;
    };
    // Started on alpha, so the task belongs to that screen and not to the test.
    alpha->start(late(resumed));
    f.loader->goto_scene("beta");
    f.settle();
    EXPECT_EQ(f.h.app().close_requested.connection_count(), 1u) << "only beta's";
    EXPECT_EQ(f.h.app().key_pressed.connection_count(), 2u) << "beta's and the scene loader's";
    EXPECT_TRUE(f.h.app().key_pressed.is_connected(f.current()));
    // Eleven seconds pass the ten-second delay, so a surviving task would have set the flag by
    // now.
    f.h.advance_seconds(11);
    EXPECT_FALSE(*resumed) << "a task of a released screen never resumes";
}

}  // namespace
}  // namespace duel::test
