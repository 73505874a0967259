#include "rules/evaluate.h"

#include <algorithm>

namespace duel {

namespace {

constexpr double kWin = 1000.0;
constexpr double kMana = 0.6, kRegen = 2.0, kTech = 1.2;

int turns_left(const Duration& d) { return d.unit == FULL_GAME ? 5 : d.unit == TURNS ? d.amount : 0; }

// Worth of one sticky for its holder, in health points.
double sticky_worth(const StickyInstance& s) {
  const Sticky& st = *s.sticky;
  int left = turns_left(s.duration);
  switch (st.get_kind()) {
    case SK_SUPER_SHIELD: return 4.0 * left;
    case SK_SHIELD: return st.absorbs_damage() ? 0.8 * s.amount : 3.0 * s.amount;
    case SK_DAMPER: return -1.5 * s.amount * left;
    case SK_ID:
    case SK_DELTA: break;
  }
  double worth = 0;
  for (const StickyInvoker& inv : st.get_invokers()) {
    if (inv.trigger != TRIGGER_TURN) {
      worth += inv.counter ? 2.0 : 0.5;
      continue;
    }
    for (const Effect& e : inv.effects) {
      double amount = e.scaled ? e.amount * s.amount : e.amount;
      double unit = e.kind == EK_HEALTH ? 1.0 : e.kind == EK_MANA ? kMana : e.kind == EK_REGEN ? kRegen : 0.3;
      worth += (e.target_self ? 1.0 : -1.0) * amount * unit * left;
    }
  }
  if (st.get_invokers().empty()) worth += 1.5 * s.amount;  // a marker that other spells scale with
  return worth;
}

double side(const DuelCore& core, int p) {
  const PlayerRecord& pl = core.players[static_cast<std::size_t>(p)];
  double v = pl.hp + kMana * pl.mp + kRegen * pl.mp_regen;
  for (int t : pl.tech) v += kTech * t;
  for (const StickyInstance& s : pl.stickies) v += sticky_worth(s);
  return v;
}

}  // namespace

double evaluate(const RuleData& d, const DuelCore& core, int player) {
  std::vector<int> w = duel_winners(d, core);
  double base = side(core, player) - side(core, 1 - player);
  if (w.size() == 2) return base * 0.1;
  if (w.size() == 1) return (w[0] == player ? kWin : -kWin) + base;
  return base;
}

}  // namespace duel
