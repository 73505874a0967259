/*
 * Counts down in whole milliseconds: start() loads the period and stamps the clock, and advance()
 * takes off the time passed and emits the timeouts due. The timer is in the timer list only while
 * inside the tree; leaving keeps the remaining time, and entering renews the stamp.
 */
#include "platform/timer.h"

#include <algorithm>
#include <cmath>

namespace duel {

namespace {
constexpr int MAX_TIMEOUTS_PER_FRAME = 100;  // a long frame does not flood the handlers
// Never 0, since adding a zero period would not bring a repeating timer forward.
int64_t to_ms(double seconds) { return std::max<int64_t>(1, std::llround(seconds * 1000.0)); }
}  // namespace

Timer::Timer(std::string name, double wait_time, bool one_shot)
    : Node(std::move(name)), wait_time_(wait_time), one_shot_(one_shot) {}

Timer::Timer(const Timer& other)
    : Node(other),
      wait_time_(other.wait_time_),
      one_shot_(other.one_shot_),
      autostart_(other.autostart_) {}

void Timer::set_wait_time(double seconds) { wait_time_ = std::max(0.001, seconds); }

// A time given here replaces wait_time for later starts too. The period is fixed at this point, so
// set_wait_time on a running timer waits for the next start.
void Timer::start(double seconds) {
    if (seconds >= 0) wait_time_ = std::max(0.001, seconds);
    period_ms_ = to_ms(wait_time_);
    left_ms_ = period_ms_;
    running_ = true;
    since_ms_ = clock_ms();
}

void Timer::start_first_after(double first_seconds) {
    start();
    left_ms_ = std::max<int64_t>(0, std::llround(first_seconds * 1000.0));
}

void Timer::advance(uint64_t ms) {
    if (!running_) return;
    left_ms_ -= int64_t(step_since(since_ms_, ms));
    // A handler may destroy this timer, so no member is touched after the emit until this is
    // checked.
    WeakRef<Timer> self(this);
    for (int n = 0; running_ && left_ms_ <= 0 && n < MAX_TIMEOUTS_PER_FRAME; ++n) {
        if (one_shot_) {
            // Stopped before the emit, so that a handler can call start() again.
            running_ = false;
            left_ms_ = 0;
        } else {
            // With 30 ms left, a period of 100 and a step of 50, -20 becomes 80.
            left_ms_ += period_ms_;  // keeps the phase of a repeating timer
        }
        timeout.emit();
        if (!self) return;
    }
    // Reached with time still owed only at the cap: the rest is dropped and a full period begins.
    if (running_ && left_ms_ <= 0) left_ms_ = period_ms_;
}

void Timer::on_tree_enter_internal() {
    join_list(LIST_TIMERS);
    // A stopped timer with autostart starts afresh at each entry, even a one-shot that has already
    // fired.
    if (autostart_ && !running_)
        start();
    else if (running_)
        since_ms_ = clock_ms();  // time outside the tree does not count
}

void Timer::on_tree_exit_internal() { leave_list(LIST_TIMERS); }

bool Timer::set_property(std::string_view name, const Value& value) {
    if (name == "wait_time") {
        if (auto n = value_number(value)) return set_wait_time(*n), true;
        return false;
    }
    if (name == "one_shot") {
        if (auto b = value_bool(value)) return set_one_shot(*b), true;
        return false;
    }
    if (name == "autostart") {
        if (auto b = value_bool(value)) return set_autostart(*b), true;
        return false;
    }
    return Node::set_property(name, value);
}

Value Timer::get_property(std::string_view name) const {
    if (name == "wait_time") return wait_time_;
    if (name == "one_shot") return one_shot_;
    if (name == "autostart") return autostart_;
    return Node::get_property(name);
}

}  // namespace duel
