// From one client's commit to the other client's playback start, on loopback against the real
// game server: two headless clients of the game in this process, each with its own services
// and online backend, frames paced at 60 a second with independent phases, as two windows
// would run. The second player has moved first; the time runs from the first player's
// `submit_action` to the moment the second player's update callback (where the duel screen
// starts its playback) receives the turn. Reported over whole duels: median and 99th
// percentile in milliseconds.
#include "backends/online.h"
#include "duel_player.h"
#include "game_client.h"
#include "rules/game_rules.h"
#include "rules/game_view.h"
#include "server_process.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace duel::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::microseconds(16667);

// Two clients framed at 60 Hz, the second `phase` behind the first.
struct Pacer {
    GameClient* a;
    GameClient* b;
    Clock::time_point next_a, next_b;
    void reset(Clock::duration phase) {
        next_a = Clock::now();
        next_b = next_a + phase;
    }
    // Sleeps until the next frame of either and runs it.
    void step() {
        const bool a_first = next_a <= next_b;
        std::this_thread::sleep_until(a_first ? next_a : next_b);
        GameClient* c = a_first ? a : b;
        (a_first ? next_a : next_b) += kFrame;
        // A late frame is not made up for.
        Clock::time_point& next = a_first ? next_a : next_b;
        if (next < Clock::now()) next = Clock::now() + kFrame;
        c->frame();
    }
    bool until(const std::function<bool()>& done, int seconds = 30) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            step();
        }
        return true;
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void BM_CommitToOpponentPlayback(benchmark::State& state) {
    ServerProcess server(DUEL_SERVER_BINARY);
    if (!server.running()) {
        state.SkipWithError("the game server did not start");
        return;
    }
    const test::TempDir dir;  // both clients' data, removed on every way out
    std::vector<double> latencies;
    {
        GameClient a(server.port(), dir.path() / "a", "");
        GameClient b(server.port(), dir.path() / "b", "");
        Pacer pacer{&a, &b, {}, {}};
        pacer.reset(std::chrono::milliseconds(5));
        if (!pacer.until([&] { return a.online() && b.online(); })) {
            state.SkipWithError("the clients did not log in");
            return;
        }
        std::mt19937 rng(7);
        DuelPlayer pick_a(1), pick_b(2);
        a.activate();
        const Json rules = a.g().get_rules()->as_json();
        pick_a.load_rules(rules);
        pick_b.load_rules(rules);

        for (auto _ : state) {
            OnlineBackend* backends[2];
            Clock::time_point committed{};
            bool b_updated = false;
            size_t move_replies = 0;
            for (GameClient* c : {&a, &b}) {
                c->activate();
                c->g().backend = std::make_unique<OnlineBackend>();
                OnlineBackend* ob = static_cast<OnlineBackend*>(c->g().backend.get());
                backends[c == &a ? 0 : 1] = ob;
                if (c == &b)
                    ob->register_update_callback([&](std::shared_ptr<GameView>, const TurnEvents&) {
                        if (committed != Clock::time_point{})
                            latencies.push_back(
                                std::chrono::duration<double, std::milli>(Clock::now() - committed)
                                    .count());
                        b_updated = true;
                    });
                ob->submit_books({"bloodlust", "conjuration"});
                for (int i = 0; i < 10; ++i) pacer.step();
            }
            if (!pacer.until([&] { return backends[0]->in_game && backends[1]->in_game; })) {
                state.SkipWithError("no match");
                break;
            }
            // The log tells when the second player's move has been stored.
            LogCapture replies;
            std::uniform_int_distribution<int> phase_us(0, 16666);
            while (!backends[0]->get_state() && !backends[1]->get_state()) {
                b.activate();
                const size_t before = replies.count("Submitted move with response: 200");
                backends[1]->submit_action(pick_b.pick(backends[1]->get_view()->as_json()));
                if (!pacer.until([&] {
                        return replies.count("Submitted move with response: 200") > before;
                    })) {
                    state.SkipWithError("the second player's move was not acknowledged");
                    break;
                }
                pacer.reset(std::chrono::microseconds(phase_us(rng)));
                // A commit somewhere inside the first player's frame.
                std::this_thread::sleep_for(std::chrono::microseconds(phase_us(rng)));
                a.activate();
                b_updated = false;
                const Action mine = pick_a.pick(backends[0]->get_view()->as_json());
                committed = Clock::now();
                backends[0]->submit_action(mine);
                if (!pacer.until([&] { return b_updated; })) {
                    state.SkipWithError("the turn did not reach the second player");
                    break;
                }
                committed = {};
                ++move_replies;
                // The first player's own update.
                pacer.until([&] {
                    return backends[0]->get_view()->turn_number() ==
                           backends[1]->get_view()->turn_number();
                });
            }
            for (GameClient* c : {&a, &b}) {
                c->activate();
                c->g().remove_backend();
            }
            state.counters["turns"] += double(move_replies);
        }
    }
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["samples"] = double(latencies.size());
}
BENCHMARK(BM_CommitToOpponentPlayback)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace duel::test
