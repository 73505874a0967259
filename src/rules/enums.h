#pragma once
// Enumerations shared by the rules library and the client, with their JSON names.
#include <optional>
#include <string_view>

namespace duel {

enum DurationUnit { FULL_GAME = 0, TURNS = 1, STEPS = 2 };
enum EffectKind { EK_HEALTH = 0, EK_TECH = 1, EK_MANA = 2, EK_REGEN = 3, EK_STICKY = 4 };
enum EffectType {
    ET_ATTACK = 0,
    ET_SHIELD = 1,
    ET_SPECIAL = 2,
    ET_POISON = 3,
    ET_CONSTANT = 4,
    ET_COUNTER = 5,
    ET_TECH = 6,
    ET_HEAL = 7
};
enum StickyKind { SK_ID = 0, SK_DELTA = 1, SK_SHIELD = 2, SK_DAMPER = 3, SK_SUPER_SHIELD = 4 };
enum TriggerType { TRIGGER_SPELL = 0, TRIGGER_EFFECT = 1, TRIGGER_TURN = 2 };

// Names used in rule sets and event records ("turns", "mana_regen", "attack", "super_shield"...).
std::string_view to_name(DurationUnit value);
std::string_view to_name(EffectKind value);
std::string_view to_name(EffectType value);
std::string_view to_name(StickyKind value);
std::string_view to_name(TriggerType value);

std::optional<DurationUnit> duration_unit_from_name(std::string_view name);
std::optional<EffectKind> effect_kind_from_name(std::string_view name);
std::optional<EffectType> effect_type_from_name(std::string_view name);
std::optional<StickyKind> sticky_kind_from_name(std::string_view name);
std::optional<TriggerType> trigger_type_from_name(std::string_view name);

}  // namespace duel
