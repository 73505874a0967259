#include "rules/strategy.h"

#include <algorithm>
#include <numeric>

#include "rules/candidates.h"
#include "rules/evaluate.h"
#include "rules/rules_log.h"

namespace duel {

namespace {

constexpr std::size_t kMaxCandidates = 600;
constexpr std::size_t kKeep = 8;     // candidates per player in the regret matrix
constexpr std::size_t kProbes = 3;   // opponent replies each candidate is first scored against
constexpr std::size_t kSecondTurnCandidates = 150;
constexpr int kIterations = 400;
// How much of the opponent model is their best move against an idle enemy; the rest is their
// regret-matching mix. Players rarely play the equilibrium, and the myopic move is the one a
// hurried player makes.
constexpr double kMyopicWeight = 0.5;

using Spells = std::array<std::vector<const Spell*>, 2>;

struct Search {
  const RuleData& d;
  const DuelCore& start;

  // The evaluation for `me` after this turn; with `lookahead`, after one more turn in which
  // both sides make their myopic move, so that what a turn prepares counts.
  double payoff(const SpellList& mine, const SpellList& theirs, int me, bool lookahead = false) const {
    DuelCore c = start;
    Spells spells;
    spells[static_cast<std::size_t>(me)] = mine;
    spells[static_cast<std::size_t>(1 - me)] = theirs;
    resolve_turn(d, c, spells, nullptr);
    if (lookahead && duel_winners(d, c).empty()) {
      Spells next;
      for (int p = 0; p < 2; ++p) next[static_cast<std::size_t>(p)] = myopic(c, p);
      resolve_turn(d, c, next, nullptr);
    }
    return evaluate(d, c, me);
  }

  // The best move of `p` after one turn against an idle enemy.
  SpellList myopic(const DuelCore& c, int p) const {
    std::vector<SpellList> own = enumerate_actions(d, c.players[static_cast<std::size_t>(p)], kSecondTurnCandidates);
    double best = 0;
    std::size_t best_i = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
      DuelCore n = c;
      Spells spells;
      spells[static_cast<std::size_t>(p)] = own[i];
      resolve_turn(d, n, spells, nullptr);
      double v = evaluate(d, n, p);
      if (i == 0 || v > best) {
        best = v;
        best_i = i;
      }
    }
    return own[best_i];
  }

  // The best `keep` of `own` for `me`, scored on average against `replies`.
  std::vector<std::size_t> top(const std::vector<SpellList>& own, const std::vector<const SpellList*>& replies,
                               int me, std::size_t keep) const {
    std::vector<std::pair<double, std::size_t>> scored;
    scored.reserve(own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
      double sum = 0;
      for (const SpellList* r : replies) sum += payoff(own[i], *r, me);
      scored.emplace_back(sum / static_cast<double>(replies.size()), i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < scored.size() && i < keep; ++i) out.push_back(scored[i].second);
    return out;
  }
};

// Regret matching plus over the zero-sum matrix game u (row player's payoff): the average
// strategies of both players, which approach an equilibrium.
std::array<std::vector<double>, 2> regret_matching(const std::vector<std::vector<double>>& u) {
  std::size_t n = u.size(), m = u[0].size();
  std::vector<double> r1(n, 0), r2(m, 0), s1(n), s2(m), avg1(n, 0), avg2(m, 0);
  auto normalise = [](const std::vector<double>& r, std::vector<double>& s) {
    double sum = 0;
    for (double x : r) sum += std::max(0.0, x);
    for (std::size_t i = 0; i < r.size(); ++i) {
      s[i] = sum > 0 ? std::max(0.0, r[i]) / sum : 1.0 / static_cast<double>(r.size());
    }
  };
  for (int it = 1; it <= kIterations; ++it) {
    normalise(r1, s1);
    normalise(r2, s2);
    std::vector<double> u1(n, 0), u2(m, 0);
    double v1 = 0, v2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        u1[i] += u[i][j] * s2[j];
        u2[j] -= u[i][j] * s1[i];
      }
    }
    for (std::size_t i = 0; i < n; ++i) v1 += s1[i] * u1[i];
    for (std::size_t j = 0; j < m; ++j) v2 += s2[j] * u2[j];
    // Regrets floored at zero, later iterations weigh more.
    for (std::size_t i = 0; i < n; ++i) r1[i] = std::max(0.0, r1[i] + u1[i] - v1);
    for (std::size_t j = 0; j < m; ++j) r2[j] = std::max(0.0, r2[j] + u2[j] - v2);
    for (std::size_t i = 0; i < n; ++i) avg1[i] += it * s1[i];
    for (std::size_t j = 0; j < m; ++j) avg2[j] += it * s2[j];
  }
  for (std::vector<double>* avg : {&avg1, &avg2}) {
    double sum = std::accumulate(avg->begin(), avg->end(), 0.0);
    for (double& x : *avg) x /= sum;
  }
  return {avg1, avg2};
}

}  // namespace

Strategy::Strategy() : rng_(std::random_device{}()) {}
Strategy::~Strategy() = default;

void Strategy::init_cfr_strategy(const RulesPtr& rules) {
  kind_ = Kind::CFR;
  rules_ = rules;
}
void Strategy::init_random_strategy(const RulesPtr& rules) {
  kind_ = Kind::RANDOM;
  rules_ = rules;
}
void Strategy::init_greedy_strategy(const RulesPtr& rules) {
  kind_ = Kind::GREEDY;
  rules_ = rules;
}
void Strategy::seed(std::uint64_t value) { rng_.seed(value); }

Action Strategy::get_action(const GameView& view) {
  const RuleData* d = view.state().data();
  if (!d) {
    rules_log("Strategy: get_action on an empty view");
    return {};
  }
  const int me = view.view_player_id();
  const DuelCore& core = view.state().core();
  std::vector<SpellList> mine = enumerate_actions(*d, core.players[static_cast<std::size_t>(me)], kMaxCandidates);
  if (kind_ == Kind::RANDOM) {
    std::uniform_int_distribution<std::size_t> pick(0, mine.size() - 1);
    return to_action(mine[pick(rng_)]);
  }
  Search search{*d, core};
  const SpellList nothing;
  if (kind_ == Kind::GREEDY) {
    return to_action(mine[search.top(mine, {&nothing}, me, 1).front()]);
  }
  std::vector<SpellList> theirs =
      enumerate_actions(*d, core.players[static_cast<std::size_t>(1 - me)], kMaxCandidates);
  // Each side's best replies to doing nothing, then the best candidates against those.
  std::vector<std::size_t> their_myopic = search.top(theirs, {&nothing}, 1 - me, kProbes);
  std::vector<const SpellList*> probes_vs_me, probes_vs_them;
  for (std::size_t i : their_myopic) probes_vs_me.push_back(&theirs[i]);
  for (std::size_t i : search.top(mine, {&nothing}, me, kProbes)) probes_vs_them.push_back(&mine[i]);
  probes_vs_me.push_back(&nothing);
  probes_vs_them.push_back(&nothing);
  std::vector<std::size_t> rows = search.top(mine, probes_vs_me, me, kKeep);
  std::vector<std::size_t> cols = search.top(theirs, probes_vs_them, 1 - me, kKeep);
  // The opponent's myopic move is always one of the columns: the model below needs it.
  auto at = std::find(cols.begin(), cols.end(), their_myopic.front());
  std::size_t myopic_col = static_cast<std::size_t>(at - cols.begin());
  if (at == cols.end()) cols.push_back(their_myopic.front());
  std::vector<std::vector<double>> u(rows.size(), std::vector<double>(cols.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < cols.size(); ++j) u[i][j] = search.payoff(mine[rows[i]], theirs[cols[j]], me, true);
  }
  // Best reply to the opponent model: their equilibrium mix blended with their myopic move.
  std::vector<double> model = regret_matching(u)[1];
  for (double& x : model) x *= 1.0 - kMyopicWeight;
  model[myopic_col] += kMyopicWeight;
  std::vector<double> value(rows.size(), 0.0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < cols.size(); ++j) value[i] += model[j] * u[i][j];
  }
  double best = *std::max_element(value.begin(), value.end());
  // Among moves of (nearly) equal worth the seeded source picks, so duels vary with the seed.
  std::vector<std::size_t> ties;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (value[i] >= best - 1e-9 * (1.0 + std::abs(best))) ties.push_back(i);
  }
  std::uniform_int_distribution<std::size_t> pick(0, ties.size() - 1);
  return to_action(mine[rows[ties[pick(rng_)]]]);
}

}  // namespace duel
