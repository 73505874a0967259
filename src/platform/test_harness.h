#pragma once
// The headless harness: the real App on the virtual clock and no drawer (the null case).
// Frames advance by hand; milliseconds advance at 60 frames a second; pointer input is
// injected at a point or at an element's centre; the log is captured.
//
// Input by path goes through the real hit test, as a player's would: it is refused (false,
// a log line "TestHarness: cannot press 'P': ...", and a failure of the running test: every
// test program defines duel_test_failure, see tests/support/test_failure.cpp)
// unless the element is visible, its on-screen rectangle is non-empty and inside the view,
// and the hit test at its centre lands on it or on one of its children. press_refusal(path)
// tells why without failing, for tests that expect an element to be out of reach.
#include "platform/app.h"
#include "platform/log.h"

#include <functional>
#include <string_view>

namespace duel {

class TestHarness {
public:
    explicit TestHarness(uint64_t start_ms = 0);

    App& app() { return app_; }
    Control& root() { return app_.root(); }
    VirtualClock& clock() { return clock_; }
    LogCapture& log() { return log_; }

    // Runs frames, each 1/60 s later on the clock (16 or 17 ms, exact over a second).
    void frames(int count);
    // Advances the clock by `ms`, one frame per sixtieth of a second (a shorter last one).
    void advance_ms(uint64_t ms);
    void advance_seconds(double s) { advance_ms(uint64_t(s * 1000.0 + 0.5)); }
    // A frame without moving the clock.
    void frame() { run_frame(); }
    // Runs before every frame: a game server in the test's own process steps here, so that
    // it answers within the frame, on this clock.
    std::function<void()> before_frame;

    // Each queues the event and runs one frame.
    void press(Vec2 p);
    void release(Vec2 p);
    void move(Vec2 p, bool button_down = false);
    void click(Vec2 p);  // press, then release at the same point
    // At the on-screen centre of an element; false (see above) when it is out of reach.
    bool press(std::string_view path);
    bool release(std::string_view path);
    bool click(std::string_view path);
    bool move(std::string_view path, bool button_down = false);
    // Press on `from`, `steps` motions with the button down, release at `to` (a point, or
    // the centre of an element, checked like `from` before the press).
    bool drag(std::string_view from, Vec2 to, int steps = 8);
    bool drag(std::string_view from, std::string_view to, int steps = 8);
    void drag(Vec2 from, Vec2 to, int steps = 8);
    // Empty when a press by path would land on the element, else the reason.
    std::string press_refusal(std::string_view path);
    Control* control(std::string_view path);  // below the root

private:
    void run_frame() {
        if (before_frame) before_frame();
        app_.frame();
    }
    uint64_t next_tick_ms() const;
    // The element's centre when it can be pressed; null (reported) when not.
    Control* reachable(std::string_view path, const char* verb);

    VirtualClock clock_;
    App app_;
    LogCapture log_;
    uint64_t start_ms_;
};

}  // namespace duel
