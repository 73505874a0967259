// The whole tutorial, headless on the virtual clock, driven by presses through the hit test
// as a player would: from the title's first-play offer (or the game mode screen) through the
// book lessons, the three guided turns and free play to the closing word, for a victory and
// a defeat; and leaving mid-way to the title.
#include "backends/hold_backend.h"
#include "book_drag.h"
#include "components/confirm_popup.h"
#include "components/spell_select.h"
#include "components/tooltip.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "headless_services.h"
#include "loopback_peer.h"
#include "platform/button.h"
#include "platform/containers.h"
#include "platform/layout.h"
#include "platform/rich_text_label.h"
#include "platform/scroll_container.h"
#include "platform/test_harness.h"
#include "platform/texture_rect.h"
#include "scenes/game.h"
#include "scenes/game_book_select.h"
#include "scenes/game_results.h"
#include "temp_dir.h"
#include "tour.h"
#include "tutorial/tutorial_overlay.h"

#include <gtest/gtest.h>

#include <functional>

namespace duel::test {
namespace {

class TutorialFlow : public ::testing::Test {
protected:
    TutorialFlow() {
        services_ =
            start_services(h.app(), headless_service_options(temp_.path(), refusing_.port()));
        if (auto title = Layouts::instantiate("scenes/title")) h.root().add_child(std::move(title));
        h.frame();
        reach("title");
    }
    ~TutorialFlow() override { services_.reset(); }

    // Frames until `done` (at most `frames`); false when it never came.
    bool until(const std::function<bool()>& done, int frames = 3600) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            h.frames(1);
        }
        return done();
    }
    Node* screen() const { return global().scene_loader->current_scene.get(); }
    std::string screen_name() const { return screen() ? screen()->name() : ""; }
    bool reach(const std::string& name) {
        return until(
            [&] { return screen_name() == name && !global().scene_loader->is_changing(); });
    }
    std::string path_of(const Node* n) { return h.root().path_to(n); }
    // Presses an element of the current screen through the hit test.
    bool press(const std::string& path) {
        Node* s = screen();
        Node* n = s ? s->get_node(path) : nullptr;
        return n && h.click(path_of(n));
    }
    TutorialOverlay* overlay() const {
        return dynamic_cast<TutorialOverlay*>(global().tutorial_overlay.get());
    }
    bool blocker_up() const { return overlay() && overlay()->mouse_blocker()->is_visible(); }
    // The popup is in sight: the big window, or the lesson's tip has appeared.
    bool popup_shown() const {
        if (!blocker_up()) return false;
        if (overlay()->big_window()->is_visible()) return true;
        Tooltip* t = global().tooltip.get();
        return t && t->summon_finished;
    }
    // Waits for the lesson step's popup and lets the 500 ms pass.
    void popup_at(int step) {
        ASSERT_TRUE(until([&] { return popup_shown() && overlay()->step == step; }))
            << "step " << step << " never showed (at step " << (overlay() ? overlay()->step : -1)
            << ")";
        h.advance_ms(520);
    }
    // A press anywhere closes a big window or a plain lesson tooltip.
    void tap_anywhere(int step) {
        popup_at(step);
        h.click({640, 700});
        ASSERT_FALSE(blocker_up() && overlay()->step == step) << "step " << step << " stayed open";
    }
    // A forced lesson: a press outside first (it does nothing), then one inside.
    void tap_spotlight(int step) {
        popup_at(step);
        ASSERT_TRUE(overlay()->force_click_rect) << "step " << step << " is not forced";
        const Rect r = *overlay()->force_click_rect;
        h.click({r.x < 200 ? r.x + r.w + 40 : 20.0f, 20});
        ASSERT_TRUE(blocker_up()) << "a press outside the spotlight closed step " << step;
        h.click({r.x + r.w / 2, r.y + r.h / 2});
        ASSERT_NE(overlay()->step == step && blocker_up() && overlay()->force_click_rect &&
                      overlay()->force_click_rect->x == r.x &&
                      overlay()->force_click_rect->y == r.y,
                  true)
            << "a press inside the spotlight left step " << step << " open";
    }
    // Closes the open description tooltip by a press on it.
    void close_description() {
        ASSERT_TRUE(until([] { return global().tooltip.get() != nullptr; }));
        h.advance_ms(520);
        Tooltip* t = global().tooltip.get();
        ASSERT_NE(t, nullptr);
        h.click(t->background()->center());
        ASSERT_NE(global().tooltip.get(), t) << "the description closed";
    }
    std::string big_text() const { return overlay()->big_window_label()->get_text(); }
    // The open lesson's tip names the button as its label reads.
    void expect_label_named(int step, const std::string& path) {
        auto* button = screen()->get_node_as<Button>(path);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(global().tooltip.get(), nullptr);
        const std::string text = global().tooltip->shown_text();
        EXPECT_NE(text.find("[b]" + button->get_text() + "[/b]"), std::string::npos)
            << "step " << step << ": " << text;
        for (const char* old : {"Done", "Commit"})
            EXPECT_EQ(text.find(old), std::string::npos) << "step " << step << ": " << text;
    }
    // The open tip (panel and triangle) covers nothing of its target.
    void expect_tip_off(const Control* target) {
        ASSERT_NE(global().tooltip.get(), nullptr);
        const Rect t = target->global_rect();
        for (const Control* part : {static_cast<const Control*>(global().tooltip->background()),
                                    static_cast<const Control*>(global().tooltip->triangle())}) {
            const Rect p = part->global_rect();
            const bool apart = p.right() <= t.x || t.right() <= p.x || p.bottom() <= t.y + 0.5f ||
                               t.bottom() <= p.y + 0.5f;
            EXPECT_TRUE(apart) << part->name() << " covers the target";
        }
    }
    GameBookSelect* books() const { return dynamic_cast<GameBookSelect*>(screen()); }
    Game* game() const { return dynamic_cast<Game*>(screen()); }
    Control* book_button(size_t i) const {
        return screen()->get_node("ui/books_scroll/books_hbox")->get_child(i)->as_control();
    }
    // Carries a book as a hand does (straight up first, so it lifts), then lets it fly.
    void drag(Vec2 from, Vec2 to) {
        test::carry_book(h, from, to);
        h.advance_ms(400);
    }
    Vec2 slot_centre(int i) {
        return screen()
            ->get_node_as<Control>("ui/selected_books_hbox/slot_" + std::to_string(i) + "/button")
            ->center();
    }
    SpellSelect* panel() const { return screen()->get_node_as<SpellSelect>("ui/spell_select"); }
    Control* spell_in_panel(size_t i) const {
        Node* row = panel()->get_node("spell_panel/ninepatch/hbox");
        size_t seen = 0;
        for (const auto& c : row->children())
            if (!c->is_queued_for_deletion() && seen++ == i) return c->as_control();
        return nullptr;
    }
    // The book's button on the duel screen's panel.
    Control* panel_book(const std::string& id) const {
        const auto& list = *panel()->get_books();
        Node* bb = panel()->get_node("book_buttons");
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->get_id() == id) return bb->get_child(i)->get_node_as<Control>("book");
        return nullptr;
    }
    void escape() {
        h.app().push_event(AppEvent::key_press(Key::ESCAPE));
        h.frames(1);
    }
    // Answers the open question with its own button.
    void answer(bool yes) {
        ASSERT_TRUE(until([&] { return find_confirm(h.root()) != nullptr; }));
        h.advance_ms(400);
        ConfirmPopup* popup = find_confirm(h.root());
        h.click(popup
                    ->get_node_as<Control>(yes ? "nine_patch_rect/yes_button"
                                               : "nine_patch_rect/no_button")
                    ->center());
    }
    // Holds the element past the long-press time, then lets go.
    void long_press(Control* c) {
        h.press(c->center());
        h.advance_ms(700);
        h.release(c->center());
        h.frames(2);
    }

    // From the title's offer to the duel screen, through every book lesson (steps 1-14).
    // With `scroll_lesson`, the row is spread wider than the view first (as on a narrow
    // screen), so the Frost book starts out of view and must be swiped in.
    // With `early_drop`, the Bloodlust book is dropped before its lesson can be closed.
    // With `third_book`, a third book is dragged up through the play button's tip.
    void book_lessons(bool scroll_lesson = false, bool early_drop = false,
                      bool third_book = false) {
        ASSERT_TRUE(press("ui/play_button"));
        answer(true);
        ASSERT_TRUE(reach("game_book_select"));
        ASSERT_NE(overlay(), nullptr);

        tap_anywhere(4);
        popup_at(6);
        EXPECT_TRUE(tour_shot(h, "60-tutorial-first-spotlight"));
        tap_spotlight(6);
        tap_anywhere(7);
        tap_spotlight(8);
        ASSERT_TRUE(until([] { return global().tooltip.get() != nullptr; }));
        EXPECT_NE(global().tooltip->shown_text().find("Tap the tip to go on."), std::string::npos)
            << "the description says how to go on";
        close_description();
        popup_at(9);
        EXPECT_TRUE(tour_shot(h, "64-tutorial-mana-cost"));
        expect_tip_off(screen()
                           ->get_node("ui/spell_button_list")
                           ->get_child(1)
                           ->get_child(1)
                           ->get_node_as<Control>("ui/cost/mp_icon"));
        tap_anywhere(9);
        tap_anywhere(10);
        // Step 11: the drag passes through; a book other than Bloodlust is refused.
        if (early_drop) {
            // Dropped before the lesson's 500 ms: the lesson stays until the next press, and
            // the sequence then goes on without waiting for a drop that has come already.
            ASSERT_TRUE(until([&] { return blocker_up() && overlay()->step == 11; }));
            drag(book_button(0)->center(), slot_centre(0));
            ASSERT_TRUE(books()->has_selected_book("bloodlust"));
            ASSERT_TRUE(blocker_up()) << "the early press did not close the lesson";
            h.advance_ms(200);
            h.click({640, 240});
            ASSERT_TRUE(until([&] { return overlay()->step == 13; }, 120));
        } else {
            popup_at(11);
            EXPECT_TRUE(overlay()->is_pass_through());
            drag(book_button(4)->center(), slot_centre(1));
            EXPECT_FALSE(books()->has_selected_book("regulation")) << "only Bloodlust goes now";
            h.advance_ms(400);  // it flies back
            if (scroll_lesson) {
                screen()
                    ->get_node_as<BoxContainer>("ui/books_scroll/books_hbox")
                    ->set_separation(220);
                h.frames(2);
            }
            drag(book_button(0)->center(), slot_centre(0));
            ASSERT_TRUE(books()->has_selected_book("bloodlust"));
        }
        if (scroll_lesson) {
            // Step 12: the Frost book is out of view; the row is swiped until it is.
            popup_at(12);
            ASSERT_GT(book_button(4)->global_rect().right(), 1280 - 40);
            const Rect row = screen()->get_node_as<Control>("ui/books_scroll")->global_rect();
            const Vec2 start{row.x + row.w - 100, row.y + row.h / 2};
            drag(start, {start.x - 700, start.y + 2});
            ASSERT_TRUE(until([&] { return overlay()->step == 13; }, 600));
            const Rect frost = book_button(4)->global_rect();
            EXPECT_GE(frost.x, 40);
            EXPECT_LE(frost.right(), 1280 - 40);
        }
        tap_spotlight(13);
        drag(book_button(4)->center(), slot_centre(1));
        ASSERT_TRUE(books()->has_selected_book("regulation"));
        popup_at(14);
        EXPECT_TRUE(tour_shot(h, "65-tutorial-play-button"));
        ASSERT_NO_FATAL_FAILURE(expect_label_named(14, "ui/play_button"));
        // The tip lets the presses through: the first drag of a third book lands it, and the
        // first press on Play starts the duel.
        if (third_book) {
            carry_book(h, book_button(1)->center(), slot_centre(2));
            h.advance_ms(400);
            EXPECT_TRUE(books()->has_selected_book("conjuration"))
                << "the first drag only closed the tip";
        }
        ASSERT_TRUE(press("ui/play_button"));
        ASSERT_TRUE(reach("game")) << "the first press on Play only closed the tip";
    }

    // The three guided turns (15-50) and the last tips (51-53).
    void guided_turns() {
        ASSERT_NO_FATAL_FAILURE(first_two_turns());
        ASSERT_NO_FATAL_FAILURE(third_turn_and_tips());
    }

    // The first two guided turns (15-42): the sequence then stands at the sticky's lesson.
    void first_two_turns() {
        tap_anywhere(18);
        tap_anywhere(19);
        tap_spotlight(21);
        tap_anywhere(22);
        tap_anywhere(23);
        tap_spotlight(24);
        tap_spotlight(25);
        tap_spotlight(26);
        popup_at(27);
        ASSERT_NO_FATAL_FAILURE(expect_label_named(27, "ui/end_turn_button"));
        tap_spotlight(27);
        popup_at(28);
        int finished = 0;
        ScopedConnection counting =
            game()->turn_animation_finished.connect(game(), [&finished] { ++finished; });
        h.advance_ms(4000);
        EXPECT_EQ(finished, 0) << "the playback waits while the turn is explained";
        counting.disconnect();  // the count is a local of this lesson
        h.click({640, 700});
        tap_anywhere(28);
        ASSERT_TRUE(until([&] { return overlay()->step == 30; }));
        tap_anywhere(30);
        tap_spotlight(31);
        // The long-press lesson: a short tap first, then a long press on another spell.
        popup_at(32);
        EXPECT_TRUE(overlay()->is_pass_through());
        const Rect iceberg = *overlay()->force_click_rect;
        h.click({iceberg.x + iceberg.w / 2, iceberg.y + iceberg.h / 2});
        ASSERT_TRUE(until([&] { return overlay()->big_window()->is_visible(); }, 60))
            << "a short tap shows the long-press hint";
        EXPECT_NE(big_text().find("Iceberg"), std::string::npos);
        EXPECT_TRUE(game()->queue().empty()) << "the tap queued nothing";
        h.advance_ms(520);
        h.click({640, 700});
        long_press(spell_in_panel(0));
        ASSERT_TRUE(until([&] { return overlay()->big_window()->is_visible(); }, 60))
            << "another spell's description brings the hint back";
        EXPECT_NE(panel()->current_book(), nullptr) << "with the Frost book open again";
        h.advance_ms(520);
        h.click({640, 700});
        h.frames(2);
        h.press(spell_in_panel(1)->center());
        h.advance_ms(700);
        EXPECT_TRUE(tour_shot(h, "61-tutorial-long-press"));
        h.release(spell_in_panel(1)->center());
        tap_anywhere(36);
        tap_spotlight(37);
        tap_spotlight(38);
        tap_spotlight(39);
        tap_spotlight(40);
        popup_at(41);
        ASSERT_NO_FATAL_FAILURE(expect_label_named(41, "ui/end_turn_button"));
        tap_spotlight(41);
        popup_at(42);
        EXPECT_TRUE(tour_shot(h, "62-tutorial-frost-shield-playback"));
        h.click({640, 700});
    }

    // The third turn (43-50) and the last tips (51-53).
    void third_turn_and_tips() {
        popup_at(43);
        EXPECT_TRUE(tour_shot(h, "66-tutorial-sticky"));
        tap_spotlight(43);
        close_description();
        tap_spotlight(44);
        tap_spotlight(45);
        tap_spotlight(46);
        tap_spotlight(47);
        tap_spotlight(48);
        popup_at(49);
        ASSERT_NO_FATAL_FAILURE(expect_label_named(49, "ui/end_turn_button"));
        tap_spotlight(49);
        tap_anywhere(50);
        tap_anywhere(51);
        tap_anywhere(52);
        tap_anywhere(53);
    }

    // Free turns: each queues up to three Razor Winds (or nothing), until the results.
    void free_play(bool attack) {
        for (int turn = 0; turn < 40 && screen_name() == "game"; ++turn) {
            if (!until([&] {
                    return screen_name() != "game" || game()->ui_state == Game::CHOOSING_SPELLS;
                }))
                break;
            if (screen_name() != "game") break;
            if (attack) {
                h.click(panel_book("bloodlust")->center());
                h.advance_ms(400);
                for (int i = 0; i < 3; ++i) {
                    h.click(spell_in_panel(0)->center());
                    h.frames(2);
                }
            }
            ASSERT_TRUE(press("ui/end_turn_button"));
            h.frames(2);
        }
        ASSERT_TRUE(reach("game_results"));
    }

    // Nothing the tutorial made is left in the tree: no overlay, no tooltip (shown or not).
    static int leftovers(const Node& node) {
        int found = 0;
        for (const auto& child : node.children()) {
            if (dynamic_cast<const TutorialOverlay*>(child.get()) ||
                dynamic_cast<const Tooltip*>(child.get()))
                ++found;
            found += leftovers(*child);
        }
        return found;
    }

    // Every screen's Back button takes a press at its centre through the hit test, and the
    // press goes back. The screens are reached as a player reaches them where that is cheap
    // (the title's buttons, the book selection), the others by a scene change with the
    // backend they need.
    void every_back_button_takes_the_press() {
        struct Visit {
            const char* from;  // a title button, or "" to change to `screen` directly
            const char* screen;
            const char* back_to;
            // Checked by the hit test only, not pressed: offline, the wait for an opponent
            // ends by itself at the next connection attempt, and its Back asks a question.
            bool hit_test_only = false;
        };
        const Visit visits[] = {
            {"ui/settings_button", "settings", "title"},
            {"ui/friends_button", "friends", "title"},
            {"ui/match_history_button", "match_history", "title"},
            {"ui/play_button", "game_mode_select", "title"},
            {"", "credits", "settings"},
            {"", "game_results", "title"},
            {"", "game_waiting", "title", true},
        };
        for (const Visit& v : visits) {
            SCOPED_TRACE(v.screen);
            ASSERT_TRUE(reach("title"));
            if (*v.from) {
                ASSERT_TRUE(press(v.from));
            } else {
                if (std::string(v.screen) == "game_waiting") {
                    // Offline, each failed attempt sends a held online backend's screens to
                    // the title: the wait is visited just after one, with 3 s to the next.
                    const size_t failed = h.log().count("Will retry");
                    ASSERT_TRUE(until([&] { return h.log().count("Will retry") > failed; }));
                    hold_online_backend();
                }
                if (std::string(v.screen) == "game_results") hold_ai_backend();
                global().scene_loader->goto_scene(v.screen);
            }
            ASSERT_TRUE(reach(v.screen));
            if (v.hit_test_only) {
                EXPECT_EQ(h.press_refusal(path_of(screen()->get_node("ui/back_button"))), "");
                global().remove_backend();
                global().scene_loader->goto_scene("title", true);
                continue;
            }
            h.advance_ms(600);  // the screen's appearing is over
            ASSERT_TRUE(press("ui/back_button")) << "the Back button's centre is covered";
            ASSERT_TRUE(reach(v.back_to));
            if (std::string(v.back_to) != "title") {
                ASSERT_TRUE(press("ui/back_button"));
                ASSERT_TRUE(reach("title"));
            }
        }
        // The duel's back arrow, on a duel against the AI reached through the book selection.
        ASSERT_TRUE(reach("title"));
        ASSERT_TRUE(press("ui/play_button"));
        ASSERT_TRUE(reach("game_mode_select"));
        ASSERT_TRUE(press("ui/button_ai"));
        ASSERT_TRUE(reach("game_book_select"));
        h.advance_ms(600);
        ASSERT_TRUE(press("ui/back_button")) << "the book selection's Back is covered";
        answer(true);
        ASSERT_TRUE(reach("title"));
        ASSERT_TRUE(press("ui/play_button"));
        ASSERT_TRUE(reach("game_mode_select"));
        ASSERT_TRUE(press("ui/button_ai"));
        ASSERT_TRUE(reach("game_book_select"));
        h.advance_ms(600);
        drag(book_button(0)->center(), slot_centre(0));
        ASSERT_TRUE(press("ui/play_button"));
        ASSERT_TRUE(reach("game"));
        h.advance_ms(600);
        ASSERT_TRUE(press("ui/back_button")) << "the duel's back arrow is covered";
        answer(true);
        ASSERT_TRUE(until([&] { return screen_name() != "game"; }));
    }

    static ConfirmPopup* find_confirm(Node& node) {
        for (const auto& child : node.children()) {
            if (auto* p = dynamic_cast<ConfirmPopup*>(child.get())) return p;
            if (ConfirmPopup* p = find_confirm(*child)) return p;
        }
        return nullptr;
    }

    RefusingPort refusing_;
    TempDir temp_;
    TestHarness h;
    std::unique_ptr<Services> services_;
};

TEST_F(TutorialFlow, AVictoryEndsWithTheCongratulation) {
    ASSERT_NO_FATAL_FAILURE(book_lessons(true));
    ASSERT_NO_FATAL_FAILURE(guided_turns());
    ASSERT_NO_FATAL_FAILURE(free_play(true));
    popup_at(55);
    EXPECT_EQ(dynamic_cast<GameResults*>(screen())->winner, 0);
    EXPECT_NE(big_text().find("Well done"), std::string::npos);
    EXPECT_TRUE(tour_shot(h, "63-tutorial-victory"));
    h.click({640, 700});
    h.frames(2);
    EXPECT_EQ(global().tutorial_overlay.get(), nullptr) << "the finished tutorial removed itself";
}

TEST_F(TutorialFlow, ADefeatInvitesToPlayAgain) {
    ASSERT_NO_FATAL_FAILURE(book_lessons(false, true));
    ASSERT_NO_FATAL_FAILURE(guided_turns());
    ASSERT_NO_FATAL_FAILURE(free_play(false));
    popup_at(55);
    EXPECT_NE(dynamic_cast<GameResults*>(screen())->winner, 0);
    EXPECT_NE(big_text().find("again"), std::string::npos);
    h.click({640, 700});
    h.frames(2);
    EXPECT_EQ(global().tutorial_overlay.get(), nullptr);
    EXPECT_EQ(global().tooltip_min_open_time, 0u);
}

// The lessons that felt stuck or said what the screen does not: the words name the buttons by
// their labels, the tips cover nothing they point at, a description the sequence opens says
// how to go on, a tap on the edge of the just-appeared shield takes, the play button's tip
// lets the first drag and press through, and a tip raised while a question is open lies
// under the question.
TEST_F(TutorialFlow, LessonsMatchTheScreenAndGoOnWithTheFirstPress) {
    ASSERT_NO_FATAL_FAILURE(book_lessons(false, false, true));
    ASSERT_NO_FATAL_FAILURE(first_two_turns());
    popup_at(43);
    Control* shield =
        screen()->get_node("ui/my_stickies/grid")->get_child(0)->get_node_as<Control>("texture");
    ASSERT_NE(shield, nullptr);
    const Rect whole = shield->global_rect();
    EXPECT_EQ(*overlay()->force_click_rect, whole) << "the forced rectangle is the whole shield";
    expect_tip_off(shield);
    h.click({whole.x + 5, whole.y + whole.h / 2});  // its left edge
    ASSERT_TRUE(until(
        [] {
            return global().tooltip.get() != nullptr &&
                   global().tooltip->shown_text().find("Tap the tip to go on.") !=
                       std::string::npos;
        },
        120))
        << "a tap on the shield's edge did not open its description";
    close_description();

    // Step 44's tip closed; a question is opened before the next tip comes up.
    tap_spotlight(44);
    escape();
    ASSERT_TRUE(until([&] { return overlay()->step == 45 && global().tooltip.get(); }, 600));
    h.advance_ms(600);
    ConfirmPopup* question = find_confirm(h.root());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(h.press_refusal(path_of(question->get_node("nine_patch_rect/no_button"))), "");
    const auto& top = h.root().children();
    size_t tip_at = 0, question_at = 0;
    for (size_t i = 0; i < top.size(); ++i) {
        if (top[i].get() == global().tooltip.get()) tip_at = i;
        if (top[i].get() == question) question_at = i;
    }
    EXPECT_LT(tip_at, question_at) << "the tip is drawn above the question's dimming";
    answer(false);
}

// At the sticky's lesson the shield is tapped twice, quickly, as a player does: the next
// lesson still shows, and once the tutorial is left nothing of it lies over any Back button.
TEST_F(TutorialFlow, TappingTheShieldTwiceLeavesNoInvisibleTipBehind) {
    ASSERT_NO_FATAL_FAILURE(book_lessons());
    ASSERT_NO_FATAL_FAILURE(first_two_turns());
    popup_at(43);
    const Rect shield = *overlay()->force_click_rect;
    const Vec2 centre{shield.x + shield.w / 2, shield.y + shield.h / 2};
    h.click(centre);
    h.frames(2);
    h.advance_ms(100);
    h.click(centre);
    ASSERT_TRUE(until([&] { return overlay()->step == 44 && blocker_up(); }, 120))
        << "the Bloodlust lesson never showed (at step " << overlay()->step << ")";
    h.advance_ms(600);
    Tooltip* lesson = global().tooltip.get();
    ASSERT_NE(lesson, nullptr) << "the lesson has no tip";
    EXPECT_NE(lesson->shown_text().find("attack"), std::string::npos) << lesson->shown_text();
    EXPECT_GT(lesson->background()->get_modulate().a, 0.9f) << "the lesson's tip is invisible";

    escape();
    answer(true);
    ASSERT_TRUE(reach("title"));
    h.advance_ms(2000);
    EXPECT_EQ(leftovers(h.root()), 0) << "a tutorial element stayed in the tree";
    ASSERT_NO_FATAL_FAILURE(every_back_button_takes_the_press());
}

// Leaving mid-way, however the tutorial was started: the title removes the overlay and its
// lessons never come back.
TEST_F(TutorialFlow, LeavingMidTutorialReachesTheTitleWithTheOverlayGone) {
    // Started from the title's offer, left from the duel by a forfeit.
    ASSERT_NO_FATAL_FAILURE(book_lessons());
    popup_at(18);
    WeakRef<Node> first(overlay());
    escape();
    answer(true);
    ASSERT_TRUE(reach("title"));
    EXPECT_EQ(global().tutorial_overlay.get(), nullptr);
    h.advance_ms(2000);
    EXPECT_EQ(first.get(), nullptr) << "released";

    // Started from the game mode screen (the offer is made once), left from the books.
    ASSERT_TRUE(press("ui/play_button"));
    ASSERT_TRUE(reach("game_mode_select"));
    ASSERT_TRUE(press("ui/button_tutorial"));
    ASSERT_TRUE(reach("game_book_select"));
    ASSERT_NE(overlay(), nullptr);
    WeakRef<Node> second(overlay());
    popup_at(4);
    escape();
    answer(true);
    ASSERT_TRUE(reach("title"));
    EXPECT_EQ(global().tutorial_overlay.get(), nullptr);
    EXPECT_EQ(global().tooltip_min_open_time, 0u);
    h.advance_ms(3000);
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_EQ(global().tooltip.get(), nullptr) << "no lesson resumed on the title";
}

}  // namespace
}  // namespace duel::test
