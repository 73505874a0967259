#pragma once
// How good a duel position is for one player: health, resources and what the lasting
// effects on both sides are still worth. Used by the AI after simulating a turn.
#include "rules/resolve.h"

namespace duel {

double evaluate(const RuleData& d, const DuelCore& core, int player);

}  // namespace duel
