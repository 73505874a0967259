#include "rules/strategy.h"

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <exception>
#include <numeric>
#include <utility>

#include "rules/candidates.h"
#include "rules/evaluate.h"
#include "rules/rules_log.h"

namespace duel {

namespace {

using Spells = std::array<std::vector<const Spell*>, 2>;
using Matrix = std::vector<std::vector<double>>;

// How one kind or level searches.
struct Params {
    std::size_t candidates = 600;   // actions enumerated per player
    std::size_t keep = 8;           // candidates per player in the regret matrix
    std::size_t probes = 3;         // opponent replies each candidate is first scored against
    std::size_t second_turn = 150;  // candidates of a second-turn move
    std::size_t second_keep = 0;    // > 0: an equilibrium of this many a side at each second turn
    int iterations = 400;
    // How much of the opponent model is their best move against an idle enemy; the rest is their
    // regret-matching mix. Players rarely play the equilibrium, and the myopic move is the one a
    // hurried player makes.
    double myopic_weight = 0.5;
    // 0: the best reply (ties drawn by the seeded source); otherwise each candidate is drawn
    // with a weight exp(worth / temperature), worth in health points below the best.
    double temperature = 0;
    // The share of the draw that follows the equilibrium mix itself: where guessing matters the
    // equilibrium spreads over several moves, and a reply to a model alone can be read.
    double equilibrium_share = 0;
    // > 0: the opponent is also modelled as the normal level choosing from their side of the
    // same public state, with this share of the model: a strong player weighs what a good
    // move of theirs would be.
    double predict_weight = 0;
    EvalWeights eval;
};

Params params_of(Strategy::Kind kind, Strategy::Level level) {
    Params p;
    switch (kind) {
        case Strategy::Kind::CFR_1_0:
        case Strategy::Kind::GREEDY: p.eval = EvalWeights::first(); return p;
        case Strategy::Kind::SEARCH2:
            p.keep = 6;
            p.second_turn = 60;
            p.second_keep = 4;
            p.iterations = 200;
            return p;
        case Strategy::Kind::RANDOM: return p;
        case Strategy::Kind::CFR: break;
    }
    switch (level) {
        case Strategy::Level::EASY:
            p.candidates = 30;
            p.keep = 4;
            p.probes = 1;
            p.second_turn = 20;
            p.iterations = 100;
            p.temperature = 8.0;
            p.equilibrium_share = 0.3;
            break;
        case Strategy::Level::NORMAL:
            p.second_turn = 60;
            p.second_keep = 4;
            p.temperature = 0.6;
            p.equilibrium_share = 0.5;
            break;
        case Strategy::Level::HARD:
            p.keep = 10;
            p.probes = 4;
            p.second_turn = 80;
            p.second_keep = 5;
            p.iterations = 600;
            p.temperature = 0.4;
            p.equilibrium_share = 0.4;
            p.predict_weight = 0.95;
            break;
    }
    return p;
}

// A search that yields after each piece of work, so that a caller can stop between pieces.
struct Steps {
    struct promise_type {
        Steps get_return_object() {
            return Steps{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(int) noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    explicit Steps(std::coroutine_handle<promise_type> h) : h(h) {}
    Steps(Steps&& o) noexcept : h(std::exchange(o.h, {})) {}
    Steps& operator=(Steps&&) = delete;
    ~Steps() {
        if (h) h.destroy();
    }
    // Runs to the next piece's end; true once the search is over.
    bool resume() {
        if (!h.done()) h.resume();
        return h.done();
    }
    std::coroutine_handle<promise_type> h;
};

// Regret matching plus over the zero-sum matrix game u (row player's payoff): the average
// strategies of both players, which approach an equilibrium.
std::array<std::vector<double>, 2> regret_matching(const Matrix& u, int iterations) {
    std::size_t n = u.size(), m = u[0].size();
    std::vector<double> r1(n, 0), r2(m, 0), s1(n), s2(m), avg1(n, 0), avg2(m, 0);
    auto normalise = [](const std::vector<double>& r, std::vector<double>& s) {
        double sum = 0;
        for (double x : r) sum += std::max(0.0, x);
        for (std::size_t i = 0; i < r.size(); ++i) {
            s[i] = sum > 0 ? std::max(0.0, r[i]) / sum : 1.0 / static_cast<double>(r.size());
        }
    };
    for (int it = 1; it <= iterations; ++it) {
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

// The row player's worth of the game u when both play the given mixes.
double game_value(const Matrix& u, const std::array<std::vector<double>, 2>& mix) {
    double v = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        for (std::size_t j = 0; j < u[i].size(); ++j) v += mix[0][i] * mix[1][j] * u[i][j];
    }
    return v;
}

}  // namespace

struct Strategy::Search {
    Strategy::Kind kind;
    Params p;
    GameState held;  // keeps the state's table alive while the search runs
    const RuleData& d;
    DuelCore start;
    int me;
    std::mt19937_64& rng;
    std::size_t turns = 0;  // simulated so far
    Action chosen;
    // The moves the final draw chose among, with their chances.
    std::vector<std::pair<SpellList, double>> drawn_from;
    Steps steps;

    Search(Strategy::Kind kind, Params params, const GameView& view, std::mt19937_64& rng)
        : kind(kind),
          p(std::move(params)),
          held(view.state()),
          d(*held.data()),
          start(held.core()),
          me(view.view_player_id()),
          rng(rng),
          steps(run()) {}

    const PlayerRecord& player(const DuelCore& c, int who) const {
        return c.players[static_cast<std::size_t>(who)];
    }

    void resolve(DuelCore& c, const SpellList& a, const SpellList& b, int a_player) {
        Spells spells;
        spells[static_cast<std::size_t>(a_player)] = a;
        spells[static_cast<std::size_t>(1 - a_player)] = b;
        resolve_turn(d, c, spells, nullptr);
        ++turns;
    }

    // The evaluation for `who` after this turn; with `lookahead`, after one more turn in which
    // both sides make their myopic move (or, with second_keep, play that turn's equilibrium),
    // so that what a turn prepares counts.
    double payoff(const SpellList& mine, const SpellList& theirs, int who, bool lookahead = false) {
        DuelCore c = start;
        resolve(c, mine, theirs, who);
        if (lookahead && duel_winners(d, c).empty()) {
            if (p.second_keep > 0) return second_turn_value(c, who);
            SpellList a = myopic(c, who), b = myopic(c, 1 - who);
            resolve(c, a, b, who);
        }
        return evaluate(d, c, who, p.eval);
    }

    // Score of each of `own` for `who` after one turn from `c` against an idle enemy.
    std::vector<double> idle_scores(const DuelCore& c, const std::vector<SpellList>& own, int who) {
        std::vector<double> out;
        out.reserve(own.size());
        const SpellList nothing;
        for (const SpellList& a : own) {
            DuelCore n = c;
            resolve(n, a, nothing, who);
            out.push_back(evaluate(d, n, who, p.eval));
        }
        return out;
    }

    // The best move of `who` after one turn against an idle enemy.
    SpellList myopic(const DuelCore& c, int who) {
        std::vector<SpellList> own = enumerate_actions(d, player(c, who), p.second_turn);
        std::vector<double> v = idle_scores(c, own, who);
        return own[static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin())];
    }

    // The first `keep` indices by score, best first (stable among equals).
    static std::vector<std::size_t> best_of(const std::vector<double>& scores, std::size_t keep) {
        std::vector<std::size_t> order(scores.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
        order.resize(std::min(keep, order.size()));
        return order;
    }

    // The worth for `who` of the second turn from `c`, both sides playing that turn's
    // equilibrium among their best myopic moves.
    double second_turn_value(const DuelCore& c, int who) {
        std::array<std::vector<SpellList>, 2> moves;
        for (int side = 0; side < 2; ++side) {
            int actor = side == 0 ? who : 1 - who;
            std::vector<SpellList> own = enumerate_actions(d, player(c, actor), p.second_turn);
            for (std::size_t i : best_of(idle_scores(c, own, actor), p.second_keep))
                moves[side].push_back(own[i]);
        }
        Matrix u(moves[0].size(), std::vector<double>(moves[1].size()));
        for (std::size_t i = 0; i < moves[0].size(); ++i) {
            for (std::size_t j = 0; j < moves[1].size(); ++j) {
                DuelCore n = c;
                resolve(n, moves[0][i], moves[1][j], who);
                u[i][j] = evaluate(d, n, who, p.eval);
            }
        }
        return game_value(u, regret_matching(u, p.iterations / 2));
    }

    // Scores of `own` for `who`, on average against `replies`, one candidate a piece.
    // (`replies` by value: the coroutine outlives the caller's expression.)
    Steps score(const std::vector<SpellList>& own, std::vector<const SpellList*> replies, int who,
                std::vector<double>& out) {
        out.clear();
        for (const SpellList& a : own) {
            double sum = 0;
            for (const SpellList* r : replies) sum += payoff(a, *r, who);
            out.push_back(sum / static_cast<double>(replies.size()));
            co_yield 0;
        }
    }

    // The normal level's choice for the opponent from their side of the held state, as the
    // moves it draws among with their chances; its work counts as this search's.
    Steps predict(std::vector<std::pair<SpellList, double>>& out) {
        GameView theirs;
        if (!theirs.init(held, 1 - me)) co_return;
        Params model = params_of(Strategy::Kind::CFR, Strategy::Level::NORMAL);
        model.predict_weight = 0;  // the model does not model us in turn
        Search inner(Strategy::Kind::CFR, std::move(model), theirs, rng);
        for (;;) {
            const std::size_t before = inner.turns;
            const bool done = inner.steps.resume();
            turns += inner.turns - before;
            if (done) break;
            co_yield 0;
        }
        out = std::move(inner.drawn_from);
    }

    Steps run() {
        const DuelCore& c = start;
        std::vector<std::pair<SpellList, double>> predicted;
        if (p.predict_weight > 0 && kind == Strategy::Kind::CFR)
            for (Steps s = predict(predicted); !s.resume();) co_yield 0;
        std::vector<SpellList> mine = enumerate_actions(d, player(c, me), p.candidates);
        if (kind == Strategy::Kind::RANDOM) {
            std::uniform_int_distribution<std::size_t> pick(0, mine.size() - 1);
            chosen = to_action(mine[pick(rng)]);
            co_return;
        }
        const SpellList nothing;
        std::vector<double> scores;
        auto top = [&](const std::vector<double>& s, std::size_t keep) { return best_of(s, keep); };
        for (Steps s = score(mine, {&nothing}, me, scores); !s.resume();) co_yield 0;
        std::vector<std::size_t> my_idle = top(scores, p.probes);
        if (kind == Strategy::Kind::GREEDY) {
            chosen = to_action(mine[my_idle.front()]);
            co_return;
        }
        std::vector<SpellList> theirs = enumerate_actions(d, player(c, 1 - me), p.candidates);
        // Each side's best replies to doing nothing, then the best candidates against those.
        for (Steps s = score(theirs, {&nothing}, 1 - me, scores); !s.resume();) co_yield 0;
        std::vector<std::size_t> their_myopic = top(scores, p.probes);
        std::vector<const SpellList*> probes_vs_me, probes_vs_them;
        for (std::size_t i : their_myopic) probes_vs_me.push_back(&theirs[i]);
        for (std::size_t i : my_idle) probes_vs_them.push_back(&mine[i]);
        probes_vs_me.push_back(&nothing);
        probes_vs_them.push_back(&nothing);
        for (Steps s = score(mine, probes_vs_me, me, scores); !s.resume();) co_yield 0;
        std::vector<std::size_t> rows = top(scores, p.keep);
        for (Steps s = score(theirs, probes_vs_them, 1 - me, scores); !s.resume();) co_yield 0;
        std::vector<std::size_t> cols = top(scores, p.keep);
        // The opponent's myopic move is always one of the columns: the model below needs it.
        auto at = std::find(cols.begin(), cols.end(), their_myopic.front());
        std::size_t myopic_col = static_cast<std::size_t>(at - cols.begin());
        if (at == cols.end()) cols.push_back(their_myopic.front());
        // The predicted moves are columns too, each with its chance.
        std::vector<double> predicted_share;
        for (const auto& [move, chance] : predicted) {
            auto same = std::find(theirs.begin(), theirs.end(), move);
            const std::size_t index = static_cast<std::size_t>(same - theirs.begin());
            if (same == theirs.end()) theirs.push_back(move);
            auto in_cols = std::find(cols.begin(), cols.end(), index);
            const std::size_t col = static_cast<std::size_t>(in_cols - cols.begin());
            if (in_cols == cols.end()) cols.push_back(index);
            predicted_share.resize(cols.size(), 0.0);
            predicted_share[col] += chance;
        }
        Matrix u(rows.size(), std::vector<double>(cols.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (std::size_t j = 0; j < cols.size(); ++j) {
                u[i][j] = payoff(mine[rows[i]], theirs[cols[j]], me, true);
                co_yield 0;
            }
        }
        std::array<std::vector<double>, 2> mix = regret_matching(u, p.iterations);
        if (kind == Strategy::Kind::SEARCH2) {
            chosen = to_action(mine[rows[draw(mix[0])]]);
            co_return;
        }
        // Reply to the opponent model: their equilibrium mix blended with their myopic move.
        std::vector<double> model = mix[1];
        for (double& x : model) x *= 1.0 - p.myopic_weight;
        model[myopic_col] += p.myopic_weight;
        if (!predicted_share.empty()) {
            predicted_share.resize(cols.size(), 0.0);
            for (std::size_t j = 0; j < cols.size(); ++j)
                model[j] =
                    (1 - p.predict_weight) * model[j] + p.predict_weight * predicted_share[j];
        }
        std::vector<double> value(rows.size(), 0.0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (std::size_t j = 0; j < cols.size(); ++j) value[i] += model[j] * u[i][j];
        }
        std::vector<double> chances;
        chosen = to_action(mine[rows[pick(value, mix[0], chances)]]);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (chances[i] > 0) drawn_from.emplace_back(mine[rows[i]], chances[i]);
    }

    // An index drawn with the given weights; tiny shares are dropped, so a mix never plays a
    // move the equilibrium all but rejects.
    std::size_t draw(std::vector<double> weights) {
        for (double& w : weights) w = w < 0.03 ? 0.0 : w;
        if (std::accumulate(weights.begin(), weights.end(), 0.0) <= 0) return 0;
        return std::discrete_distribution<std::size_t>(weights.begin(), weights.end())(rng);
    }

    // The candidate to play by worth: the best (ties drawn) without a temperature, else a draw
    // that favours the better ones.
    // `chances` gets the chance of each candidate.
    std::size_t pick(const std::vector<double>& value, const std::vector<double>& equilibrium,
                     std::vector<double>& chances) {
        double best = *std::max_element(value.begin(), value.end());
        if (p.temperature <= 0) {
            // Among moves of (nearly) equal worth the seeded source picks, so duels vary with the
            // seed.
            std::vector<std::size_t> ties;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] >= best - 1e-9 * (1.0 + std::abs(best))) ties.push_back(i);
            }
            chances.assign(value.size(), 0.0);
            for (std::size_t i : ties) chances[i] = 1.0 / static_cast<double>(ties.size());
            std::uniform_int_distribution<std::size_t> one(0, ties.size() - 1);
            return ties[one(rng)];
        }
        std::vector<double> weights;
        for (double v : value)
            weights.push_back(std::exp(std::max(-50.0, (v - best) / p.temperature)));
        const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
        for (std::size_t i = 0; i < weights.size(); ++i) {
            const double eq = equilibrium[i] < 0.03 ? 0.0 : equilibrium[i];
            weights[i] = (1 - p.equilibrium_share) * weights[i] / sum + p.equilibrium_share * eq;
        }
        const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
        chances.clear();
        for (double w : weights) chances.push_back(w / total);
        return std::discrete_distribution<std::size_t>(weights.begin(), weights.end())(rng);
    }
};

Strategy::Strategy() : rng_(std::random_device{}()) {}
Strategy::~Strategy() = default;

void Strategy::init_cfr_strategy(const RulesPtr& rules, Level level) {
    kind_ = Kind::CFR;
    level_ = level;
    rules_ = rules;
    search_.reset();
}
void Strategy::init_cfr_1_0_strategy(const RulesPtr& rules) {
    init_cfr_strategy(rules);
    kind_ = Kind::CFR_1_0;
}
void Strategy::init_search2_strategy(const RulesPtr& rules) {
    init_cfr_strategy(rules);
    kind_ = Kind::SEARCH2;
}
void Strategy::init_random_strategy(const RulesPtr& rules) {
    init_cfr_strategy(rules);
    kind_ = Kind::RANDOM;
}
void Strategy::init_greedy_strategy(const RulesPtr& rules) {
    init_cfr_strategy(rules);
    kind_ = Kind::GREEDY;
}
void Strategy::seed(std::uint64_t value) { rng_.seed(value); }

void Strategy::begin(const GameView& view) {
    search_.reset();
    if (!view.state().data()) {
        rules_log("Strategy: get_action on an empty view");
        return;
    }
    search_ = std::make_unique<Search>(kind_, params_of(kind_, level_), view, rng_);
}

bool Strategy::step(std::size_t turns) {
    if (!search_) return true;
    const std::size_t until = search_->turns + std::max<std::size_t>(turns, 1);
    while (search_->turns < until) {
        if (search_->steps.resume()) return true;
    }
    return search_->steps.h.done();
}

bool Strategy::ready() const { return search_ && search_->steps.h.done(); }

Action Strategy::take_action() {
    if (!search_) return {};
    while (!search_->steps.resume()) {
    }
    Action a = std::move(search_->chosen);
    search_.reset();
    return a;
}

Action Strategy::get_action(const GameView& view) {
    begin(view);
    return take_action();
}

const char* Strategy::level_name(Level level) {
    switch (level) {
        case Level::EASY: return "easy";
        case Level::HARD: return "hard";
        case Level::NORMAL: break;
    }
    return "normal";
}

bool Strategy::level_of_name(std::string_view name, Level& level) {
    for (Level l : {Level::EASY, Level::NORMAL, Level::HARD}) {
        if (name == level_name(l)) {
            level = l;
            return true;
        }
    }
    return false;
}

}  // namespace duel
