#pragma once
// A turn's events: what resolution does to a duel, step by step, and the form in which the
// client plays a turn back. The JSON records (docs/rules.md) are their written form; the
// resolver, the AI and the client use these.
#include <nlohmann/json_fwd.hpp>

#include <vector>

#include "rules/game_state.h"

namespace duel {

// OTHER stands for a record of a type this library does not name (a newer peer's): it
// changes nothing when applied. It is never resolved, and is last.
enum class EvType {
    TURN_ACTIONS,
    TIME_POINT,
    FIRE_SPELL,
    PLAYER_MP,
    EFFECT,
    SPELL_COUNTERED,
    SPELL_HIT,
    SPELL_BLOCKED,
    STICKY_AMOUNT,
    STICKY_DURATION,
    STICKY_ACTIVATED,
    STICKY_EXPIRED,
    OTHER
};

// The type's name as event records write it ("fire_spell").
const char* event_type_name(EvType type);

enum class Point {
    TURN_START,
    POSITION_START,
    SPELLS_FIRED,
    SPELLS_HIT_OR_COUNTERED,
    POSITION_END,
    TURN_EFFECTS,
    TURN_END
};

struct Ev {
    EvType type = EvType::TIME_POINT;
    int player = 0;         // who acts (caster, holder of the sticky)
    int index = -1;         // spell position, or sticky index for sticky events
    int target = 0;         // target player of effects, hits and blocks
    int sticky_index = -1;  // spell_blocked: the sticky that blocked
    EffectKind kind = EK_HEALTH;
    EffectType etype = ET_SPECIAL;
    int amount = 0;       // change (effects), new amount (sticky amount)
    int value = 0;        // the new value (hp, mp, regen, tech level, turn count)
    int book_index = -1;  // tech effects
    Point point = Point::TURN_START;
    bool no_mana = false;  // spell_countered because the caster could not pay
    const Spell* spell = nullptr;
    const Sticky* sticky = nullptr;
    Duration duration = {};
    bool operator==(const Ev&) const = default;
};

// One resolved turn: the actions resolved (what its TURN_ACTIONS event stands for) and its
// events in order.
struct TurnEvents {
    Turn actions;
    std::vector<Ev> events;
    bool operator==(const TurnEvents&) const = default;
};

// Reads a turn's JSON records, as a peer sends them, once. A record of a type this library
// does not name becomes an OTHER event; a record that is no object, has no type or has a
// known type with fields that cannot be read is dropped alone, with one log line; so is a
// second turn_actions record. Ids are looked up in `rules`; a cast or countered spell that
// its record names only by position is found in the turn's actions, as resolution gives it.
TurnEvents read_turn_events(const GameRules& rules, const nlohmann::ordered_json& records);

}  // namespace duel
