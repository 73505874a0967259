// Goals (Release build): the CPU time of one frame of the duel screen while a turn plays back
// with spell effects in flight is at most 1 ms headless (the null renderer) and at most 4 ms at the
// 99th percentile in a real window. The window case needs a display: run it under Xvfb,
//   xvfb-run -a build/bin/game_bench --benchmark_filter=Window
// (it is skipped on the dummy video driver). Counters: median and p99 of the frames, in ms, of
// the game thread's CPU time; the window case adds the whole process's (process_*), which
// under Xvfb includes the software GL driver's own drawing threads.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "backends/random_ai.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "platform/sdl_renderer.h"
#include "platform/test_harness.h"
#include "platform/tree_drawer.h"
#include "scenes/game.h"
#include "scenes/game_effects.h"
#include "support/bench_client.h"
#include "support/frame_samples.h"

namespace duel {
namespace {

// AI duels on the duel screen, one after the other, each turn queueing what can be cast.
class DuelRunner {
public:
    DuelRunner() { new_duel(); }
    TestHarness& harness() { return client_.harness(); }
    bool ok() const { return game() != nullptr; }
    Game* game() const { return client_.game(); }

    // Commits a turn when the screen is choosing, starts a new duel when one ended.
    void keep_going() {
        Game* g = game();
        if (!g || g->is_leaving()) {
            if (!global().scene_loader->is_changing()) new_duel();
            return;
        }
        if (g->ui_state != Game::CHOOSING_SPELLS) return;
        for (const Book* book : g->state.players()[0].books)
            for (const std::string& id : book->get_spells())
                if (const Spell* spell = global().backend->rules->get_spell(id))
                    if (g->player_can_cast(*spell) || g->player_can_unlock_spell(*spell))
                        g->on_spell_enqueue(spell);
        g->on_end_turn_button_pressed();
    }
    bool effects_in_flight() const {
        Game* g = game();
        if (!g || g->ui_state != Game::SHOWING_SIMULATION) return false;
        auto* effects = g->get_node_as<SpellEffects>("ui/spell_animation_area/spell_effects");
        return effects && effects->running() > 0;
    }

private:
    void new_duel() {
        client_.open_duel(std::make_unique<RandomAiBackend>(),
                          {"bloodlust", "regulation", "conjuration"});
    }

    BenchClient client_;
};

// Frames of playback with effects in flight: each measured frame is one iteration, timed by
// the CPU time of the game's thread; `all_threads` also reports the whole process's (a GL
// driver that draws on threads of its own, as under Xvfb, is counted there).
void measure(benchmark::State& state, DuelRunner& runner, bool all_threads) {
    std::vector<double> thread_samples, process_samples;
    for (auto _ : state) {
        double thread_spent = 0, process_spent = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            runner.keep_going();
            const bool in_flight = runner.effects_in_flight();
            const double thread_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
            runner.harness().frames(1);
            thread_spent = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start;
            process_spent = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
            if (in_flight) break;
        }
        state.SetIterationTime(thread_spent);
        thread_samples.push_back(thread_spent);
        process_samples.push_back(process_spent);
    }
    report_frame_samples(state, thread_samples, "");
    if (all_threads) report_frame_samples(state, process_samples, "process_");
}

void BM_PlaybackFrameHeadless(benchmark::State& state) {
    DuelRunner runner;
    NullRenderer renderer;
    TreeDrawer drawer(renderer);
    runner.harness().app().set_drawer(&drawer);
    if (runner.ok()) {
        measure(state, runner, false);
    } else {
        state.SkipWithError("the duel screen did not start");
    }
    runner.harness().app().set_drawer(nullptr);
}
BENCHMARK(BM_PlaybackFrameHeadless)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3000);

void BM_PlaybackFrameWindow(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 ||
        std::string(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "") == "dummy") {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("duel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          1280, 720, SDL_WINDOW_SHOWN);
    std::unique_ptr<SdlRenderer> renderer =
        window ? SdlRenderer::create_for_window(window) : nullptr;
    if (!renderer) {
        state.SkipWithError("no window renderer");
        if (window) SDL_DestroyWindow(window);
        return;
    }
    {
        DuelRunner runner;
        TreeDrawer drawer(*renderer);
        runner.harness().app().set_drawer(&drawer);
        if (runner.ok()) {
            measure(state, runner, true);
        } else {
            state.SkipWithError("the duel screen did not start");
        }
        runner.harness().app().set_drawer(nullptr);
    }
    renderer.reset();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_PlaybackFrameWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1500);

}  // namespace
}  // namespace duel
