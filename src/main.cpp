// Start-up only: options, the App with its renderer, the services, the title screen, frames.
//   duel                           a window (scaled with its aspect kept)
//   duel --headless [--frames N]   no window and no drawing
//   duel --screenshot FILE [--frames N]   the software renderer, then FILE as PNG
//   duel --help                    every option (one table: these rows and the services')
#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "global/networking.h"
#include "global/services.h"
#include "platform/app.h"
#include "platform/command_line.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/sdl_events.h"
#include "platform/sdl_renderer.h"
#include "platform/tree_drawer.h"
#include "platform/tree_dump.h"

namespace {

struct Options {
    std::string screenshot;
    long frames = -1;  // -1: until quit
    std::string layout = "scenes/title";
    std::string tree_file;  // when set, the visible element tree is written there
};

// The start-up's own rows of the command line; the services add theirs.
void add_start_options(duel::OptionTable& table, Options& o) {
    auto text = [](std::string& field) {
        return [&field](const std::string& value) {
            field = value;
            return !value.empty();
        };
    };
    table.add({"--screenshot", "FILE",
               "render with the software renderer, write a PNG and quit (no display needed)",
               "a file name", text(o.screenshot)});
    table.add({"--frames", "N",
               "run N frames, then quit (with --screenshot: the frame that is written)",
               "a whole number above 0", [&o](const std::string& value) {
                   return duel::parse_whole_number(value, 1, 1L << 40, o.frames);
               }});
    table.add({"--tree-file", "FILE",
               "also write the visible element tree to FILE every 10 frames (for tests)",
               "a file name", text(o.tree_file)});
    table.add({"--layout", "PATH", "the first screen's layout (default scenes/title)",
               "a layout path", text(o.layout)});
}

// Shows the first screen (the scene loader adopts it at the end of the first frame); false
// (logged by the loader) when it cannot be built.
bool show_first_layout(duel::App& app, const std::string& path) {
    auto scene = duel::Layouts::instantiate(path);
    if (!scene) {
        duel::log_line("duel: could not show " + path);
        return false;
    }
    app.root().add_child(std::move(scene));
    return true;
}

// Runs the frames (all until quit for -1); the line after the first one marks the first
// screen on view (the start-up time is measured to it).
void run_frames(duel::App& app, long frames) {
    if (frames == 0 || !app.frame()) return;
    duel::log_line("duel: first frame shown");
    app.run(frames < 0 ? -1 : frames - 1);
}

int run_screenshot(duel::App& app, const Options& o) {
    auto renderer =
        duel::SdlRenderer::create_software(int(duel::VIEW_WIDTH), int(duel::VIEW_HEIGHT));
    if (!renderer) return 1;
    duel::TreeDrawer drawer(*renderer);
    app.set_drawer(&drawer);
    run_frames(app, o.frames);
    app.set_drawer(nullptr);
    if (!renderer->save_png(o.screenshot)) return 1;
    duel::log_line("duel: wrote " + o.screenshot);
    return 0;
}

int run_window(duel::App& app, const Options& o) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        duel::log_line(std::string("duel: no video: ") + SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("duel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          int(duel::VIEW_WIDTH), int(duel::VIEW_HEIGHT),
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        duel::log_line(std::string("duel: no window: ") + SDL_GetError());
        return 1;
    }
    int status = 1;
    if (auto renderer = duel::SdlRenderer::create_for_window(window)) {
        auto events = std::make_unique<duel::SdlEventSource>();
        duel::Renderer* r = renderer.get();
        events->set_view_mapping([r, window](duel::Vec2 p) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            return r->view().window_to_view(p, {float(w), float(h)});
        });
        app.set_event_source(std::move(events));
        // F11 and Alt+Enter (the screens' keys) switch between the desktop and a window. The
        // window's place and size are kept and given back on the way out: without a window
        // manager nothing else restores them, and the picture stayed drawn for the desktop.
        SDL_Rect windowed{};
        app.set_fullscreen_toggle([window, &windowed] {
            const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            if (!full) {
                SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
                SDL_GetWindowSize(window, &windowed.w, &windowed.h);
                SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
                duel::log_line("duel: fullscreen");
                return;
            }
            SDL_SetWindowFullscreen(window, 0);
            if (windowed.w > 0 && windowed.h > 0) {
                SDL_SetWindowSize(window, windowed.w, windowed.h);
                SDL_SetWindowPosition(window, windowed.x, windowed.y);
            }
            duel::log_line("duel: windowed " + std::to_string(windowed.w) + "x" +
                           std::to_string(windowed.h));
        });
        duel::TreeDrawer drawer(*renderer);
        app.set_drawer(&drawer);
        run_frames(app, o.frames);
        app.set_drawer(nullptr);
        app.set_fullscreen_toggle(nullptr);
        app.set_event_source(nullptr);
        status = 0;
    }
    SDL_DestroyWindow(window);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    Options o;
    duel::ServiceOptions service_options;
    duel::OptionTable table("duel", "A two-player spell duel in simultaneous turns.");
    add_start_options(table, o);
    duel::add_service_options(table, service_options);
    if (const int status = table.parse_or_exit_status(args); status >= 0) return status;
    duel::finish_service_options(service_options, std::getenv("DUEL_SERVER"),
                                 duel::Networking::DEBUG);
    if (!o.screenshot.empty() && o.frames < 0) o.frames = 2;
    const bool headless = service_options.headless;

    if (SDL_Init(0) != 0) {
        duel::log_line(std::string("duel: SDL: ") + SDL_GetError());
        return 1;
    }
    int status = 0;
    {
        duel::App app;

        // Services: `global` and the services it holds (networking, scene_loader, drag_drop,
        // sound), made before the first screen is shown and released before the App. The
        // title loads the saved data when it starts, before networking's first frame.
        auto services = duel::start_services(app, std::move(service_options));

        const bool shown = show_first_layout(app, o.layout);
        if (shown && !o.tree_file.empty())
            app.root().add_child(std::make_unique<duel::TreeDumper>(o.tree_file, 10));
        if (!shown) {
            status = 1;
        } else if (!o.screenshot.empty()) {
            status = run_screenshot(app, o);
        } else if (headless) {
            run_frames(app, o.frames);
        } else {
            status = run_window(app, o);
        }
    }
    SDL_Quit();
    return status;
}
