// Start-up of the game: the time from the `exec` of `duel` to its "first frame shown" line
// (written right after the first frame is presented), with the saved data of a player with
// 50 unsubmitted AI duels. The server address refuses connections, so networking's attempt
// costs what it costs offline. Goal: at most 300 ms headless and in a real window.
#include "backends/random_ai.h"
#include "global/global.h"
#include "rules/game_view.h"
#include "rules/strategy.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace duel {
namespace {

namespace fs = std::filesystem;

// A data directory with a saved file of 50 queued AI duels, for the whole run.
class SavedPlayer {
public:
    SavedPlayer() {
        Global g(dir_.path(), DUEL_TEST_RES_DIR);
        g.load();
        g.first_play = false;
        g.user_name = "Bench";
        g.friend_code = "BENCH123";
        RandomAiBackend ai;
        ai.submit_books({"bloodlust", "regulation"});
        Strategy me;
        me.init_random_strategy(ai.rules);
        me.seed(5);
        for (int turn = 0; !ai.get_state() && turn < 200; ++turn)
            ai.submit_action(me.get_action(*ai.get_view()));
        // The backend queued the finished duel itself (offline); 49 more copies make 50.
        while (g.unsubmitted_games.size() < 50 && !g.unsubmitted_games.empty())
            g.unsubmitted_games.push_back(g.unsubmitted_games.front());
        g.save();
        games_ = g.unsubmitted_games.size();
    }
    const fs::path& dir() const { return dir_.path(); }
    size_t games() const { return games_; }

private:
    test::TempDir dir_;
    size_t games_ = 0;
};

SavedPlayer& saved_player() {
    static SavedPlayer p;
    return p;
}

// Runs duel with the arguments; the milliseconds from just before `exec` to the line "first
// frame shown" on its output, or a negative number when it never came.
double ms_to_first_frame(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(DUEL_EXECUTABLE));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(DUEL_EXECUTABLE, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    double ms = -1;
    std::string seen;
    char buffer[4096];
    pollfd fd{out[0], POLLIN, 0};
    while (pid > 0 && ::poll(&fd, 1, 10000) > 0) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, size_t(n));
        if (seen.find("first frame shown") != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
            break;
        }
    }
    ::close(out[0]);
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return ms;
}

void run_startup(benchmark::State& state, std::vector<std::string> mode) {
    SavedPlayer& player = saved_player();
    if (player.games() != 50) {
        state.SkipWithError("the saved data with 50 duels could not be made");
        return;
    }
    std::vector<std::string> args = std::move(mode);
    for (const char* a : {"--data-dir", "", "--server", "127.0.0.1:1", "--frames", "2"})
        args.push_back(a);
    args[args.size() - 5] = player.dir().string();
    double worst = 0;
    for (auto _ : state) {
        const double ms = ms_to_first_frame(args);
        if (ms < 0) {
            state.SkipWithError("duel never showed its first frame");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        worst = std::max(worst, ms);
    }
    state.counters["worst_ms"] = worst;
}

void BM_StartupHeadless(benchmark::State& state) { run_startup(state, {"--headless"}); }
BENCHMARK(BM_StartupHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_StartupSoftwareRenderer(benchmark::State& state) {
    const std::string png = (saved_player().dir() / "first.png").string();
    run_startup(state, {"--screenshot", png});
}
BENCHMARK(BM_StartupSoftwareRenderer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A real window: only with a display (xvfb-run -a build/bin/title_startup_bench).
void BM_StartupWindow(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!display || !*display || (driver && std::strcmp(driver, "dummy") == 0)) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    run_startup(state, {});
}
BENCHMARK(BM_StartupWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace duel
