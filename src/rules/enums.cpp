/*
 * Converts the rules' enumerations to and from the names used in JSON. Each enum has one table of
 * names, and two shared templates do the work: one indexes a table by value, the other searches it
 * and returns the position found as the enumerator. The public functions only choose the table.
 * Both directions therefore rest on the order of each table matching the enumerator values in the
 * header.
 */
#include "rules/enums.h"

#include <array>

namespace duel {
namespace {

template <typename E, std::size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& names, std::string_view name) {
    // The match is exact and case-sensitive; an unknown name gives nullopt, leaving the decision
    // to the caller.
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
}

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, int value) {
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (value < 0 || static_cast<std::size_t>(value) >= N) return "unknown";
    return names[static_cast<std::size_t>(value)];
}

constexpr std::array<std::string_view, 3> kUnits{"full_game", "turns", "steps"};
// "tech" is 1 here but 6 in kTypes, so a name means something only together with its enum.
constexpr std::array<std::string_view, 5> kKinds{"health", "tech", "mana", "mana_regen", "sticky"};
constexpr std::array<std::string_view, 8> kTypes{"attack",   "shield",  "special", "poison",
                                                 "constant", "counter", "tech",    "heal"};
constexpr std::array<std::string_view, 5> kStickyKinds{"id", "delta", "shield", "damper",
                                                       "super_shield"};
constexpr std::array<std::string_view, 3> kTriggers{"spell", "effect", "turn"};

}  // namespace

std::string_view to_name(DurationUnit value) { return name_at(kUnits, value); }
std::string_view to_name(EffectKind value) { return name_at(kKinds, value); }
std::string_view to_name(EffectType value) { return name_at(kTypes, value); }
std::string_view to_name(StickyKind value) { return name_at(kStickyKinds, value); }
std::string_view to_name(TriggerType value) { return name_at(kTriggers, value); }

std::optional<DurationUnit> duration_unit_from_name(std::string_view name) {
    return lookup<DurationUnit>(kUnits, name);
}
std::optional<EffectKind> effect_kind_from_name(std::string_view name) {
    return lookup<EffectKind>(kKinds, name);
}
std::optional<EffectType> effect_type_from_name(std::string_view name) {
    return lookup<EffectType>(kTypes, name);
}
std::optional<StickyKind> sticky_kind_from_name(std::string_view name) {
    return lookup<StickyKind>(kStickyKinds, name);
}
std::optional<TriggerType> trigger_type_from_name(std::string_view name) {
    return lookup<TriggerType>(kTriggers, name);
}

}  // namespace duel
