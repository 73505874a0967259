#pragma once
// Inner workings of turn resolution, shared by GameState, the AI and the tests. Resolution
// changes a DuelCore only through events (Ev), so replaying the events gives the same state.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <vector>

#include "rules/game_state.h"

namespace duel {

enum class EvType {
  TURN_ACTIONS, TIME_POINT, FIRE_SPELL, PLAYER_MP, EFFECT, SPELL_COUNTERED, SPELL_HIT,
  SPELL_BLOCKED, STICKY_AMOUNT, STICKY_DURATION, STICKY_ACTIVATED, STICKY_EXPIRED
};

enum class Point { TURN_START, POSITION_START, SPELLS_FIRED, SPELLS_HIT_OR_COUNTERED, POSITION_END,
                   TURN_EFFECTS, TURN_END };

struct Ev {
  EvType type = EvType::TIME_POINT;
  int player = 0;        // who acts (caster, holder of the sticky)
  int index = -1;        // spell position, or sticky index for sticky events
  int target = 0;        // target player of effects, hits and blocks
  int sticky_index = -1; // spell_blocked: the sticky that blocked
  EffectKind kind = EK_HEALTH;
  EffectType etype = ET_SPECIAL;
  int amount = 0;        // change (effects), new amount (sticky amount)
  int value = 0;         // the new value (hp, mp, regen, tech level, turn count)
  int book_index = -1;   // tech effects
  Point point = Point::TURN_START;
  bool no_mana = false;  // spell_countered because the caster could not pay
  const Spell* spell = nullptr;
  const Sticky* sticky = nullptr;
  Duration duration = {};
};

struct TurnPlan {
  std::array<std::vector<const Spell*>, 2> spells;
  Turn recorded;  // what goes into the history (an invalid action becomes empty)
};

bool valid_spells(const RuleData& d, const PlayerRecord& p, const Spell* const* spells, std::size_t n);
TurnPlan plan_turn(const RuleData& d, const DuelCore& core, const Turn& actions);
std::vector<int> duel_winners(const RuleData& d, const DuelCore& core);

// Resolves one turn of already checked spells; records the events when `out` is given.
void resolve_turn(const RuleData& d, DuelCore& core, const std::array<std::vector<const Spell*>, 2>& spells,
                  std::vector<Ev>* out);

// Applies one event; false (and nothing changed) when it does not fit the state.
bool apply_ev(DuelCore& core, const Ev& e);

nlohmann::ordered_json ev_to_json(const Ev& e, const Turn* actions);
// Reads a record; `actions` receives a turn_actions record's actions. Nullopt when malformed.
std::optional<Ev> ev_from_json(const RuleData& d, const nlohmann::ordered_json& j, Turn* actions);

}  // namespace duel
