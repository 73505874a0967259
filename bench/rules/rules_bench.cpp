// Speed of the rules library: one mid-duel turn resolved into records (goal: at most 20 us),
// the same and a state written as text directly (the server's path),
// one AI decision (goal: median at most 30 ms) and a whole AI-against-AI duel (at most 1 s).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <sstream>

#include "rules/game_view.h"
#include "rules/rules_log.h"
#include "rules/strategy.h"

namespace duel {
namespace {

RulesPtr rules() {
    static RulesPtr r = [] {
        set_rules_log_sink([](std::string_view) {});
        auto loaded = std::make_shared<GameRules>();
        std::ifstream in(std::string(DUEL_TEST_RES_DIR) + "/data/rules.json");
        std::stringstream text;
        text << in.rdbuf();
        if (!loaded->load_json_string(text.str())) std::abort();
        return loaded;
    }();
    return r;
}

const std::array<std::vector<std::string>, 2> kBooks{
    std::vector<std::string>{"bloodlust", "regulation", "enticement"},
    std::vector<std::string>{"conjuration", "tricks", "contrition"}};

// A duel of three books a side drawn with `rng`, and its two AIs seeded from it.
GameState new_ai_duel(std::mt19937_64& rng, std::array<Strategy, 2>& ai) {
    std::vector<std::string> ids = rules()->book_ids();
    std::shuffle(ids.begin(), ids.end(), rng);
    GameState s;
    s.init(rules(), {std::vector(ids.begin(), ids.begin() + 3),
                     std::vector(ids.begin() + 3, ids.begin() + 6)});
    for (int p = 0; p < 2; ++p) {
        ai[static_cast<std::size_t>(p)].init_cfr_strategy(rules());
        ai[static_cast<std::size_t>(p)].seed(rng());
    }
    return s;
}

// Both AIs' actions for the next turn of `s`.
Turn ai_turn(const GameState& s, std::array<Strategy, 2>& ai) {
    Turn turn;
    for (int p = 0; p < 2; ++p) {
        GameView v;
        v.init(s, p);
        turn[static_cast<std::size_t>(p)] = ai[static_cast<std::size_t>(p)].get_action(v);
    }
    return turn;
}

// Positions after `turns` turns of two seeded AIs, of duels still running: what a decision
// in the middle of a duel looks at.
std::vector<GameState> mid_duels(int turns, int count) {
    std::vector<GameState> out;
    for (int n = 0; static_cast<int>(out.size()) < count && n < 50 * count; ++n) {
        // Three books a side, drawn anew for each position.
        std::mt19937_64 rng(static_cast<std::uint64_t>(100 + n));
        std::array<Strategy, 2> ai;
        GameState s = new_ai_duel(rng, ai);
        for (int t = 0; t < turns && s.winners().empty(); ++t) s.simulate(ai_turn(s, ai));
        if (s.winners().empty()) out.push_back(s);
    }
    if (out.empty()) std::abort();
    return out;
}

// A position four turns in, and a busy turn from it: three spells a side, attacks into
// shields, stickies on both sides.
GameState busy_position(Turn* next) {
    GameState s;
    s.init(rules(), kBooks);
    s.simulate(
        {Action{"bloodlust_tech", "bloodlust_1"}, Action{"conjuration_tech", "conjuration_1"}});
    s.simulate({Action{"enticement_tech", "enticement_1", "bloodlust_1"},
                Action{"tricks_tech", "tricks_1"}});
    s.simulate({Action{"regulation_tech", "regulation_1", "bloodlust_1"},
                Action{"contrition_tech", "conjuration_1"}});
    s.simulate(
        {Action{"bloodlust_tech", "bloodlust_1"}, Action{"conjuration_tech", "contrition_1"}});
    *next = Turn{Action{"regulation_1", "bloodlust_2", "enticement_1"},
                 Action{"tricks_1", "conjuration_2", "contrition_1"}};
    if (!s.is_valid_action(0, (*next)[0]) || !s.is_valid_action(1, (*next)[1])) std::abort();
    return s;
}

// The busy turn resolved into records, as a tree (what the client replays) or as the text the
// server sends (as_text 1). Timed with everything around the call: copying the state and
// releasing the records.
void BM_SimulateEventsMidDuel(benchmark::State& bench) {
    Turn turn;
    const GameState s = busy_position(&turn);
    for (auto _ : bench) {
        GameState copy = s;
        if (bench.range(0)) {
            std::string text = copy.simulate_events_text(turn);
            benchmark::DoNotOptimize(text);
        } else {
            nlohmann::ordered_json events = copy.simulate_events(turn);
            benchmark::DoNotOptimize(events);
        }
    }
}
BENCHMARK(BM_SimulateEventsMidDuel)
    ->ArgName("as_text")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// Resolution alone, without records: what the AI pays per simulated turn.
void BM_SimulateMidDuel(benchmark::State& bench) {
    Turn turn;
    const GameState s = busy_position(&turn);
    for (auto _ : bench) {
        GameState copy = s;
        copy.simulate(turn);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SimulateMidDuel)->Unit(benchmark::kMicrosecond);

// A mid-duel state written as JSON text: the tree's dump, or written directly (as_text 1),
// what the server stores and pushes every turn.
void BM_StateTextMidDuel(benchmark::State& bench) {
    const GameState s = mid_duels(8, 1).front();
    for (auto _ : bench) {
        std::string text = bench.range(0) ? s.as_json_text() : s.as_json().dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_StateTextMidDuel)->ArgName("as_text")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The copy that the benchmark above includes, to tell the two apart.
void BM_CopyMidDuelState(benchmark::State& bench) {
    GameState s = mid_duels(5, 1).front();
    for (auto _ : bench) {
        GameState copy = s;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyMidDuelState)->Unit(benchmark::kMicrosecond);

// One decision per iteration, cycling through the positions and both seats.
void get_actions(benchmark::State& bench, const std::vector<GameState>& positions, int seed) {
    Strategy ai;
    ai.init_cfr_strategy(rules());
    ai.seed(seed);
    std::size_t i = 0;
    for (auto _ : bench) {
        GameView v;
        v.init(positions[i % positions.size()], static_cast<int>(i % 2));
        benchmark::DoNotOptimize(ai.get_action(v));
        ++i;
    }
}

void BM_GetActionMidDuel(benchmark::State& bench) {
    static const std::vector<GameState> positions = mid_duels(5, 8);
    get_actions(bench, positions, 1);
}
BENCHMARK(BM_GetActionMidDuel)->Unit(benchmark::kMillisecond);

// Later on, with more learned and more mana, there are more moves to weigh.
void BM_GetActionLateDuel(benchmark::State& bench) {
    static const std::vector<GameState> positions = mid_duels(9, 8);
    get_actions(bench, positions, 2);
}
BENCHMARK(BM_GetActionLateDuel)->Unit(benchmark::kMillisecond);

void BM_WholeCfrDuel(benchmark::State& bench) {
    std::mt19937_64 rng(42);
    double turns = 0, duels = 0;
    for (auto _ : bench) {
        std::array<Strategy, 2> ai;
        GameState s = new_ai_duel(rng, ai);
        while (s.winners().empty()) {
            s.simulate_events(ai_turn(s, ai));
        }
        turns += s.history().size();
        duels += 1;
    }
    bench.counters["turns"] = turns / std::max(1.0, duels);
}
BENCHMARK(BM_WholeCfrDuel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel
