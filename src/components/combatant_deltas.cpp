/*
 * Compares a value with the one shown last to raise a delta, and formats signed numbers.
 */
#include "components/combatant_deltas.h"

#include "global/global.h"

#include <cstdio>

namespace duel {

int raise_delta(std::optional<int>& old_value, int value, Control* target, Color color) {
    // Going from 5 to -2 gives -7.
    const int change = old_value ? value - *old_value : 0;
    old_value = value;
    if (change != 0 && target) global().summon_delta(target, change, color);
    return change;
}

std::string signed_text(int value) {
    // Room for the longest 32-bit value, "-2147483648", and its end mark: 12 characters.
    char text[16];
    std::snprintf(text, sizeof text, value >= 0 ? "+%d" : "%d", value);
    return text;
}

}  // namespace duel
