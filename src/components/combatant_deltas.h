#pragma once
// What the combatant displays share: the fixed colours of their value deltas, and raising the
// health and mana deltas against the values shown last.
#include "platform/draw_geometry.h"

#include <optional>
#include <string>

namespace duel {

class Control;
struct PlayerRecord;

inline constexpr Color HEALTH_DELTA_COLOR{1.f, 0.02f, 0.29f, 1.f};
inline constexpr Color MANA_DELTA_COLOR{0.27f, 0.55f, 1.f, 1.f};
inline constexpr Color STICKY_DELTA_COLOR{0.f, 0.f, 0.f, 1.f};

// Raises a delta on the target when an old value exists and differs (the raw difference, so
// health falling below 0 still counts in full), then remembers the value. Returns the change
// (0 on the first call or without a change).
int raise_delta(std::optional<int>& old_value, int value, Control* target, Color color);

// "+3", "+0", "-1": a "+" only for 0 or more; a negative value carries its own minus sign.
std::string signed_text(int value);

}  // namespace duel
