#include "rules/strategy.h"

#include <algorithm>
#include <numeric>

#include "rules/candidates.h"
#include "rules/evaluate.h"
#include "rules/rules_log.h"

namespace duel {

namespace {

constexpr std::size_t kMaxCandidates = 600;
constexpr std::size_t kKeep = 8;        // candidates per player in the regret matrix
constexpr std::size_t kProbes = 3;      // opponent replies each candidate is first scored against
constexpr int kIterations = 400;

struct Search {
  const RuleData& d;
  const DuelCore& start;

  double payoff(const SpellList& mine, const SpellList& theirs, int me) const {
    DuelCore c = start;
    std::array<std::vector<const Spell*>, 2> spells;
    spells[static_cast<std::size_t>(me)] = mine;
    spells[static_cast<std::size_t>(1 - me)] = theirs;
    resolve_turn(d, c, spells, nullptr);
    return evaluate(d, c, me);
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

std::vector<double> regret_matching(const std::vector<std::vector<double>>& u) {
  std::size_t n = u.size(), m = u[0].size();
  std::vector<double> r1(n, 0), r2(m, 0), s1(n), s2(m), avg(n, 0);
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
    // Regret matching plus: regrets floored at zero, later iterations weigh more.
    for (std::size_t i = 0; i < n; ++i) r1[i] = std::max(0.0, r1[i] + u1[i] - v1);
    for (std::size_t j = 0; j < m; ++j) r2[j] = std::max(0.0, r2[j] + u2[j] - v2);
    for (std::size_t i = 0; i < n; ++i) avg[i] += it * s1[i];
  }
  double sum = std::accumulate(avg.begin(), avg.end(), 0.0);
  for (double& x : avg) x /= sum;
  // Drop the noise of options that are nearly never played.
  double kept = 0;
  for (double& x : avg) {
    if (x < 0.03) x = 0;
    kept += x;
  }
  if (kept <= 0) return std::vector<double>(n, 1.0 / static_cast<double>(n));
  for (double& x : avg) x /= kept;
  return avg;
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
  // First each side's best replies to doing nothing, then the best against those replies.
  std::vector<const SpellList*> probes_vs_me, probes_vs_them;
  for (std::size_t i : search.top(theirs, {&nothing}, 1 - me, kProbes)) probes_vs_me.push_back(&theirs[i]);
  for (std::size_t i : search.top(mine, {&nothing}, me, kProbes)) probes_vs_them.push_back(&mine[i]);
  probes_vs_me.push_back(&nothing);
  probes_vs_them.push_back(&nothing);
  std::vector<std::size_t> rows = search.top(mine, probes_vs_me, me, kKeep);
  std::vector<std::size_t> cols = search.top(theirs, probes_vs_them, 1 - me, kKeep);
  std::vector<std::vector<double>> u(rows.size(), std::vector<double>(cols.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < cols.size(); ++j) u[i][j] = search.payoff(mine[rows[i]], theirs[cols[j]], me);
  }
  std::vector<double> mix = regret_matching(u);
  std::discrete_distribution<std::size_t> pick(mix.begin(), mix.end());
  return to_action(mine[rows[pick(rng_)]]);
}

}  // namespace duel
