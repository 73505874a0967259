// Dragging a book on the book selection screen in a real window: the CPU time of each frame
// (input through SDL's queue, the screen, the floating copy following the pointer, drawing
// and presenting) while a lifted book circles above the slots. Goal: under 4 ms of the main
// thread at the 99th percentile. Run under `xvfb-run -a` with SDL_VIDEODRIVER=x11 for an X window;
// with the dummy driver (the smoke test) the window is SDL's own.
#include "backends/random_ai.h"
#include "components/book_button.h"
#include "global/drag_drop.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "headless_services.h"
#include "platform/app.h"
#include "platform/button.h"
#include "platform/layout.h"
#include "platform/sdl_events.h"
#include "platform/sdl_renderer.h"
#include "platform/tree_drawer.h"
#include "scenes/game_book_select.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace duel {
namespace {

double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> samples, size_t per_cent) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * per_cent / 100)];
}

void push_mouse(Uint32 type, Vec2 p) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = int(p.x);
        e.motion.y = int(p.y);
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = int(p.x);
        e.button.y = int(p.y);
    }
    SDL_PushEvent(&e);
}

void BM_DragBookFrame(benchmark::State& bench) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        bench.SkipWithError("no video");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("duel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          int(VIEW_WIDTH), int(VIEW_HEIGHT), 0);
    std::unique_ptr<SdlRenderer> renderer =
        window ? SdlRenderer::create_for_window(window) : nullptr;
    if (!renderer) {
        bench.SkipWithError("no window");
        return;
    }
    {
        test::TempDir temp;
        App app;
        // Nobody answers at port 9; the duel is against the AI.
        std::unique_ptr<Services> services =
            start_services(app, test::headless_service_options(temp.path(), 9));
        global().load();
        global().backend = std::make_unique<RandomAiBackend>();
        app.root().add_child(Layouts::instantiate("scenes/game_book_select"));

        auto events = std::make_unique<SdlEventSource>();
        SdlRenderer* r = renderer.get();
        events->set_view_mapping([r, window](Vec2 p) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            return r->view().window_to_view(p, {float(w), float(h)});
        });
        app.set_event_source(std::move(events));
        TreeDrawer drawer(*renderer);
        app.set_drawer(&drawer);
        for (int i = 0; i < 5; ++i) app.frame();

        auto* screen = dynamic_cast<GameBookSelect*>(global().scene_loader->current_scene.get());
        if (!screen || !screen->book_buttons.count("regulation")) {
            bench.SkipWithError("the book selection screen did not start");
        } else {
            // Lift "regulation" and circle above the slots.
            const Vec2 from = screen->book_buttons["regulation"]->button()->center();
            push_mouse(SDL_MOUSEBUTTONDOWN, from);
            app.frame();
            push_mouse(SDL_MOUSEMOTION, {from.x, from.y - 40});
            app.frame();
            // The main thread's CPU time (our code and the driver's calls), and the whole
            // process's, which also counts a GL driver rasterising on helper threads (Mesa's
            // software rasteriser under Xvfb, where there is no GPU).
            std::vector<double> thread_ms, process_ms;
            int step = 0;
            for (auto _ : bench) {
                const double a = step++ * 0.12;
                push_mouse(SDL_MOUSEMOTION,
                           {640 + 300 * float(std::cos(a)), 200 + 80 * float(std::sin(a))});
                const double thread_start = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
                const double process_start = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
                app.frame();
                const double spent = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread_start;
                thread_ms.push_back(spent);
                process_ms.push_back(cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process_start);
                bench.SetIterationTime(spent / 1e3);
            }
            if (global().drag_drop->state != DragDrop::STATE_DRAGGING)
                bench.SkipWithError("the book was not lifted");
            bench.counters["thread_p50_ms"] = percentile(thread_ms, 50);
            bench.counters["thread_p99_ms"] = percentile(thread_ms, 99);
            bench.counters["process_p50_ms"] = percentile(process_ms, 50);
            bench.counters["process_p99_ms"] = percentile(process_ms, 99);
            push_mouse(SDL_MOUSEBUTTONUP, {640, 200});
            app.frame();
        }
        app.set_drawer(nullptr);
        app.set_event_source(nullptr);
    }
    renderer.reset();
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_DragBookFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
}  // namespace duel
