#pragma once
// The headless harness: the real App on the virtual clock and no drawer (the null case).
// Frames advance by hand; milliseconds advance at 60 frames a second; pointer input is
// injected at a point or at an element's centre; the log is captured.
#include "platform/app.h"
#include "platform/log.h"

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
    void frame() { app_.frame(); }

    // Each queues the event and runs one frame.
    void press(Vec2 p);
    void release(Vec2 p);
    void move(Vec2 p, bool button_down = false);
    void click(Vec2 p);  // press, then release at the same point
    // At the on-screen centre of an element; false (and a log line) when it is missing.
    bool press(std::string_view path);
    bool release(std::string_view path);
    bool click(std::string_view path);
    bool move(std::string_view path, bool button_down = false);
    Control* control(std::string_view path);  // below the root

private:
    uint64_t next_tick_ms() const;

    VirtualClock clock_;
    App app_;
    LogCapture log_;
    uint64_t start_ms_;
};

}  // namespace duel
