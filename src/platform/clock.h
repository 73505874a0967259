#pragma once
// The millisecond clock, injectable: real time in the game, a virtual clock in tests.
// Timers, tweens and animations read time only through the App's clock.
#include <cstdint>

namespace duel {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now_ms() const = 0;
    // Real clocks pace the frame loop; a virtual clock never sleeps.
    virtual bool is_virtual() const { return false; }
};

// Milliseconds since the clock was made, from the monotonic system clock.
class RealClock : public Clock {
public:
    RealClock();
    uint64_t now_ms() const override;

private:
    int64_t start_ns_;
};

// Time that moves only when told to.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(uint64_t start_ms = 0) : now_(start_ms) {}
    uint64_t now_ms() const override { return now_; }
    bool is_virtual() const override { return true; }
    void advance(uint64_t ms) { now_ += ms; }
    void set(uint64_t ms) { now_ = ms; }

private:
    uint64_t now_;
};

}  // namespace duel
