#include "rules/candidates.h"

#include <algorithm>

namespace duel {

namespace {

// Tech first (later spells may need it), then counters and shields, then the rest: a
// defence cast early protects against every later attack of the turn.
int order_key(const Spell* s) {
    if (s->is_tech_spell()) return 0;
    if (s->type() == ET_COUNTER) return 1;
    if (s->type() == ET_SHIELD) return 2;
    return 3;
}

void extend(const RuleData& d, const PlayerRecord& p, const std::vector<const Spell*>& pool,
            std::size_t from, SpellList& current, std::vector<SpellList>& out, std::size_t limit) {
    for (std::size_t i = from; i < pool.size() && out.size() < limit; ++i) {
        current.push_back(pool[i]);
        SpellList ordered = current;
        std::stable_sort(ordered.begin(), ordered.end(), [](const Spell* a, const Spell* b) {
            return order_key(a) < order_key(b);
        });
        if (valid_spells(d, p, ordered.data(), ordered.size())) {
            out.push_back(ordered);
            if (current.size() < static_cast<std::size_t>(d.max_spells))
                extend(d, p, pool, i, current, out, limit);
        }
        // An invalid prefix stays invalid when more spells are added: costs only grow, and the
        // only spell that unlocks others (a tech spell) sorts first in the pool.
        current.pop_back();
    }
}

}  // namespace

std::vector<SpellList> enumerate_actions(const RuleData& d, const PlayerRecord& p,
                                         std::size_t limit) {
    // Castable this turn: spells of the player's books at most one level beyond what is known.
    std::vector<const Spell*> pool;
    for (std::size_t b = 0; b < p.books.size(); ++b) {
        for (const std::string& id : p.books[b]->get_spells()) {
            const Spell* s = d.spell(id);
            if (!s) continue;
            if (s->is_tech_spell()) {
                if (p.tech[b] < p.books[b]->spell_count()) pool.push_back(s);
            } else if (s->get_tech() <= p.tech[b] + 1 && s->get_cost() <= p.mp) {
                pool.push_back(s);
            }
        }
    }
    std::stable_sort(pool.begin(), pool.end(),
                     [](const Spell* a, const Spell* b) { return order_key(a) < order_key(b); });
    std::vector<SpellList> out;
    out.push_back({});
    SpellList current;
    extend(d, p, pool, 0, current, out, limit);
    return out;
}

Action to_action(const SpellList& spells) {
    Action a;
    a.reserve(spells.size());
    for (const Spell* s : spells) a.push_back(s->get_id());
    return a;
}

}  // namespace duel
