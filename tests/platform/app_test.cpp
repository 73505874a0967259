// The frame loop: its order, window events and the quit switches; random numbers and the system.
#include "platform/random.h"
#include "platform/system.h"
#include "platform/test_harness.h"
#include "platform/timer.h"
#include "platform/tween.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace duel {
namespace {

// Pushes window, pointer and key events into an application and runs frames by hand, then compares
// what signals, nodes and callbacks recorded with the expected order or count. A pushed event
// takes effect only once a frame runs, through frames(), frame() or run(), so the checks come
// after one of these. Signal handlers and small local node types write into local lists and
// counters, which are cleared where a test moves on to a new situation. The last tests need no
// frames: they compare random sequences, ranges and secure bytes directly.
TEST(AppTest, OneFrameRunsItsStepsInOrder) {
    TestHarness h;
    std::vector<std::string> order;
    struct Stepper : Node {
        std::vector<std::string>* order;
        explicit Stepper(std::vector<std::string>* o) : Node("stepper"), order(o) {
            set_process(true);
        }
        void process(double) override { order->push_back("process"); }
    };
    auto* stepper = h.root().emplace_child<Stepper>(&order);
    // A wait of 0.001 runs out within the single frame below, so the timeout has to appear in that
    // frame's list.
    auto* timer = h.root().emplace_child<Timer>("timer", 0.001, true);
    timer->timeout.connect_unowned([&] { order.push_back("timer"); });
    timer->start();
    auto* tween = h.root().emplace_child<Tween>("tween");
    // Ten seconds is far longer than one frame, so the tween is still under way and adds one
    // entry.
    tween->tween_method([&](const Value&) { order.push_back("animation"); }, 0.0, 1.0, 10.0);
    // Drops whatever the setup may have recorded, so the list holds only what the frame itself
    // does.
    order.clear();
    h.app().input_hook.connect_unowned([&](PointerEvent&) { order.push_back("hook"); });
    h.app().unhandled_press.connect_unowned(
        [&](const PointerEvent&) { order.push_back("unhandled"); });
    // The root holds no control at this point, so the press passes the hook and then ends as
    // unhandled.
    h.app().push_event(AppEvent::press({1, 1}));
    h.app().call_deferred([&] {
        order.push_back("deferred");
        EXPECT_NE(h.root().find_child("stepper"), nullptr) << "released after the deferred calls";
    });
    // Queued before the frame starts, yet the node still gets its process() call and is still
    // found by the deferred lambda; it leaves the tree only at the end of the frame.
    stepper->queue_free();
    h.frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"hook", "unhandled", "timer", "process", "animation",
                                               "deferred"}));
    EXPECT_EQ(h.root().find_child("stepper"), nullptr);
}

TEST(AppTest, CloseRequestQuitsOrIsReportedWhenTheSwitchIsOff) {
    TestHarness h;
    int reported = 0;
    h.app().close_requested.connect_unowned([&] { ++reported; });
    h.app().set_quit_on_close_request(false);
    h.app().push_event(AppEvent::of(AppEvent::CLOSE_REQUEST));
    // frame() returns true while the application should go on and false once it is quitting.
    EXPECT_TRUE(h.app().frame());
    EXPECT_EQ(reported, 1);
    EXPECT_FALSE(h.app().is_quitting());
    h.app().set_quit_on_close_request(true);
    h.app().push_event(AppEvent::of(AppEvent::CLOSE_REQUEST));
    EXPECT_FALSE(h.app().frame());
    // Still 1: a close request that quits is not also reported through the signal.
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(h.app().is_quitting());
}

TEST(AppTest, BackButtonHasItsOwnSwitch) {
    TestHarness h;
    int back = 0, close = 0;
    h.app().back_requested.connect_unowned([&] { ++back; });
    h.app().close_requested.connect_unowned([&] { ++close; });
    h.app().set_quit_on_back_button(false);
    h.app().push_event(AppEvent::of(AppEvent::BACK_BUTTON));
    EXPECT_TRUE(h.app().frame());
    EXPECT_EQ(back, 1);
    EXPECT_EQ(close, 0);
    // Close requests are switched off here so that the quit below can come only from the back
    // button's own switch.
    h.app().set_quit_on_close_request(false);
    h.app().set_quit_on_back_button(true);
    h.app().push_event(AppEvent::of(AppEvent::BACK_BUTTON));
    EXPECT_FALSE(h.app().frame()) << "the back button quits even with close requests off";
}

TEST(AppTest, WindowKeysGoToTheHooksAndEditingKeysToTheFocus) {
    TestHarness h;
    struct Field : Control {
        std::vector<Key> got;
        void key_input(const AppEvent& e) override { got.push_back(e.key); }
    };
    Field* field = h.root().emplace_child<Field>();
    h.app().set_focus(field);
    std::vector<Key> hooked;
    h.app().key_pressed.connect(&h.root(), [&](const AppEvent& e) { hooked.push_back(e.key); });
    // The plain ENTER and BACKSPACE go to the focused field; ESCAPE, F11 and the ENTER built with
    // a second argument of true go to key_pressed. Both lists keep the order in which the events
    // were pushed, and one frame delivers all five.
    for (auto e : {AppEvent::key_press(Key::ESCAPE), AppEvent::key_press(Key::ENTER),
                   AppEvent::key_press(Key::F11), AppEvent::key_press(Key::ENTER, true),
                   AppEvent::key_press(Key::BACKSPACE)})
        h.app().push_event(e);
    h.frames(1);
    EXPECT_EQ(field->got, (std::vector<Key>{Key::ENTER, Key::BACKSPACE}));
    EXPECT_EQ(hooked, (std::vector<Key>{Key::ESCAPE, Key::F11, Key::ENTER}));
    // The toggle is a callback supplied from outside: without one the call returns false, with one
    // it runs the callback and returns true.
    EXPECT_FALSE(h.app().toggle_fullscreen()) << "no window owner set a way";
    int toggles = 0;
    h.app().set_fullscreen_toggle([&] { ++toggles; });
    EXPECT_TRUE(h.app().toggle_fullscreen());
    EXPECT_EQ(toggles, 1);
}

TEST(AppTest, EnterAndSpaceReachTheHooksOnlyWhileNothingHasTheFocus) {
    TestHarness h;
    struct Field : Control {
        std::vector<Key> got;
        void key_input(const AppEvent& e) override { got.push_back(e.key); }
    };
    std::vector<Key> hooked;
    h.app().key_pressed.connect(&h.root(), [&](const AppEvent& e) { hooked.push_back(e.key); });
    // With no focus set, ENTER and SPACE fall through to the hooks, while BACKSPACE is dropped.
    for (Key k : {Key::ENTER, Key::SPACE, Key::BACKSPACE})
        h.app().push_event(AppEvent::key_press(k));
    h.frames(1);
    EXPECT_EQ(hooked, (std::vector<Key>{Key::ENTER, Key::SPACE})) << "editing keys go nowhere";
    hooked.clear();
    Field* field = h.root().emplace_child<Field>();
    h.app().set_focus(field);
    for (Key k : {Key::ENTER, Key::SPACE}) h.app().push_event(AppEvent::key_press(k));
    h.frames(1);
    EXPECT_TRUE(hooked.empty()) << "a focused field takes them";
    EXPECT_EQ(field->got, (std::vector<Key>{Key::ENTER, Key::SPACE}));
    // The focus is not reset by hand: hiding the field is enough to send SPACE back to the hooks.
    field->hide();
    h.app().push_event(AppEvent::key_press(Key::SPACE));
    h.frames(1);
    EXPECT_EQ(hooked, (std::vector<Key>{Key::SPACE})) << "a hidden focus takes nothing";
}

TEST(AppTest, RunStopsOnQuitAndWindowSizeIsReported) {
    TestHarness h;
    std::vector<std::pair<int, int>> sizes;
    h.app().window_resized.connect_unowned([&](int w, int h2) { sizes.emplace_back(w, h2); });
    h.app().push_event(AppEvent::resized(800, 600));
    h.app().run(1);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{800, 600}}));
    EXPECT_EQ(h.app().window_size(), (Vec2{800, 600}));
    int frames = 0;
    struct Quitter : Node {
        int* frames;
        explicit Quitter(int* f) : Node("q"), frames(f) { set_process(true); }
        void process(double) override {
            // Quits from inside the third process() call. The 100 given to run() is only an upper
            // limit, so the count must stop at 3.
            if (++*frames == 3) app()->quit();
        }
    };
    h.root().emplace_child<Quitter>(&frames);
    h.app().run(100);
    EXPECT_EQ(frames, 3);
}

TEST(AppTest, LaterRootChildrenAreAboveEarlierOnes) {
    TestHarness h;
    auto* first = h.root().emplace_child<Control>("first");
    first->set_rect({0, 0, 100, 100});
    auto* second = h.root().emplace_child<Control>("second");
    second->set_rect({50, 50, 100, 100});
    // The point lies in both squares, 0 to 100 and 50 to 150, so only the order of the children
    // decides. Moving the second to index 0 puts it below the first.
    EXPECT_EQ(h.app().hit_test({60, 60}), second);
    h.root().move_child(second, 0);
    EXPECT_EQ(h.app().hit_test({60, 60}), first);
}

TEST(AppTest, CurrentIsTheNewestLiveAppWhicheverGoesFirst) {
    auto a = std::make_unique<TestHarness>();
    auto b = std::make_unique<TestHarness>();
    EXPECT_EQ(App::current(), &b->app());
    // Kept as a plain pointer so that the check after the older harness is gone compares against
    // the same application.
    App* b_app = &b->app();
    a.reset();  // the older one goes first
    EXPECT_EQ(App::current(), b_app);
    b.reset();
    EXPECT_EQ(App::current(), nullptr);
}

TEST(RandomTest, SeededSequencesRepeatAndRangesHold) {
    Random a(42), b(42), c(43);
    std::vector<uint64_t> sa, sb, sc;
    for (int i = 0; i < 8; ++i) {
        sa.push_back(a.next_u64());
        sb.push_back(b.next_u64());
        sc.push_back(c.next_u64());
    }
    // The same seed gives the same eight values; the neighbouring seed 43 gives others.
    EXPECT_EQ(sa, sb);
    EXPECT_NE(sa, sc);
    std::set<int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // Both bounds are included, so -2 to 3 has six possible values, and 2000 draws are plenty
        // to meet each of them. unit() includes 0 but never reaches 1.
        const int64_t v = a.range(-2, 3);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 3);
        seen.insert(v);
        const double u = a.unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    EXPECT_EQ(seen.size(), 6u) << "every value of the range comes up";
    EXPECT_EQ(a.range(5, 5), 5);
    // With the bounds reversed, the first argument is returned.
    EXPECT_EQ(a.range(5, 1), 5);
    VirtualClock clock(1234);
    Random d, e(1234);
    d.seed_from_clock(clock);
    // Seeding from a clock that stands at 1234 matches seeding with 1234 itself, which makes a
    // virtual clock give repeatable numbers.
    EXPECT_EQ(d.next_u64(), e.next_u64());
}

TEST(RandomTest, SecureBytesAndTheSystemName) {
    const std::string x = secure_random_hex(16), y = secure_random_hex(16);
    // Each byte becomes two lower-case hex digits, so 16 bytes give 32 characters.
    EXPECT_EQ(x.size(), 32u);
    EXPECT_EQ(x.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(x, y);
    EXPECT_FALSE(os_name().empty());
}

}  // namespace
}  // namespace duel
