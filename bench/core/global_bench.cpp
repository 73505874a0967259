// `load` and `save` of a saved data file with the built-in rule set and 50 queued AI duels,
// each a whole duel's final state. Goals: load at most 20 ms, save at most 5 ms.
#include "global/data_dir.h"
#include "global/global.h"
#include "rules/game_state.h"
#include "rules/game_view.h"
#include "rules/strategy.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace duel {
namespace {

namespace fs = std::filesystem;

// A finished duel between two random players, as the AI backend would queue it.
Json finished_duel_state(const RulesPtr& rules, uint64_t seed) {
    GameState state;
    state.init(rules, {std::vector<std::string>{"bloodlust", "regulation"},
                       std::vector<std::string>{"conjuration", "tricks", "refinement"}});
    Strategy a, b;
    a.init_random_strategy(rules);
    b.init_random_strategy(rules);
    a.seed(seed);
    b.seed(seed + 1);
    while (state.winners().empty() && state.turn_number() < 60) {
        GameView v0, v1;
        v0.init(state, 0);
        v1.init(state, 1);
        state.simulate({a.get_action(v0), b.get_action(v1)});
    }
    return state.as_json();
}

// A data directory holding the file, for the whole run of the program.
class Fixture {
public:
    Fixture() {
        Global g(dir_.path(), DUEL_TEST_RES_DIR);
        g.load();
        for (uint64_t i = 0; i < 50; ++i)
            g.unsubmitted_games.push_back(
                {"1.0.0", std::make_shared<const Json>(finished_duel_state(g.get_rules(), i))});
        g.save();
        bytes_ = fs::file_size(g.saved_data_path());
    }
    const fs::path& dir() const { return dir_.path(); }
    uintmax_t bytes() const { return bytes_; }

private:
    test::TempDir dir_;
    uintmax_t bytes_ = 0;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadWith50QueuedDuels(benchmark::State& state) {
    Global g(fixture().dir(), DUEL_TEST_RES_DIR);
    for (auto _ : state) {
        g.load();
        benchmark::DoNotOptimize(g.unsubmitted_games.data());
    }
    if (g.unsubmitted_games.size() != 50) state.SkipWithError("the saved duels did not load");
    state.counters["file_bytes"] = double(fixture().bytes());
}
BENCHMARK(BM_LoadWith50QueuedDuels)->Unit(benchmark::kMillisecond);

void BM_SaveWith50QueuedDuels(benchmark::State& state) {
    Global g(fixture().dir(), DUEL_TEST_RES_DIR);
    g.load();
    for (auto _ : state) {
        if (!g.save()) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveWith50QueuedDuels)->Unit(benchmark::kMillisecond);

// The text alone, without the file: what `save` spends before touching the disk.
void BM_SavedDataText(benchmark::State& state) {
    Global g(fixture().dir(), DUEL_TEST_RES_DIR);
    g.load();
    for (auto _ : state) benchmark::DoNotOptimize(g.saved_data_text());
}
BENCHMARK(BM_SavedDataText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel
