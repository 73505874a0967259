#pragma once
// Inner workings of turn resolution, shared by GameState, the AI and the tests. Resolution
// changes a DuelCore only through events (Ev), so replaying the events gives the same state.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <vector>

#include "rules/event.h"
#include "rules/game_state.h"

namespace duel {

struct TurnPlan {
    std::array<std::vector<const Spell*>, 2> spells;
    Turn recorded;  // what goes into the history (an invalid action becomes empty)
};

bool valid_spells(const RuleData& d, const PlayerRecord& p, const Spell* const* spells,
                  std::size_t n);
TurnPlan plan_turn(const RuleData& d, const DuelCore& core, const Turn& actions);
std::vector<int> duel_winners(const RuleData& d, const DuelCore& core);

// Resolves one turn of already checked spells; records the events when `out` is given.
void resolve_turn(const RuleData& d, DuelCore& core,
                  const std::array<std::vector<const Spell*>, 2>& spells, std::vector<Ev>* out);

// Applies one event; false (and nothing changed) when it does not fit the state.
bool apply_ev(DuelCore& core, const Ev& e);

nlohmann::ordered_json ev_to_json(const Ev& e, const Turn* actions);
// Reads a record; `actions` receives a turn_actions record's actions. Nullopt when malformed.
std::optional<Ev> ev_from_json(const RuleData& d, const nlohmann::ordered_json& j, Turn* actions);

}  // namespace duel
