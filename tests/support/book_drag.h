#pragma once
// A book carried from the shelf as a hand carries it: pressed, moved straight up or down half
// the height first (so it lifts: a drag as much sideways as up scrolls the shelf instead),
// then on to the target, a frame for each step with the button held, and released.
#include "platform/test_harness.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace duel::test {

inline void carry_book(TestHarness& h, Vec2 from, Vec2 to, bool release = true) {
    h.press(from);
    const Vec2 middle{from.x, (from.y + to.y) / 2};
    for (auto [a, b] : {std::pair{from, middle}, std::pair{middle, to}}) {
        const Vec2 d{b.x - a.x, b.y - a.y};
        const int steps = std::max(1, int(std::max(std::abs(d.x), std::abs(d.y)) / 80.f) + 1);
        for (int s = 1; s <= steps; ++s)
            h.move({a.x + d.x * float(s) / float(steps), a.y + d.y * float(s) / float(steps)},
                   true);
    }
    if (release) h.release(to);
}

}  // namespace duel::test
