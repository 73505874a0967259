// Goal (Release build): a frame of the duel screen with the tutorial's spotlight blocker over
// it (dimmed view, the hole moving between targets, a lesson tooltip open) costs at most 4 ms
// of CPU at the 99th percentile in a real window. The window case needs a display:
//   xvfb-run -a build/bin/tutorial_bench --benchmark_filter=Window
// (skipped on the dummy video driver). Counters: median and p99 of the frames in ms, of the
// game thread's CPU time, and of the whole process's (process_*: a GL driver's threads).
// The argument: 0 keeps one lesson open (the dimmed view and its hole), 40 moves the lesson
// on every 40 frames (a tooltip summoned and the spotlight moved each time).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "backends/tutorial.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "platform/sdl_renderer.h"
#include "platform/test_harness.h"
#include "platform/tree_drawer.h"
#include "scenes/game.h"
#include "support/bench_client.h"
#include "support/frame_samples.h"
#include "tutorial/tutorial_overlay.h"

namespace duel {
namespace {

Task<> keep_pointing(TutorialOverlay* overlay, std::vector<Control*> targets) {
    for (size_t i = 0;; ++i)
        co_await overlay->show_tooltip(targets[i % targets.size()], "Tap [b]here[/b] now!", true);
}

// The duel screen against the scripted opponent with the overlay pointing at its elements.
class SpotlightRunner {
public:
    SpotlightRunner() {
        client_.open_duel(std::make_unique<TutorialBackend>(), {"bloodlust", "regulation"});
        Game* g = game();
        if (!g) return;
        overlay_ = h_.root().add(TutorialOverlay::create());
        if (!overlay_) return;
        h_.frame();
        std::vector<Control*> targets;
        for (const char* path : {"ui/end_turn_button", "ui/my_avatar", "ui/spell_animation_area"})
            if (auto* c = g->get_node_as<Control>(path)) targets.push_back(c);
        if (!targets.empty()) overlay_->start(keep_pointing(overlay_, targets));
    }
    TestHarness& harness() { return client_.harness(); }
    bool ok() const { return overlay_ && game(); }
    // Every `period` frames (never for 0) the lesson moves on: the press closes it and the
    // next target is lit, so those frames summon a tooltip and move the spotlight.
    void step(int frame, int period) {
        if (period > 0 && frame % period == period - 1) {
            h_.clock().set(h_.clock().now_ms() + 600);
            overlay_->close_blocker();
            if (overlay_->force_click_rect) {
                const Rect r = *overlay_->force_click_rect;
                h_.app().push_event(AppEvent::press({r.x + r.w / 2, r.y + r.h / 2}));
            }
        }
    }
    Game* game() const { return client_.game(); }

private:
    BenchClient client_;
    TestHarness& h_ = client_.harness();
    TutorialOverlay* overlay_ = nullptr;
};

// The benchmark's argument is the period of lesson changes in frames (0: one lesson stays).
void measure(benchmark::State& state, SpotlightRunner& runner, bool all_threads) {
    const int period = int(state.range(0));
    std::vector<double> thread_samples, process_samples;
    int frame = 0;
    for (auto _ : state) {
        runner.step(frame++, period);
        const double thread_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        runner.harness().frames(1);
        const double thread_spent = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start;
        state.SetIterationTime(thread_spent);
        thread_samples.push_back(thread_spent);
        process_samples.push_back(cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start);
    }
    report_frame_samples(state, thread_samples, "");
    if (all_threads) report_frame_samples(state, process_samples, "process_");
}

void BM_SpotlightFrameHeadless(benchmark::State& state) {
    SpotlightRunner runner;
    NullRenderer renderer;
    TreeDrawer drawer(renderer);
    runner.harness().app().set_drawer(&drawer);
    if (runner.ok())
        measure(state, runner, false);
    else
        state.SkipWithError("the duel screen or the overlay did not start");
    runner.harness().app().set_drawer(nullptr);
}
BENCHMARK(BM_SpotlightFrameHeadless)
    ->Arg(0)
    ->Arg(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2000);

void BM_SpotlightFrameWindow(benchmark::State& state) {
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
        SpotlightRunner runner;
        TreeDrawer drawer(*renderer);
        runner.harness().app().set_drawer(&drawer);
        if (runner.ok())
            measure(state, runner, true);
        else
            state.SkipWithError("the duel screen or the overlay did not start");
        runner.harness().app().set_drawer(nullptr);
    }
    renderer.reset();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_SpotlightFrameWindow)
    ->Arg(0)
    ->Arg(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1500);

}  // namespace
}  // namespace duel
