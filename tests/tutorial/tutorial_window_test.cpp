// The tutorial's first lessons in a real window under Xvfb, by real X pointer events, in a
// window of another shape than the view (letterboxed): the offer accepted on the title, the
// welcome window, the spotlight on the Bloodlust book closed by a press on the book, the
// preview lesson. A screenshot of each step goes to the tour. Skipped without Xvfb/xdotool.
#include "temp_dir.h"
#include "tutorial/tutorial_overlay.h"
#include "window_driver.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

using namespace test;

// Named apart from the driver's members, which would shadow them in the constructor.
constexpr int kWindowWidth = 1000, kWindowHeight = 760;

class TutorialWindow : public ::testing::Test, protected WindowDriver {
protected:
    TutorialWindow() : WindowDriver(kWindowWidth, kWindowHeight) {}
    void SetUp() override {
        if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
        // Offline (nothing listens on port 1): the tutorial needs no server.
        ASSERT_TRUE(
            start(DUEL_EXECUTABLE,
                  {"--server", "127.0.0.1:1", "--data-dir", (temp_.path() / "data").string()},
                  temp_.path()))
            << failure;
    }
    // Away from the title a close request asks first, so the game is ended outright.
    void TearDown() override {
        if (game_ && game_->pid() > 0) ::kill(game_->pid(), SIGKILL);
    }
    bool has(const std::string& suffix) { return element(suffix, 100ms).has_value(); }
    // The lesson's popup is up (the blocker is drawn) and, on the game's clock, the time in
    // which it ignores presses has passed since the first dump that showed it.
    bool popup_up() {
        uint64_t shown_ms = 0;
        const bool up = wait_for([&] {
            const TreeDump d = dump();
            shown_ms = d.ms;
            return find(d, "tutorial_overlay/mouse_blocker") != nullptr;
        });
        return up && game_time_reaches(shown_ms + TutorialOverlay::min_open_ms);
    }
    bool popup_gone() {
        return wait_for([&] { return !has("tutorial_overlay/nine_patch_rect"); });
    }

    TempDir temp_;
};

TEST_F(TutorialWindow, TheFirstLessonsByRealPresses) {
    ASSERT_TRUE(screen_is("title")) << read_file(log_);
    ASSERT_TRUE(click("title/ui/play_button"));
    ASSERT_TRUE(element("confirm_popup/nine_patch_rect/yes_button").has_value()) << read_file(log_);
    ASSERT_TRUE(click("confirm_popup/nine_patch_rect/yes_button"));
    ASSERT_TRUE(screen_is("game_book_select")) << read_file(log_);

    // The welcome: a big window, closed by a press anywhere.
    ASSERT_TRUE(popup_up()) << read_file(log_);
    ASSERT_TRUE(has("tutorial_overlay/nine_patch_rect/margin_container/rich_text_label"));
    shot("64-window-tutorial-welcome");
    click_at(640, 680);
    ASSERT_TRUE(popup_gone());

    // The forced spotlight on the Bloodlust book: a press beside it does nothing.
    ASSERT_TRUE(wait_for([&] { return has("tooltip/background"); }, 10s));
    ASSERT_TRUE(popup_up());
    shot("65-window-tutorial-spotlight");
    const std::optional<Element> panel = element("game_book_select/ui/panel");
    ASSERT_TRUE(panel.has_value());
    click_at(1200, 60);  // returns once the game has run frames past the press
    EXPECT_TRUE(has("tutorial_overlay/mouse_blocker")) << "a press outside the spotlight closed it";
    ASSERT_TRUE(click("books_hbox/bloodlust"));
    // The preview lesson follows on the spells the sequence brought up.
    ASSERT_TRUE(wait_for([&] { return has("ui/spell_button_list/hbox/spell_button"); }) ||
                has("ui/spell_button_list"));
    ASSERT_TRUE(popup_up());
    shot("66-window-tutorial-spell-preview");
}

}  // namespace
}  // namespace duel
