/*
 * Scores a duel position for one player, in health points, as that player's side minus the
 * opponent's. A side adds up health, mana, regeneration, tech levels and the worth of each sticky
 * held, and that worth can depend on which spells the holder already knows. The weights passed in
 * choose between fixed prices and prices that follow how long the duel may still last. A decided
 * duel then shifts or shrinks the difference.
 */
#include "rules/evaluate.h"

#include <algorithm>

namespace duel {

namespace {

constexpr double kWin = 1000.0;

// A full-game duration has no count and is taken as 5 turns; one in steps gives 0, so worth
// multiplied by the turns left vanishes.
int turns_left(const Duration& d) {
    return d.unit == FULL_GAME ? 5 : d.unit == TURNS ? d.amount : 0;
}

bool has_attack(const std::vector<Effect>& effects) {
    return std::any_of(effects.begin(), effects.end(),
                       [](const Effect& e) { return e.type == ET_ATTACK; });
}

// Whether the player knows a spell that attacks: a damper only hurts such a player.
bool can_attack(const RuleData& d, const PlayerRecord& p) {
    for (std::size_t b = 0; b < p.books.size(); ++b) {
        for (const std::string& id : p.books[b]->get_spells()) {
            const Spell* s = d.spell(id);
            if (s && !s->is_tech_spell() && s->get_tech() <= p.tech[b] && has_attack(s->effects()))
                return true;
        }
    }
    return false;
}

// The largest `per` of a known spell that scales with sticky `index`: what one stack adds.
int scaling_per_stack(const RuleData& d, const PlayerRecord& p, int index) {
    // Starting from 0 means a negative `per` never counts.
    int best = 0;
    for (std::size_t b = 0; b < p.books.size(); ++b) {
        for (const std::string& id : p.books[b]->get_spells()) {
            const Spell* s = d.spell(id);
            if (!s || s->get_tech() > p.tech[b]) continue;
            for (const Effect& e : s->effects()) {
                if (e.scale.sticky == index) best = std::max(best, e.scale.per);
            }
        }
    }
    return best;
}

// Worth of one sticky for its holder, in health points.
double sticky_worth(const RuleData& d, const PlayerRecord& holder, const StickyInstance& s,
                    const EvalWeights& w) {
    const Sticky& st = *s.sticky;
    int left = turns_left(s.duration);
    switch (st.kind()) {
        case SK_SUPER_SHIELD: return 4.0 * left;
        case SK_SHIELD: return st.absorbs_damage() ? 0.8 * s.amount : 3.0 * s.amount;
        case SK_DAMPER:
            if (!w.reads_holder) return -1.5 * s.amount * left;
            return can_attack(d, holder) ? -w.damper * s.amount * left : 0.0;
        case SK_ID:
        case SK_DELTA: break;
    }
    double worth = 0;
    for (const StickyInvoker& inv : st.invokers()) {
        if (inv.trigger != TRIGGER_TURN) {
            worth += inv.counter ? 2.0 : 0.5;
            continue;
        }
        for (const Effect& e : inv.effects) {
            // A scaled effect of -2 health on the holder, with 3 stacks and 4 turns left, adds -2
            // * 3 * 1.0 * 4 = -24; aimed at the opponent it adds +24.
            double amount = e.scaled ? e.amount * s.amount : e.amount;
            double unit = e.kind == EK_HEALTH  ? 1.0
                          : e.kind == EK_MANA  ? w.mana
                          : e.kind == EK_REGEN ? w.regen
                                               : 0.3;
            worth += (e.target_self ? 1.0 : -1.0) * amount * unit * left;
        }
    }
    if (st.invokers().empty()) {
        // A marker that other spells scale with.
        if (!w.reads_holder) return worth + 1.5 * s.amount;
        // With the default marker weight a stack is worth 0.5 + 2.0 * 1 = 2.5 if the best known
        // spell gains 1 per stack, and 0.5 if none scales with it.
        worth += (0.5 + w.marker * scaling_per_stack(d, holder, st.index())) * s.amount;
    }
    return worth;
}

double side(const RuleData& d, const DuelCore& core, int p, const EvalWeights& w) {
    const PlayerRecord& pl = core.players[static_cast<std::size_t>(p)];
    double tech = w.tech, regen = w.regen;
    if (w.horizon_damage > 0) {
        // With health 20 and 35 and 5 damage a turn, 20 / 5 gives 4 turns, so a tech level is
        // worth 0.5 * 4 = 2.0.
        const int lower = std::min(core.players[0].hp, core.players[1].hp);
        const double turns = std::clamp(lower / w.horizon_damage, 1.0, 12.0);
        tech = w.tech_per_turn * turns;
        regen = w.regen_per_turn * turns;
    }
    double v = pl.hp + w.mana * pl.mp + regen * pl.mp_regen;
    for (int t : pl.tech) v += tech * t;
    for (const StickyInstance& s : pl.stickies) v += sticky_worth(d, pl, s, w);
    return v;
}

}  // namespace

EvalWeights EvalWeights::first() {
    EvalWeights w;
    w.tech = 1.2;
    w.reads_holder = false;
    w.horizon_damage = 0;
    return w;
}

double evaluate(const RuleData& d, const DuelCore& core, int player, const EvalWeights& w) {
    std::vector<int> winners = duel_winners(d, core);
    double base = side(d, core, player, w) - side(d, core, 1 - player, w);
    // Two winners are a draw: a tenth of the difference keeps it near zero but still ranks draws.
    // With one winner the full difference stays in, so wins and losses are ranked too.
    if (winners.size() == 2) return base * 0.1;
    if (winners.size() == 1) return (winners[0] == player ? kWin : -kWin) + base;
    return base;
}

}  // namespace duel
