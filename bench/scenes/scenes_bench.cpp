// Goals (Release build):
//   BM_SceneChange/<screen>: no frame of a change spends more than 16 ms loading; the frame
//     of the swap (the last step, the new screen's start) is reported apart
//   BM_ChangeDrawnInAWindow: a change back and forth drawn in an SDL window (x11 under
//     `xvfb-run -a`, the dummy driver's software window otherwise), CPU time per frame at the
//     median and the 99th percentile, within the 16.7 ms of a 60 Hz frame
// The animations run on the harness's virtual clock (1/60 s a frame); the loading budget
// is measured on the real clock, as in the game.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/layout.h"
#include "platform/resources.h"
#include "platform/sdl_renderer.h"
#include "platform/tree_drawer.h"
#include "scene_fixture.h"

namespace duel::test {
namespace {

namespace fs = std::filesystem;

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double cpu_ms(clockid_t which) {
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The median and the 99th percentile of a list of figures.
void report(benchmark::State& state, const std::string& name, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    state.counters[name + "_median_ms"] = v[v.size() / 2];
    state.counters[name + "_p99_ms"] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The real clock for the loading budget, as the game's App reads it.
struct RealMs : Clock {
    uint64_t now_ms() const override { return uint64_t(duel::test::now_ms()); }
};

std::vector<std::string> screens() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(DUEL_TEST_RES_DIR) / "scenes"))
        if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

void BM_SceneChange(benchmark::State& state) {
    const std::string screen = screens().at(size_t(state.range(0)));
    state.SetLabel(screen);
    RealServices env;
    RealMs real;
    env.loader->set_load_clock(&real);
    double worst_loading = 0, worst_swap = 0, frames_loading = 0;
    int changes = 0;
    bool swapped = false;
    env.loader->scene_changed.connect(env.loader, [&](Node*) { swapped = true; });
    for (auto _ : state) {
        // Cold, as the first time the screen is asked for.
        state.PauseTiming();
        env.reach(RealServices::main_screen(), true);
        Resources::clear_cache();
        Layouts::clear_cache();
        env.hold_a_duel();
        state.ResumeTiming();
        env.loader->goto_scene(screen);
        int loading = 0;
        while (env.loader->is_changing()) {
            const bool loading_now = env.loader->loader != nullptr;
            swapped = false;
            const double t0 = now_ms();
            env.h.frames(1);
            const double ms = now_ms() - t0;
            if (swapped) {
                worst_swap = std::max(worst_swap, ms);
            } else if (loading_now) {
                worst_loading = std::max(worst_loading, ms);
            }
            loading += loading_now;
        }
        frames_loading += loading;
        ++changes;
    }
    state.counters["max_loading_frame_ms"] = worst_loading;
    state.counters["max_swap_frame_ms"] = worst_swap;
    state.counters["loading_frames"] = frames_loading / std::max(1, changes);
}
BENCHMARK(BM_SceneChange)->DenseRange(0, int(screens().size()) - 1)->Unit(benchmark::kMillisecond);

void BM_ChangeDrawnInAWindow(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("duel", 0, 0, int(VIEW_WIDTH), int(VIEW_HEIGHT), 0);
    if (!window) {
        state.SkipWithError(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    {
        auto renderer = SdlRenderer::create_for_window(window);
        TreeDrawer drawer(*renderer);
        RealServices env;
        env.hold_a_duel();
        // The game's thread, the whole process (a software GL driver draws on threads of its
        // own) and the wall clock, per frame.
        std::vector<double> thread_cpu, process_cpu, wall;
        const std::string targets[] = {RealServices::other_screen(), RealServices::main_screen()};
        int n = 0;
        for (auto _ : state) {
            const bool back = n % 2 == 1;
            env.loader->goto_scene(targets[n++ % 2], back);
            while (env.loader->is_changing()) {
                const double t0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
                const double p0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
                const double w0 = now_ms();
                env.h.frames(1);
                drawer.draw_frame(env.h.root());
                thread_cpu.push_back(cpu_ms(CLOCK_THREAD_CPUTIME_ID) - t0);
                process_cpu.push_back(cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - p0);
                wall.push_back(now_ms() - w0);
            }
        }
        report(state, "thread_cpu", thread_cpu);
        report(state, "process_cpu", process_cpu);
        report(state, "wall", wall);
        state.counters["frames"] = double(wall.size());
        const char* driver = SDL_GetCurrentVideoDriver();
        state.SetLabel(driver ? driver : "?");
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_ChangeDrawnInAWindow)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace duel::test
