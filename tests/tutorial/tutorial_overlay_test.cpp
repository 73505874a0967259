// The tutorial overlay's mechanics on a plain screen: the 500 ms rule, forced rectangles in
// both modes, the spotlight's path, acquire_node and the poll timer, and removal ending the
// overlay's waits.
#include "tutorial/tutorial_overlay.h"
#include "components/tooltip.h"
#include "overlays/overlay_fixture.h"
#include "platform/button.h"
#include "platform/material.h"
#include "platform/timer.h"

#include <cmath>

namespace duel::test {
namespace {

// Runs the real overlay in a headless tree and checks what a player would see of it. Popups and
// lookups are started as coroutines that bump a counter or store a pointer once their wait ends,
// so an unchanged value means the wait is still pending. The fixture adds the overlay to the root
// and registers it globally; tests then alternate between moving the clock, running frames and
// pushing presses. Results appear only after a frame has run, so an expectation follows a frame,
// not just a clock change.
Task<> big_window(TutorialOverlay* o, std::string text, int* closed) {
    co_await o->show_big_window(std::move(text));
    ++*closed;
}

// The counter rises only when show_tooltip's wait ends, so it counts closings, not openings. It
// belongs to the test body, which must outlive any wait that can still resume.
Task<> tooltip(TutorialOverlay* o, Control* target, bool force, int* closed) {
    co_await o->show_tooltip(target, "Look here", force);
    ++*closed;
}

// The path is taken by value so that the coroutine's frame owns it while suspended; a reference to
// the caller's temporary would dangle. Until the wait ends, *found keeps its old value.
Task<> acquire(TutorialOverlay* o, std::string path, Node** found) {
    *found = co_await o->acquire_node(std::move(path));
}

class TutorialOverlayTest : public OverlayTest {
protected:
    // The raw pointer is taken before the move, because add_child receives the ownership. The
    // global reference is weak, so it does not keep the overlay alive once the tree lets go.
    TutorialOverlayTest() {
        std::unique_ptr<TutorialOverlay> made = TutorialOverlay::create();
        overlay_ = made.get();
        h_.root().add_child(std::move(made));
        global_.tutorial_overlay = WeakRef<Node>(overlay_);
        h_.frame();
    }
    // A button on the screen counting its presses.
    Button* button(Rect r, const std::string& name, int* presses) {
        // The button is a child of the screen, not of the overlay, so presses have to get past the
        // overlay to be counted. It counts on button_down: a press is enough, without the release.
        auto* b = screen_->emplace_child<Button>(name);
        b->set_position({r.x, r.y});
        b->set_size({r.w, r.h});
        b->button_down.connect(b, [presses] { ++*presses; });
        return b;
    }
    // A press and release at the point, at exactly `at_ms` on the clock.
    void press_at(Vec2 p, uint64_t at_ms) {
        // The time is absolute, so a test can hit a boundary such as 499 or 500 exactly. Press and
        // release get a frame each and are handled separately.
        h_.clock().set(at_ms);
        h_.app().push_event(AppEvent::press(p));
        h_.frame();
        h_.app().push_event(AppEvent::release(p));
        h_.frame();
    }
    // The element's path from the root, for presses by path.
    std::string path_of(const Node* n) { return h_.root().path_to(n); }
    // Both values are read from the material, so they are what the shader is given. The size is a
    // half-extent: a target 100 wide gives 50.
    Vec2 spot_pos() { return overlay_->spotlight()->get_vec2("position"); }
    Vec2 spot_size() { return overlay_->spotlight()->get_vec2("size"); }

    // Not owned: the tree holds the overlay. After a removal test has released it, this pointer
    // must not be used.
    TutorialOverlay* overlay_ = nullptr;
};

// The poll timer runs even while nobody waits, since its ticks are what later complete a pending
// acquire_node.
TEST_F(TutorialOverlayTest, StartsHiddenWithTheSpotlightMaterialAndARunningPollTimer) {
    ASSERT_NE(overlay_->mouse_blocker(), nullptr);
    EXPECT_FALSE(overlay_->mouse_blocker()->is_visible());
    EXPECT_FALSE(overlay_->big_window()->is_visible());
    ASSERT_NE(overlay_->spotlight(), nullptr);
    EXPECT_EQ(overlay_->spotlight()->kind(), Material::Kind::Spotlight);
    EXPECT_FALSE(overlay_->tree_poll_timer()->is_stopped());
    EXPECT_FALSE(overlay_->is_pass_through());
    EXPECT_EQ(overlay_->try_get_node(""), screen_) << "the screen is the holder's first child";
}

TEST_F(TutorialOverlayTest, APressWithin499MsKeepsTheBigWindowAndOneAt500ClosesIt) {
    int presses = 0, closed = 0;
    Button* below = button({100, 100, 200, 100}, "below", &presses);
    // Read before the popup starts, so the 499 and 500 below are measured from the moment it
    // opens.
    const uint64_t opened = h_.clock().now_ms();
    overlay_->start(big_window(overlay_, "[b]Welcome[/b]", &closed));
    EXPECT_TRUE(overlay_->big_window()->is_visible());
    EXPECT_TRUE(overlay_->mouse_blocker()->is_visible());
    EXPECT_FLOAT_EQ(overlay_->spotlight()->get_float("radius"), 0.0f) << "no hole in the dim";

    // The point lies inside the button, which covers x 100 to 300 and y 100 to 200. Without the
    // blocker both presses would be counted, so the zero below proves the blocking.
    press_at({200, 150}, opened + 499);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(overlay_->big_window()->is_visible());
    press_at({200, 150}, opened + 500);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(overlay_->big_window()->is_visible());
    EXPECT_FALSE(overlay_->mouse_blocker()->is_visible());
    EXPECT_EQ(presses, 0) << "in blocking mode the elements below never see the presses";

    h_.click(path_of(below));  // between popups the screen is used normally
    EXPECT_EQ(presses, 1);
}

TEST_F(TutorialOverlayTest, AForcedRectangleTakesOnlyPressesInsideIt) {
    for (bool pass_through : {false, true}) {
        SCOPED_TRACE(pass_through ? "pass-through" : "blocking");
        int aimed = 0, other = 0, closed = 0;
        // The first round's buttons stay on the screen for the second, so each mode needs names of
        // its own.
        Button* target = button({500, 300, 160, 100}, pass_through ? "aim_p" : "aim_b", &aimed);
        button({100, 500, 160, 100}, pass_through ? "other_p" : "other_b", &other);
        overlay_->set_pass_through(pass_through);
        overlay_->start(tooltip(overlay_, target, true, &closed));
        // Waits beyond the 500 ms limit, so the presses below are refused for their place and not
        // for coming too early.
        h_.advance_ms(600);
        ASSERT_TRUE(overlay_->force_click_rect);
        // The point is the centre of the other button: 100 + 80 across and 500 + 50 down. Three
        // tries show that repeating a press outside does not wear the rule down.
        for (int i = 0; i < 3; ++i) press_at({180, 550}, h_.clock().now_ms() + 100);
        EXPECT_EQ(closed, 0) << "a press outside never closes";
        EXPECT_EQ(other, 0) << "nor reaches an element";
        press_at({580, 350}, h_.clock().now_ms() + 100);
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(overlay_->force_click_rect);
        EXPECT_EQ(aimed, pass_through ? 1 : 0) << "only a passing press reaches the target";
        h_.advance_ms(400);
    }
}

// A target still growing when its lesson begins (a sticky's appearing) is aimed at once it
// rests: the forced rectangle and the spotlight are its whole size, not the first frame's.
TEST_F(TutorialOverlayTest, AGrowingTargetIsAimedAtOnceItRests) {
    int aimed = 0, closed = 0;
    Button* target = button({500, 300, 100, 100}, "growing", &aimed);
    // With the pivot in the middle, scale 0.3 leaves the button covering only x 535 to 565. A
    // rectangle taken from that first frame would miss the press at x 505 at the end of the test.
    target->set_pivot_offset({50, 50});
    target->set_scale({0.3f, 0.3f});
    overlay_->start(tooltip(overlay_, target, true, &closed));
    // A frame runs before each change, so the overlay gets to see the unfinished sizes and has a
    // chance to aim too soon.
    for (float scale : {0.5f, 0.8f, 1.0f}) {
        h_.frame();
        target->set_scale({scale, scale});
    }
    h_.advance_ms(600);
    ASSERT_TRUE(overlay_->force_click_rect);
    EXPECT_EQ(*overlay_->force_click_rect, (Rect{500, 300, 100, 100}));
    EXPECT_FLOAT_EQ(spot_size().x, 50) << "the spotlight's half-extent is the rested one";
    press_at({505, 350}, h_.clock().now_ms() + 100);  // its left edge
    EXPECT_EQ(closed, 1) << "a press on the edge of the rested target closes the lesson";
}

TEST_F(TutorialOverlayTest, TheLessonTooltipLetsPressesThroughToTheBlocker) {
    int aimed = 0, closed = 0;
    Button* target = button({500, 300, 160, 100}, "aim", &aimed);
    overlay_->start(tooltip(overlay_, target, false, &closed));
    h_.advance_ms(600);
    Tooltip* t = global_.tooltip.get();
    ASSERT_NE(t, nullptr);
    // With its background ignoring the mouse, the tooltip cannot swallow the press, which falls
    // through to the blocker behind it.
    EXPECT_EQ(t->background()->get_mouse_filter(), MouseFilter::IGNORE);
    const Rect panel = t->background()->global_rect();
    press_at({panel.x + panel.w / 2, panel.y + panel.h / 2}, h_.clock().now_ms());
    EXPECT_EQ(closed, 1) << "a press on the tooltip closes the lesson, as one beside it does";
    EXPECT_EQ(global_.tooltip.get(), nullptr);
}

TEST_F(TutorialOverlayTest, TheSpotlightClosesInFromTheWholeViewThenMovesFromTarget) {
    const uint64_t t0 = h_.clock().now_ms();
    // No earlier target exists, so the move starts from the view's centre with half its size as
    // extents: 640 and 360 in a view of 1280 by 720.
    overlay_->tween_spotlight_to({300, 200}, {50, 40});
    h_.clock().set(t0);
    h_.frame();
    EXPECT_FLOAT_EQ(spot_pos().x, 640);
    EXPECT_FLOAT_EQ(spot_size().y, 360);
    EXPECT_FLOAT_EQ(overlay_->spotlight()->get_float("radius"), 10.0f);
    // Half the time: completion 0.5^0.3, most of the way already.
    h_.clock().set(t0 + 175);
    h_.frame();
    // Completion is the elapsed share raised to 0.3. Here 175 of 350 ms gives about 0.81, so x has
    // come from 640 to about 364 on its way to 300.
    const float c = float(std::pow(0.5, 0.3));
    EXPECT_NEAR(spot_pos().x, 300 * c + 640 * (1 - c), 0.01);
    EXPECT_NEAR(spot_size().x, 50 * c + 640 * (1 - c), 0.01);
    EXPECT_GT(c, 0.8f);
    h_.clock().set(t0 + 350);
    h_.frame();
    EXPECT_FLOAT_EQ(spot_pos().x, 300);
    EXPECT_FLOAT_EQ(spot_size().y, 40);
    EXPECT_FALSE(overlay_->is_processing()) << "the per-frame update stops with the move";
    EXPECT_FALSE(overlay_->tween_end_time);

    const uint64_t t1 = t0 + 1000;
    h_.clock().set(t1);
    overlay_->tween_spotlight_to({900, 500}, {100, 100});
    h_.frame();
    EXPECT_FLOAT_EQ(spot_pos().x, 300) << "the next move starts from the last target";
    EXPECT_EQ(*overlay_->tween_end_time - *overlay_->tween_start_time, 350u);
    // One millisecond before the end x is about 899.5, so the move must neither finish early nor
    // snap to its target.
    h_.clock().set(t1 + 349);
    h_.frame();
    EXPECT_LT(spot_pos().x, 900);
    h_.clock().set(t1 + 350);
    h_.frame();
    EXPECT_FLOAT_EQ(spot_pos().y, 500);
}

TEST_F(TutorialOverlayTest, AcquireNodeCompletesOnTheFirstPollTickAfterTheElementExists) {
    Node* found = nullptr;
    overlay_->start(acquire(overlay_, "later/inner", &found));
    h_.advance_ms(500);
    EXPECT_EQ(found, nullptr);
    ASSERT_TRUE(overlay_->desire_path);
    // The element comes right after a tick: nothing before the next one.
    Timer* poll = overlay_->tree_poll_timer();
    int ticks = 0;
    poll->timeout.connect(overlay_, [&ticks] { ++ticks; });
    while (ticks == 0) h_.frames(1);
    auto* later = screen_->emplace_child<Control>("later");
    Control* inner = later->emplace_child<Control>("inner");
    const int seen = ticks;
    // The check comes before each frame, so a lookup that completed between ticks would fail here.
    // The loop ends with the frame of the next tick, in which the element must be found.
    while (ticks == seen) {
        EXPECT_EQ(found, nullptr);
        h_.frames(1);
    }
    EXPECT_EQ(found, inner);
    EXPECT_FALSE(overlay_->desire_path) << "cleared once found";

    // An element already there completes after one frame, without the timer.
    found = nullptr;
    overlay_->start(acquire(overlay_, "later", &found));
    h_.frame();
    EXPECT_EQ(found, later);
}

TEST_F(TutorialOverlayTest, PassThroughPressesWithoutAPopupGoOnAndReportAClose) {
    int presses = 0, reported = 0;
    Button* b = button({100, 100, 200, 100}, "b", &presses);
    // The signal is emitted although no popup was open, so a listener cannot take it as proof that
    // one was closed.
    overlay_->popup_closed.connect(overlay_, [&reported] { ++reported; });
    overlay_->set_pass_through(true);
    h_.advance_ms(600);
    h_.click(path_of(b));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(reported, 1) << "close_blocker runs for nobody once 500 ms have passed";
}

TEST_F(TutorialOverlayTest, RemovalEndsThePendingWaitsForGood) {
    int closed = 0;
    Node* found = nullptr;
    overlay_->start(big_window(overlay_, "Bye", &closed));
    // A weak reference tells whether the overlay was destroyed without keeping it alive itself.
    WeakRef<Node> gone(overlay_);
    // Set to a value other than zero so that the reset by the removal can be seen.
    global_.tooltip_min_open_time = 500;
    global_.remove_tutorial_overlay();
    EXPECT_EQ(global_.tutorial_overlay.get(), nullptr);
    EXPECT_EQ(global_.tooltip_min_open_time, 0u);
    h_.advance_ms(700);
    // By now 700 ms have passed, so this press would have closed the window had the overlay still
    // been there.
    h_.click({640, 360});
    h_.advance_ms(700);
    EXPECT_EQ(gone.get(), nullptr) << "released";
    EXPECT_EQ(closed, 0) << "the wait never resumes";
    EXPECT_EQ(found, nullptr);
}

}  // namespace
}  // namespace duel::test
