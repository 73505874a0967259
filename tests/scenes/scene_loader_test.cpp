// The scene loader: the transition's layout, the direction of travel, a change from start to
// end, overlapping requests, failed loads, the launch screen and the load budget.
#include "scene_fixture.h"

#include "components/notification.h"
#include "components/transition_bg.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/texture_rect.h"

#include <gtest/gtest.h>

namespace duel::test {
namespace {

// Both cases use a square image, so the result is square too. In both, pos_0 puts the left edge 40
// past the right of the view, pos_2 puts the right edge 120 short of its left, and pos_1 lies
// midway: (240 - 500) / 2 and (440 - 700) / 2 are both -130.
TEST(TransitionLayout, WorkedViewsWithASquareImage) {
    struct Case {
        Vec2 view;
        Vec2 size, pos_0, pos_1, pos_2;
    };
    // At pos_1 the image must cover the whole view. In the first case 380 from -130 reaches x 250
    // in a view 200 wide, and 380 from -40 reaches y 340 in a view 300 high. In the second, 580
    // from -130 reaches x 450 of 400.
    const Case cases[] = {
        {{200, 300}, {380, 380}, {240, -40}, {-130, -40}, {-500, -40}},     // height rule
        {{400, 200}, {580, 580}, {440, -190}, {-130, -190}, {-700, -190}},  // width rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.x);
        const auto p = TransitionBg::place(c.view, {64, 64});
        EXPECT_EQ(p.size, c.size);
        EXPECT_EQ(p.pos_0, c.pos_0);
        EXPECT_EQ(p.pos_1, c.pos_1);
        EXPECT_EQ(p.pos_2, c.pos_2);
    }
    // A texture without size lays out as a square rather than dividing by zero.
    EXPECT_EQ(TransitionBg::place({200, 300}, {0, 0}).size, Vec2(380, 380));
}

// The root gets its size before the change begins, so the first layout already works with 400 by
// 200. The expected values come from place() with the loaded texture's own size, which keeps the
// test valid for artwork of other proportions.
TEST(TransitionLayout, OnResizeRewritesTheKeysForTheViewAndKeepsTheAspect) {
    SceneFixture f;
    f.h.root().set_size({400, 200});
    f.loader->goto_scene("beta");
    TransitionBg* t = f.loader->transition;
    ASSERT_TRUE(t->is_inside_tree());
    const auto& tex = t->texture_rect()->get_texture();
    ASSERT_TRUE(tex);
    const auto expect =
        TransitionBg::place({400, 200}, {float(tex->width()), float(tex->height())});
    EXPECT_EQ(t->texture_rect()->get_size(), expect.size);
    EXPECT_FLOAT_EQ(expect.size.x / expect.size.y, float(tex->width()) / float(tex->height()));
    // The pivot is the middle of the image, so it has to follow the size whenever the layout
    // changes.
    EXPECT_EQ(t->texture_rect()->get_pivot_offset(), Vec2(expect.size.x / 2, expect.size.y / 2));
    Animation* in = t->animation_player()->animation("slide_in");
    Animation* out = t->animation_player()->animation("slide_out");
    // Track 0 carries the position. slide_in has to end at the very point where slide_out starts,
    // pos_1, or the image would jump between the two halves.
    EXPECT_EQ(in->sample(0, 0), Value(expect.pos_0));
    EXPECT_EQ(in->sample(0, in->length()), Value(expect.pos_1));
    EXPECT_EQ(out->sample(0, 0), Value(expect.pos_1));
    EXPECT_EQ(out->sample(0, out->length()), Value(expect.pos_2));

    // The window changes size: the keys follow at once.
    f.h.root().set_size({200, 300});
    // The event comes on top of the new root size, and the single frame after it delivers it. 600
    // by 900 has the same 2 to 3 shape as the 200 by 300 view.
    f.h.app().push_event(AppEvent::resized(600, 900));
    f.h.frames(1);
    const auto tall = TransitionBg::place({200, 300}, {float(tex->width()), float(tex->height())});
    // The Animation pointers were taken before the resize, so this passes only if the keys are
    // rewritten in the same objects.
    EXPECT_EQ(in->sample(0, 0), Value(tall.pos_0));
    EXPECT_EQ(out->sample(0, out->length()), Value(tall.pos_2));
    EXPECT_EQ(t->texture_rect()->get_size(), tall.size);
}

// Where the image is at the start and at the end of each half, both ways.
TEST(SceneChange, TheImageTravelsRightToLeftForwardAndLeftToRightBackwards) {
    struct Case {
        bool backwards;
        int opening_start, closing_end;  // 0, 1, 2: pos_0, pos_1, pos_2
    };
    // Forward visits pos_0, pos_1, pos_2 and backwards visits them in reverse, so both directions
    // share pos_1 as the place of the swap.
    const Case cases[] = {{false, 0, 2}, {true, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backwards);
        SceneFixture f;
        f.loader->goto_scene("beta", c.backwards);
        const auto& tex = f.loader->transition->texture_rect()->get_texture();
        const auto p = TransitionBg::place({VIEW_WIDTH, VIEW_HEIGHT},
                                           {float(tex->width()), float(tex->height())});
        const float xs[] = {p.pos_0.x, p.pos_1.x, p.pos_2.x};
        // No frame has run since goto_scene, so the image must be at its starting place as soon as
        // the call returns.
        EXPECT_FLOAT_EQ(f.image_x(), xs[c.opening_start]);
        EXPECT_EQ(f.current_name(), "alpha");
        // Half-way in: covering more of the view from the side it entered.
        f.h.frames(12);
        const float mid = f.image_x();
        // Going forward the left edge comes down from pos_0 and is still right of pos_1; going
        // backwards it comes up from pos_2 and is still left of it.
        EXPECT_TRUE(c.backwards ? mid < p.pos_1.x : mid > p.pos_1.x) << mid;
        EXPECT_EQ(f.current_name(), "alpha") << "the swap waits for the image to cover";
        float last = mid;
        // The frame limits here and in the closing loop make a change that hangs fail on the
        // checks below instead of looping for ever.
        while (f.current_name() != "beta" && f.h.app().frame_count() < 200) {
            f.h.frames(1);
            last = f.image_x();
        }
        EXPECT_FLOAT_EQ(last, p.pos_1.x) << "swapped while covering the view";
        // Closing: leaves towards the other side.
        float prev = f.image_x();
        while (f.loader->is_changing() && f.h.app().frame_count() < 400) {
            f.h.frames(1);
            // The frame that ends the change is not compared with the one before; where the image
            // stopped is checked after the loop. Equal positions count as progress, so a frame
            // without movement is accepted.
            if (f.loader->is_changing()) {
                EXPECT_TRUE(c.backwards ? f.image_x() >= prev : f.image_x() <= prev);
                prev = f.image_x();
            }
        }
        EXPECT_FLOAT_EQ(f.image_x(), xs[c.closing_end]) << "where the image left the tree";
        EXPECT_FALSE(f.transition_shown());
        EXPECT_EQ(f.loader->playing_backwards, c.backwards);
    }
}

// Follows one forward change through three states: the image just shown, the moment of the swap
// seen from inside scene_changed, and the idle loader afterwards.
TEST(SceneChange, SwapsTheScreensUnderTheImageAndPlaysTheSoundOnce) {
    SceneFixture f;
    Node* alpha = f.current();
    ASSERT_NE(alpha, nullptr);
    // A weak reference lets the test see that the old screen has gone without keeping it alive or
    // touching a dangling pointer.
    WeakRef<Node> old(alpha);
    // Sounds recorded during launch are dropped, so the count below belongs to this change alone.
    f.audio->clear_records();
    f.loader->goto_scene("beta");
    ASSERT_TRUE(f.transition_shown());
    EXPECT_EQ(f.loader->transition->parent(), &f.h.root());
    // Later children are drawn over earlier ones, so being the root's last child puts the image on
    // top.
    EXPECT_EQ(f.h.root().get_child(f.h.root().child_count() - 1), f.loader->transition)
        << "drawn above every element there is";
    ASSERT_EQ(f.audio->records().size(), 1u);
    EXPECT_EQ(f.audio->records()[0].path, "sound/screen_transition.wav");

    Node* swapped_in = nullptr;
    f.loader->scene_changed.connect(f.loader, [&](Node* n) {
        swapped_in = n;
        // Until the end of the swap frame the holder has the old screen, then the new one.
        EXPECT_EQ(f.loader->scene_holder->child_count(), 2u);
        EXPECT_EQ(f.loader->scene_holder->get_child(0), old.get());
        EXPECT_TRUE(old->is_queued_for_deletion());
    });
    f.settle();
    // Without this check a signal that never fired would also skip the expectations inside the
    // handler, and the test would say nothing about the swap.
    ASSERT_NE(swapped_in, nullptr);
    EXPECT_EQ(f.current(), swapped_in);
    EXPECT_EQ(f.current_name(), "beta");
    EXPECT_FALSE(old) << "the old screen is released";
    EXPECT_EQ(f.loader->scene_holder->child_count(), 1u);
    EXPECT_EQ(f.loader->get_child(0), f.loader->scene_holder);
    EXPECT_EQ(ProbeScreen::starts["beta"], 1);
    EXPECT_FALSE(f.transition_shown());
    // The load in progress is held in the service's own loader member, which is null again once
    // the load is finished with.
    EXPECT_EQ(f.loader->loader, nullptr);
    EXPECT_FALSE(f.loader->is_processing()) << "polling is off when idle";
}

// An empty name launches the tree without a screen, so the test can add one by hand and watch the
// two steps apart: starting on entering the tree, then moving under the holder.
TEST(SceneChange, TheMainScreenStartsOnceAndMovesIntoTheHolder) {
    SceneFixture f("");
    auto main_screen = Layouts::instantiate("scenes/title");
    // The root takes ownership here; the raw pointer stays usable because the node remains in the
    // tree and is only given another parent.
    Node* raw = f.h.root().add_child(std::move(main_screen));
    EXPECT_EQ(ProbeScreen::starts["title"], 1) << "started as it is shown";
    // The service took it at the end of its own start-up frame; this one came later, so the
    // test hands it over the way the start-up frame does.
    f.loader->possess_initial_scene();
    // The same node must be found under the holder, moved and not copied, so the pointer taken
    // earlier is compared.
    EXPECT_EQ(raw->parent(), f.loader->scene_holder);
    EXPECT_EQ(f.current(), raw);
    // A few frames give a second start, should the move cause one, time to show up in the count.
    f.h.frames(3);
    EXPECT_EQ(ProbeScreen::starts["title"], 1) << "moving it does not start it again";

    SceneFixture g;  // the ordinary launch: the last top-level control is taken
    EXPECT_EQ(g.current_name(), "alpha");
    EXPECT_EQ(g.current()->parent(), g.loader->scene_holder);
    EXPECT_EQ(ProbeScreen::starts["alpha"], 1);
}

// Overlapping requests: the screen asked for last is shown and nothing is left waiting.
TEST(SceneChange, ARequestDuringAnyHalfEndsOnTheScreenAskedForLast) {
    struct Case {
        const char* when;
        int frames_before;  // after the first request
        bool slow_load;     // one load step per frame, so the load outlasts the opening
    };
    // The frame counts rest on the length of the opening half: after 5 frames it is still running,
    // and after 30 beta has been swapped in and the image is leaving. With the slow load, 40
    // frames pass the opening while the screen is still being read.
    const Case cases[] = {
        {"opening half", 5, false},
        {"loading after the opening", 40, true},
        {"closing half", 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        SceneFixture f;
        // Each read of this clock is 20 ms later: one load step per frame.
        struct SteppingClock : Clock {
            // Reading the clock is what moves it, and now_ms is const, so the counter has to be
            // mutable.
            mutable uint64_t t = 0;
            uint64_t now_ms() const override { return t += 20; }
        } slow;
        if (c.slow_load) {
            std::string slow_screen =
                R"({"type": "Control", "name": "slow", "controller": "probe_back", "children": [)";
            // Sixty parts in files of their own, taken one step a frame, cannot be finished in the
            // 40 frames this case waits.
            for (int i = 0; i < 60; ++i) {
                f.write("components/part" + std::to_string(i) + ".json",
                        R"({"type": "Control", "name": "part"})");
                // The comma goes before each entry but the first. For i = 1 the text added is a
                // comma and an object with instance "components/part1" and name "p1".
                slow_screen += std::string(i ? "," : "") + R"({"instance": "components/part)" +
                               std::to_string(i) + R"(", "name": "p)" + std::to_string(i) + "\"}";
            }
            f.write("scenes/slow.json", slow_screen + "]}");
            f.loader->set_load_clock(&slow);
        }
        f.loader->goto_scene(c.slow_load ? "slow" : "beta");
        f.h.frames(c.frames_before);
        if (c.slow_load) {
            // No animation playing while a load is still held means that the change is waiting for
            // the screen, with the image covering the view.
            EXPECT_FALSE(f.loader->transition->animation_player()->is_playing());
            EXPECT_NE(f.loader->loader, nullptr) << "still loading after the opening half";
        }
        if (std::string(c.when) == "closing half") {
            EXPECT_EQ(f.current_name(), "beta");
            EXPECT_TRUE(f.loader->transition->animation_player()->is_playing());
        }
        // The second request also goes the other way, so the loader has to cope with a new
        // direction as well as a new target.
        f.loader->goto_scene("gamma", true);
        f.settle();
        EXPECT_EQ(f.current_name(), "gamma");
        EXPECT_FALSE(f.loader->is_changing());
        EXPECT_FALSE(f.transition_shown());
        // A screen left over from the overtaken request would show up here as a second child.
        EXPECT_EQ(f.loader->scene_holder->child_count(), 1u);
        EXPECT_EQ(f.loader->running_task_count(), 0u) << "no sequence is left waiting";
        EXPECT_FALSE(f.h.log().contains("FAILURE"));
        // And the next change works as ever.
        f.loader->goto_scene("alpha");
        f.settle();
        EXPECT_EQ(f.current_name(), "alpha");
    }
}

TEST(SceneChange, AFailedLoadLeavesTheOldScreenUsable) {
    struct Case {
        const char* screen;
        const char* line;
    };
    // One screen is in the tree but cannot be loaded, the other is not there at all. They are
    // reported with different log lines, yet must leave the player in the same state.
    const Case cases[] = {
        {"broken", "FAILURE: Could not load new scene"},
        {"nowhere", "goto_scene: no screen \"nowhere\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        SceneFixture f;
        Node* alpha = f.current();
        f.loader->goto_scene(c.screen);
        f.settle();
        EXPECT_TRUE(f.h.log().contains(c.line));
        // Comparing pointers shows that the old screen was kept, not loaded again under the same
        // name.
        EXPECT_EQ(f.current(), alpha);
        auto* banner = dynamic_cast<Notification*>(f.loader->notification);
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->text, std::optional<std::string>("Could not open that screen."))
            << "the player is told";
        EXPECT_FALSE(f.transition_shown()) << "the image slid away again";
        auto* button = dynamic_cast<Button*>(alpha->get_node("button"));
        ASSERT_NE(button, nullptr);
        int pressed = 0;
        button->pressed.connect(f.loader, [&] { ++pressed; });
        // The click goes through the full node path, so it also needs alpha to be still in the
        // holder with nothing lying over its button.
        EXPECT_TRUE(f.h.click("scene_loader/scene_holder/alpha/button"));
        EXPECT_EQ(pressed, 1) << "the old screen takes presses";
        // A failure must not leave the loader stuck as if still changing, so an ordinary change
        // has to work straight after it.
        f.loader->goto_scene("beta");
        f.settle();
        EXPECT_EQ(f.current_name(), "beta");
    }
}

// The banner is one node that moves from screen to screen. It must leave the old screen before
// that is released, or the text on show and the queue would go with it.
TEST(SceneChange, TheBannerIsCarriedIntoEveryScreenWithWhatShowsAndWhatWaits) {
    SceneFixture f;
    auto* banner = dynamic_cast<Notification*>(f.loader->notification);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->parent(), f.current());
    EXPECT_EQ(f.current()->get_child(f.current()->child_count() - 1), banner) << "its last child";
    // One notification shows at a time: of these three the first is on display and the other two
    // wait in future_notifications.
    global().summon_notification("first");
    global().summon_notification("second");
    global().summon_notification("third");
    f.h.frames(3);
    ASSERT_TRUE(banner->showing_notification);
    // Two changes in a row show that the banner can be handed on again from a screen it was itself
    // carried to.
    for (const char* next : {"beta", "gamma"}) {
        SCOPED_TRACE(next);
        f.loader->goto_scene(next);
        f.settle();
        EXPECT_EQ(f.loader->notification, banner) << "the same banner, never released";
        EXPECT_EQ(banner->parent(), f.current());
        EXPECT_EQ(f.current()->get_child(f.current()->child_count() - 1), banner);
    }
    EXPECT_TRUE(banner->showing_notification);
    EXPECT_EQ(banner->text, std::optional<std::string>("first"));
    ASSERT_EQ(banner->future_notifications.size(), 2u);
    EXPECT_EQ(banner->future_notifications[0].text, "second");
    // It goes on with its queue on the new screen.
    f.h.advance_seconds(12);
    EXPECT_NE(banner->text, std::optional<std::string>("first"));
}

TEST(SceneChange, ATooltipYoungerThanItsMinimumOpenTimeStaysAcrossAChange) {
    struct Case {
        uint64_t min_open_ms;
        bool stays;
    };
    // A change is over well within 5000 ms, so that tooltip is still too young to be closed; with
    // a minimum of 0 it may be closed at once.
    for (const Case c : {Case{5000, true}, Case{0, false}}) {
        SCOPED_TRACE(c.min_open_ms);
        SceneFixture f;
        global().tooltip_min_open_time = c.min_open_ms;
        auto* button = dynamic_cast<Control*>(f.current()->get_node("button"));
        Task<> summon = global().summon_tooltip(button, "hello");
        f.h.frames(5);
        // The tooltip must be open before the change begins, or the case that expects none
        // afterwards would pass for nothing.
        ASSERT_TRUE(global().tooltip);
        f.loader->goto_scene("beta");
        f.settle();
        EXPECT_EQ(bool(global().tooltip), c.stays);
        global().tooltip_min_open_time = 0;
    }
}

// A screen that changes on as it starts (a redirect) is followed, not lost.
class RedirectScreen : public Screen {
    DUEL_NODE_CLONE(RedirectScreen)
public:
    RedirectScreen() : Screen("redirect") {}

protected:
    // This runs while the change that brought the screen in has not ended, so the request overlaps
    // a running change whose swap is already done.
    void on_ready() override { global().scene_loader->goto_scene("gamma"); }
};

TEST(SceneChange, AChangeAskedForByTheNewScreenAsItStartsFollowsThisOne) {
    // The layout names its controller by this string, so the registration has to come before the
    // screen is loaded.
    register_controller<RedirectScreen>("redirect");
    SceneFixture f;
    f.write("scenes/redirect.json",
            R"({"type": "Control", "name": "redirect", "controller": "redirect"})");
    std::vector<std::string> shown;
    f.loader->scene_changed.connect(f.loader, [&](Node* n) { shown.push_back(n->name()); });
    f.loader->goto_scene("redirect");
    f.settle();
    // settle stops at the first moment without a change, so a second call covers a redirect that
    // begins after the first change has ended.
    f.settle();
    // Both screens must be reported, in this order: the redirect is really shown before it is
    // left, and gamma arrives once.
    EXPECT_EQ(shown, (std::vector<std::string>{"redirect", "gamma"}));
    EXPECT_EQ(f.current_name(), "gamma");
    EXPECT_FALSE(f.transition_shown());
}

TEST(SceneChange, TheImageTakesThePressesOfWhatItCovers) {
    SceneFixture f;
    auto* button = dynamic_cast<Button*>(f.current()->get_node("button"));
    int pressed = 0;
    button->pressed.connect(f.loader, [&] { ++pressed; });
    // The button's place is read before the change, so the press lands on the same point once the
    // image lies over it.
    const Vec2 at = button->center();
    f.loader->goto_scene("beta");
    f.h.frames(20);  // most of the opening half: the image is over the button, alpha still there
    ASSERT_TRUE(f.transition_shown());
    ASSERT_EQ(f.current_name(), "alpha");
    // The hit test has to name the image itself: a press that merely missed the button would also
    // leave the count at zero.
    EXPECT_EQ(f.h.app().hit_test(at), f.loader->transition->texture_rect());
    f.h.click(at);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(f.current_name(), "alpha") << "still before the swap";
}

TEST(SceneChange, ScreenNamesOutsideLettersDigitsAndUnderscoreAreRefused) {
    SceneFixture f;
    // The names cover a climb out of the folder, a dot, no characters, a slash, a trailing space
    // and a letter beyond ASCII, given as its two UTF-8 bytes.
    for (const char* name : {"../scenes/beta", "beta.json", "", "a/b", "beta ", "b\xc3\xa9ta"}) {
        SCOPED_TRACE(name);
        // Clearing the log each round ties the refusal found below to this name and not to the one
        // before.
        f.h.log().clear();
        f.loader->goto_scene(name);
        EXPECT_TRUE(f.h.log().contains("goto_scene: refused the screen name"));
        // A refused name stops before any change begins, so there is no image to slide away.
        EXPECT_FALSE(f.loader->is_changing());
    }
    EXPECT_TRUE(SceneLoader::is_valid_scene_name("game_book_select2"));
}

TEST(SceneChange, LoadingRunsAtLeastOneStepAFrameWithinItsBudget) {
    SceneFixture f;
    struct SteppingClock : Clock {
        mutable uint64_t t = 0;
        // The step can be changed while the loader holds the clock, which lets the second half of
        // the test make each step overrun the budget.
        uint64_t step = 5;
        uint64_t now_ms() const override { return t += step; }
    } clock;
    f.loader->set_load_clock(&clock);
    std::string screen =
        R"({"type": "Control", "name": "wide", "controller": "probe_back", "children": [)";
    for (int i = 0; i < 12; ++i) {
        f.write("components/w" + std::to_string(i) + ".json",
                R"({"type": "Control", "name": "w"})");
        screen += std::string(i ? "," : "") + R"({"instance": "components/w)" + std::to_string(i) +
                  R"(", "name": "w)" + std::to_string(i) + "\"}";
    }
    f.write("scenes/wide.json", screen + "]}");
    f.loader->goto_scene("wide");
    // 5 ms a read: a step, then reads at t+5, t+10 and t+15 allow one more each; t+20 stops.
    int last = 0;
    std::vector<int> per_frame;
    while (f.loader->loader && per_frame.size() < 50) {
        f.h.frames(1);
        // The loader is released when the load ends and its count goes with it, so the last frame
        // is entered as one step. That entry is only a filler, which is why the exact check uses
        // the first frame.
        const int done = f.loader->loader ? f.loader->loader->steps_done() : last + 1;
        per_frame.push_back(done - last);
        last = done;
    }
    // With twelve parts to read at four steps a frame, the load has to spread over at least three
    // frames.
    ASSERT_GE(per_frame.size(), 3u);
    EXPECT_EQ(per_frame[0], 4);
    // A step longer than the budget still runs, once a frame.
    clock.step = 40;
    f.settle();
    f.loader->goto_scene("wide", true);
    f.h.frames(1);
    ASSERT_NE(f.loader->loader, nullptr);
    // The first read after a step is already 40 ms on, past the budget, so the frame stops at one
    // step. Without that guaranteed step a slow machine would never finish loading.
    EXPECT_EQ(f.loader->loader->steps_done(), 1);
    f.h.frames(1);
    EXPECT_EQ(f.loader->loader->steps_done(), 2);
    f.settle();
    EXPECT_EQ(f.current_name(), "wide");
}

}  // namespace
}  // namespace duel::test
