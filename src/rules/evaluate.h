#pragma once
// How good a duel position is for one player: health, resources and what the lasting
// effects on both sides are still worth. Used by the AI after simulating a turn.
#include "rules/resolve.h"

namespace duel {

// What the evaluation counts, in health points.
struct EvalWeights {
    double mana = 0.6, regen = 2.0;
    double tech = 5.0;    // one tech level: the spells it opens (without a horizon)
    double damper = 0.9;  // one stack for one turn, against a player who can attack
    double marker = 2.0;  // one stack of a sticky that the holder's known spells scale with
    // Dampers and markers weighed by what their holder knows: a damper nothing on a player who
    // cannot attack, a marker by the spells that grow with it.
    bool reads_holder = true;
    // > 0: a tech level and a point of regeneration are worth so much for every turn the duel
    // may still last (the lower health over this much damage a turn, 1 to 12 turns), in place
    // of `tech` and `regen`: what they bring is spent over the turns to come.
    double horizon_damage = 5.0;
    double tech_per_turn = 0.5, regen_per_turn = 0.6;
    // The weights of the first AI (1.2 a tech level, dampers counted on anyone), kept so the
    // arena can measure against a fixed opponent.
    static EvalWeights first();
};

double evaluate(const RuleData& d, const DuelCore& core, int player, const EvalWeights& w = {});

}  // namespace duel
