// Timers and the virtual clock.
#include "platform/timer.h"
#include "platform/test_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace duel {
namespace {

// A timeout handled late must not push the next one back. If the next wait were counted from the
// frame that fired instead of from the due time, the lag of each frame would add up over the ten
// periods.
TEST(TimerTest, ARepeatingTimerKeepsItsPhaseOnTheVirtualClock) {
    TestHarness h;
    auto* t = h.root().emplace_child<Timer>("t", 0.1, false);
    std::vector<uint64_t> at;
    t->timeout.connect_unowned([&] { at.push_back(h.app().now_ms()); });
    t->start();
    h.advance_ms(1000);
    // 16/17 ms frames: each timeout in the first frame at or after its due time.
    ASSERT_EQ(at.size(), 10u);
    // Each due time is counted from the start, not from the previous timeout, so accumulated drift
    // would break the bound: for i = 9 the window is 1000 to 1016 ms.
    for (size_t i = 0; i < at.size(); ++i) {
        const uint64_t due = (i + 1) * 100;
        EXPECT_GE(at[i], due);
        EXPECT_LT(at[i], due + 17) << "timeout " << i;
    }
    EXPECT_EQ(at.back(), 1000u);
    EXPECT_FALSE(t->is_stopped());
}

TEST(TimerTest, AFirstWaitOfItsOwnThenThePeriod) {
    TestHarness h;
    auto* t = h.root().emplace_child<Timer>("t", 0.6, false);
    std::vector<uint64_t> at;
    t->timeout.connect_unowned([&] { at.push_back(h.app().now_ms()); });
    t->start();
    h.advance_ms(400);
    ASSERT_TRUE(at.empty());
    // Restarted mid-period: 100 ms to the first timeout, then the period again.
    const uint64_t restarted = h.app().now_ms();
    // 400 of the 600 ms have passed, and the 200 still left are dropped. With the restart at 400
    // the timeouts are due at 500, 1100 and 1700, so three fit before 1800.
    t->start_first_after(0.1);
    h.advance_ms(1400);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[0], restarted + 100);
    EXPECT_LT(at[0], restarted + 117);
    EXPECT_GE(at[1], restarted + 700);
    EXPECT_LT(at[1], restarted + 717);
    // The first wait is used once and must not overwrite the stored period.
    EXPECT_DOUBLE_EQ(t->get_wait_time(), 0.6);
    // No first wait: the next step.
    at.clear();
    // frame() runs a frame without moving the clock, so a zero first wait has to fire even on a
    // step of no length. The next timeout is a full 600 ms away, hence exactly one.
    t->start_first_after(0);
    h.frame();
    EXPECT_EQ(at.size(), 1u);
}

TEST(TimerTest, ALongFrameFiresEveryTimeoutItCovers) {
    TestHarness h;
    auto* t = h.root().emplace_child<Timer>("t", 0.05, false);
    int fired = 0;
    t->timeout.connect_unowned([&] { ++fired; });
    t->start();
    // The clock is moved by hand so that a single frame covers 260 ms: timeouts due at 50, 100,
    // 150, 200 and 250, with 10 ms carried over to the next period.
    h.clock().advance(260);
    h.frame();
    EXPECT_EQ(fired, 5);
    h.clock().advance(40);  // 300 ms in all: the sixth is due now
    h.frame();
    EXPECT_EQ(fired, 6);
}

TEST(TimerTest, OneShotFiresOnceAndStops) {
    TestHarness h;
    auto* t = h.root().emplace_child<Timer>("t", 0.2, true);
    int fired = 0;
    t->timeout.connect_unowned([&] { ++fired; });
    t->start();
    h.advance_ms(190);
    EXPECT_EQ(fired, 0);
    EXPECT_NEAR(t->time_left(), 0.01, 0.0011);
    // Long enough for two more periods of 200 ms, so a timer that repeated would be caught here.
    h.advance_ms(500);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(t->is_stopped());
    // Unlike start_first_after, start with an argument replaces the stored wait time.
    t->start(0.05);  // restart with a new time
    h.advance_ms(60);
    EXPECT_EQ(fired, 2);
    EXPECT_DOUBLE_EQ(t->get_wait_time(), 0.05);
}

TEST(TimerTest, StopAndTimeOutsideTheTreeDoNotCount) {
    TestHarness h;
    auto* t = h.root().emplace_child<Timer>("t", 0.1, true);
    int fired = 0;
    t->timeout.connect_unowned([&] { ++fired; });
    t->start();
    h.advance_ms(50);
    // remove_child hands ownership to the caller. Holding the pointer keeps the timer and its
    // remaining 50 ms alive while it is out of the tree; re-entry resumes the wait rather than
    // restarting it.
    std::unique_ptr<Node> held = h.root().remove_child(t);
    h.advance_ms(500);
    h.root().add_child(std::move(held));
    h.advance_ms(40);
    EXPECT_EQ(fired, 0) << "10 ms are still left";
    h.advance_ms(20);
    EXPECT_EQ(fired, 1);
    t->start();
    h.advance_ms(50);
    t->stop();
    h.advance_ms(500);
    EXPECT_EQ(fired, 1);
}

TEST(TimerTest, AStartInTheMiddleOfAFrameIsNotChargedTheTimeBeforeIt) {
    TestHarness h;
    auto* t = h.root().emplace_child<Timer>("t", 0.1, true);
    std::vector<uint64_t> at;
    t->timeout.connect_unowned([&] { at.push_back(h.app().now_ms()); });
    // The press is handled inside the frame, so start() runs when that frame's 17 ms have already
    // passed. Charging them to the new wait would make it due at 600 instead of 517 + 100 = 617.
    h.app().input_hook.connect_unowned([t](PointerEvent& e) {
        if (e.is_press()) t->start();
    });
    h.advance_ms(500);
    // Started by a press in a frame that came 17 ms after the last: due 100 ms after it.
    h.clock().advance(17);
    h.app().push_event(AppEvent::press({5, 5}));
    h.frame();
    h.advance_ms(300);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0], 617u);
    EXPECT_LT(at[0], 634u);
}

TEST(TimerTest, AutostartBeginsOnEntryAndAHandlerMayReleaseTheTimer) {
    TestHarness h;
    auto t = std::make_unique<Timer>("t", 0.05, false);
    t->set_autostart(true);
    int fired = 0;
    Timer* raw = t.get();
    raw->timeout.connect_unowned([&] {
        ++fired;
        // The returned owner is discarded, which destroys the timer while its own signal is still
        // being emitted. The frame covers ten periods of 50 ms, yet the catch-up has to end after
        // this first one without touching the timer again.
        h.root().remove_child(raw);  // gone in the middle of its own step
    });
    h.root().add_child(std::move(t));
    h.clock().advance(500);
    h.frame();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(h.root().child_count(), 0u);
}

TEST(TimerTest, TheAppsOwnTimerBelongsToNoScreen) {
    TestHarness h;
    std::vector<uint64_t> at;
    // No start() and no parent node: the wait runs from creation. 1000 ms would hold three periods
    // of 300, so the single entry also shows that it does not repeat.
    SceneTimer* t = h.app().create_timer(0.3);
    t->timeout.connect_unowned([&] { at.push_back(h.app().now_ms()); });
    h.advance_ms(1000);
    EXPECT_EQ(at, (std::vector<uint64_t>{300}));
}

TEST(ClockTest, VirtualClockMovesOnlyWhenToldAndFramesAreExactOverASecond) {
    TestHarness h(5000);
    EXPECT_EQ(h.app().now_ms(), 5000u);
    // Sixty frames make exactly 1000 ms, for example twenty of 16 and forty of 17, so rounding
    // does not accumulate.
    h.frames(60);
    EXPECT_EQ(h.app().now_ms(), 6000u);
    h.frame();
    EXPECT_EQ(h.app().now_ms(), 6000u);
    EXPECT_DOUBLE_EQ(h.app().last_delta(), 0.0);
    h.advance_ms(5);
    EXPECT_EQ(h.app().now_ms(), 6005u);
    EXPECT_DOUBLE_EQ(h.app().last_delta(), 0.005);
    // A newly made real clock has to read under a second, so its values cannot be taken for
    // calendar time.
    RealClock real;
    EXPECT_FALSE(real.is_virtual());
    EXPECT_LT(real.now_ms(), 1000u);
}

}  // namespace
}  // namespace duel
