// The turn table of a 30-turn duel: replaying the turns for the health column and building
// its rows, as the results screen does when it starts (and the frame that releases the rows
// of the drawing before). Goal: at most 5 ms.
#include "components/game_history.h"
#include "global/global.h"
#include "platform/layout.h"
#include "platform/test_harness.h"
#include "rules/game_state.h"
#include "rules/strategy.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

namespace duel {
namespace {

constexpr int kTurns = 30;

// 30 turns of two random players with three books each; the turns go on being resolved
// after someone falls, so the table has its 30 rows whatever the seed.
std::shared_ptr<GameState> thirty_turns(const RulesPtr& rules) {
    auto state = std::make_shared<GameState>();
    state->init(rules, {std::vector<std::string>{"bloodlust", "regulation", "conjuration"},
                        std::vector<std::string>{"tricks", "contrition", "enticement"}});
    Strategy ai[2];
    for (int p = 0; p < 2; ++p) {
        ai[p].init_random_strategy(rules);
        ai[p].seed(uint64_t(40 + p));
    }
    for (int t = 0; t < kTurns; ++t) {
        Turn turn;
        for (int p = 0; p < 2; ++p) {
            GameView view;
            view.init(*state, p);
            turn[size_t(p)] = ai[p].get_action(view);
        }
        state->simulate(turn);
    }
    return state;
}

void BM_TableOfThirtyTurns(benchmark::State& bench) {
    test::TempDir temp;
    Global global(temp.path(), DUEL_TEST_RES_DIR);
    global.load();
    TestHarness h;
    std::shared_ptr<GameState> state = thirty_turns(global.get_rules());
    size_t rows = 0;
    for (auto _ : bench) {
        // A fresh table on screen, as the results screen has when it starts.
        bench.PauseTiming();
        std::unique_ptr<Node> made = Layouts::instantiate("components/game_history");
        auto* table = dynamic_cast<GameHistory*>(made.get());
        if (!table) {
            bench.SkipWithError("the turn table's layout does not build");
            return;
        }
        h.root().add_child(std::move(made));
        bench.ResumeTiming();

        table->set_view_player_id(1);
        table->set_state(state);
        h.frame();
        rows = table->rows()->child_count();

        bench.PauseTiming();
        table->queue_free();
        h.frame();
        bench.ResumeTiming();
    }
    if (rows != size_t(kTurns)) bench.SkipWithError("not 30 rows");
}
BENCHMARK(BM_TableOfThirtyTurns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel
