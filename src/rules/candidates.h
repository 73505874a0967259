#pragma once
// Actions a player could take this turn, for the AI: every valid multiset of castable spells
// up to the turn's limit, in one sensible casting order each.
#include <vector>

#include "rules/resolve.h"

namespace duel {

using SpellList = std::vector<const Spell*>;

// The spells the player may cast this turn if the action is otherwise valid (one level of
// tech can be gained in the same action).
std::vector<SpellList> enumerate_actions(const RuleData& d, const PlayerRecord& p,
                                         std::size_t limit);

Action to_action(const SpellList& spells);

}  // namespace duel
