// The road from launch in a real window under Xvfb, driven by real X pointer events
// (xdotool) at window coordinates, with the window resized to 900x800 so the letterboxed
// mapping is used. The game writes its visible element tree (--tree-file); the test finds
// elements and checks screens there and in the log, and keeps a screenshot of each step for
// the tour. Skipped when Xvfb or xdotool is missing.
#include "server_process.h"
#include "temp_dir.h"
#include "window_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace duel {
namespace {

using namespace test;

// Named apart from the driver's members, which would shadow them in the constructor.
constexpr int kWindowWidth = 900, kWindowHeight = 800;

// A field of /proc/<pid>/status in kB ("VmRSS", "RssAnon", "RssFile"); -1 when absent.
long status_kb(pid_t pid, const std::string& field) {
    std::istringstream in(read_file(str("/proc/", pid, "/status")));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

class RealWindow : public ::testing::Test, protected test::WindowDriver {
protected:
    RealWindow() : WindowDriver(kWindowWidth, kWindowHeight) {}
    void SetUp() override {
        if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
        ASSERT_TRUE(server_.running());
        ASSERT_TRUE(start(DUEL_EXECUTABLE,
                          {"--server", str("127.0.0.1:", server_.port()), "--data-dir",
                           (temp_.path() / "data").string()},
                          temp_.path()))
            << failure;
    }

    test::TempDir temp_;
    test::ServerProcess server_{DUEL_SERVER_BINARY};
};

TEST_F(RealWindow, TitleToADuelTurnPlayedBack) {
    ASSERT_TRUE(screen_is("title")) << read_file(log_);
    EXPECT_TRUE(log_has("No save data."));
    ASSERT_TRUE(wait_for([&] {
        auto e = element("title/ui/avatar_profile/online_label", 1s);
        return e && e->text == "Online";
    })) << read_file(log_);
    shot("16-window-title");

    // F11 twice gives the window back as it was: the presses below land where the picture
    // shows the buttons (the picture and the mapping had stayed those of the desktop).
    xdo(str("windowfocus ", window_));
    xdo("key F11");
    ASSERT_TRUE(log_has("duel: fullscreen")) << read_file(log_);
    xdo("key F11");
    ASSERT_TRUE(log_has(str("duel: windowed ", kWindowWidth, "x", kWindowHeight)))
        << read_file(log_);

    ASSERT_TRUE(click("title/ui/play_button"));
    ASSERT_TRUE(element("confirm_popup/nine_patch_rect/no_button").has_value()) << read_file(log_);
    shot("17-window-first-play-question");
    ASSERT_TRUE(click("confirm_popup/nine_patch_rect/no_button"));
    ASSERT_TRUE(screen_is("game_mode_select")) << read_file(log_);
    shot("18-window-game-mode");

    ASSERT_TRUE(click("game_mode_select/ui/button_ai"));
    ASSERT_TRUE(screen_is("game_book_select")) << read_file(log_);
    ASSERT_TRUE(drag("ui/books_scroll/books_hbox/bloodlust/vbox/button",
                     "ui/selected_books_hbox/slot_1/button"));
    ASSERT_TRUE(drag("ui/books_scroll/books_hbox/conjuration/vbox/button",
                     "ui/selected_books_hbox/slot_1/button"));
    ASSERT_TRUE(wait_for([&] {
        auto first = element("ui/selected_books_hbox/slot_0/label", 1s),
             second = element("ui/selected_books_hbox/slot_1/label", 1s);
        return first && second && !first->text.empty() && !second->text.empty();
    })) << "two books in their slots";
    shot("19-window-book-select");
    ASSERT_TRUE(click("game_book_select/ui/play_button"));
    ASSERT_TRUE(screen_is("game")) << read_file(log_);
    ASSERT_TRUE(wait_for([&] {
        auto t = element("game/ui/turn_label", 1s);
        return t && t->text == "Turn 1";
    }));

    // One spell queued (learning the first book's first spell) and the turn committed.
    const std::string queue = "scene_loader/scene_holder/game/ui/my_spell_list";
    const size_t queue_before = count_below(queue);
    ASSERT_TRUE(click("game/ui/spell_select/book_buttons/book_button_0/book"));
    ASSERT_TRUE(click(
        "game/ui/spell_select/spell_panel/ninepatch/hbox/spell_button/ui/vbox/texture_button"));
    ASSERT_TRUE(wait_for([&] { return count_below(queue) > queue_before; }, 10s))
        << "the spell is queued";
    shot("16-window-duel-queued");
    ASSERT_TRUE(click("game/ui/end_turn_button"));
    ASSERT_TRUE(wait_for(
        [&] {
            auto t = element("game/ui/turn_label", 1s);
            return t && t->text == "Turn 2";
        },
        60s))
        << "the turn plays back";
    shot("16-window-duel-turn-2");

    // Memory after the road: all of it, and the game's own (without the mapped libraries,
    // among them the software GL driver of Xvfb).
    const long rss = status_kb(game_->pid(), "VmRSS"), anon = status_kb(game_->pid(), "RssAnon");
    RecordProperty("resident_kb", int(rss));
    RecordProperty("resident_anonymous_kb", int(anon));
    std::printf("resident after the road: %ld kB, of which anonymous %ld kB\n", rss, anon);
    std::fflush(stdout);
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the shadow memory and the quarantine of freed blocks count too:
    // the bound is for the plain build.
    EXPECT_LE(anon, 120 * 1024);
#endif
}

// The road against the AI from the book selection in the real window: three books dragged
// into the slots with real X pointer motions, a duel committed by clicks on the end-turn
// button until it ends, the results, and back to the title.
TEST_F(RealWindow, BookSelectionDuelResultsAndBackToTheTitle) {
    ASSERT_TRUE(screen_is("title")) << read_file(log_);
    ASSERT_TRUE(click("title/ui/play_button"));
    ASSERT_TRUE(click("confirm_popup/nine_patch_rect/no_button"));
    ASSERT_TRUE(screen_is("game_mode_select")) << read_file(log_);
    ASSERT_TRUE(click("game_mode_select/ui/button_ai"));
    ASSERT_TRUE(screen_is("game_book_select")) << read_file(log_);
    // The books in their slots so far (a slot's label names its book).
    const auto filled = [&] {
        int n = 0;
        for (int slot = 0; slot < 3; ++slot) {
            auto label = element(str("ui/selected_books_hbox/slot_", slot, "/label"), 100ms);
            n += label && !label->text.empty();
        }
        return n;
    };
    int books = 0;
    for (const char* book : {"bloodlust", "regulation", "tricks"}) {
        ASSERT_TRUE(drag(str("ui/books_scroll/books_hbox/", book, "/vbox/button"),
                         "ui/selected_books_hbox/slot_1/button"));
        ++books;
        ASSERT_TRUE(wait_for([&] { return filled() == books; })) << book << " in its slot";
    }
    ASSERT_TRUE(wait_for(
        [&] {
            auto label = element("ui/selected_books_hbox/slot_2/label", 1s);
            return label && !label->text.empty();
        },
        5s))
        << "three books settled";
    shot("24-window-book-select-three-books");
    ASSERT_TRUE(click("game_book_select/ui/play_button"));
    ASSERT_TRUE(screen_is("game")) << read_file(log_);
    // Commit every turn as it comes until the results are shown.
    ASSERT_TRUE(wait_for(
        [&] {
            if (tree().count("scene_loader/scene_holder/game_results")) return true;
            click("game/ui/end_turn_button");
            return false;
        },
        150s))
        << read_file(log_);
    ASSERT_TRUE(screen_is("game_results")) << read_file(log_);
    shot("53-window-results");
    ASSERT_TRUE(click("game_results/ui/back_button"));
    ASSERT_TRUE(screen_is("title")) << read_file(log_);
}

}  // namespace
}  // namespace duel
