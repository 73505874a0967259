/*
 * Counts milliseconds from a steady clock, so a change of the system's wall time does not move it.
 */
#include "platform/clock.h"

#include <chrono>

namespace duel {

namespace {
int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

RealClock::RealClock() : start_ns_(steady_ns()) {}

// Part milliseconds are dropped: 1999999 ns reads as 1.
uint64_t RealClock::now_ms() const { return uint64_t((steady_ns() - start_ns_) / 1000000); }

}  // namespace duel
