// From one client's commit to the other client's playback start, on loopback against the real
// game server: two headless clients of the game in this process, each with its own services
// and online backend, frames paced at 60 a second with independent phases, as two windows
// would run. The second player has moved first; the time runs from the first player's
// `submit_action` to the moment the second player's update callback (where the duel screen
// starts its playback) receives the turn. Reported over whole duels: median and 99th
// percentile in milliseconds.
//
// BM_EndTurnPressToBothScreens: the same two clients on their real duel screens; the time
// runs from the second player's end-turn press (the button's press handled) to the turn's
// update reaching both duel screens (both playing back), and on to the first batch of the
// playback shown on both.
#include "backends/online.h"
#include "components/spell_button_list.h"
#include "duel_player.h"
#include "game_client.h"
#include "platform/button.h"
#include "rules/game_rules.h"
#include "rules/game_view.h"
#include "scenes/game.h"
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

// Frames both clients as fast as they go (the virtual clocks still move 16 ms a frame) until
// `done`: the parts of a turn that are not measured.
bool unpaced(GameClient& a, GameClient& b, const std::function<bool()>& done, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        a.frame();
        b.frame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // the server's turn
    }
    return true;
}

void BM_EndTurnPressToBothScreens(benchmark::State& state) {
    ServerProcess server(DUEL_SERVER_BINARY);
    if (!server.running()) {
        state.SkipWithError("the game server did not start");
        return;
    }
    const test::TempDir dir;
    std::vector<double> to_update, to_first_batch;
    constexpr size_t kTurns = 24;
    {
        GameClient a(server.port(), dir.path() / "a", "");
        GameClient b(server.port(), dir.path() / "b", "");
        Pacer pacer{&a, &b, {}, {}};
        pacer.reset(std::chrono::milliseconds(5));
        if (!pacer.until([&] { return a.online() && b.online(); })) {
            state.SkipWithError("the clients did not log in");
            return;
        }
        DuelPlayer pick_a(3), pick_b(4);
        a.activate();
        const Json rules = a.g().get_rules()->as_json();
        pick_a.load_rules(rules);
        pick_b.load_rules(rules);
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> phase_us(0, 16666);
        GameClient* clients[2] = {&a, &b};
        auto game_of = [](GameClient& c) { return dynamic_cast<Game*>(c.scene()); };
        auto choosing = [&] {
            for (GameClient* c : clients) {
                Game* g = game_of(*c);
                if (!g || g->ui_state != Game::CHOOSING_SPELLS || c->loader().is_changing())
                    return false;
            }
            return true;
        };
        // Queues the picked action on the screen and presses its end-turn button.
        auto commit = [&](GameClient& c, DuelPlayer& pick, Clock::time_point* pressed) {
            c.activate();
            Game* g = game_of(c);
            auto* list = g->get_node_as<SpellButtonList>("ui/my_spell_list");
            auto* button = g->get_node_as<BaseButton>("ui/end_turn_button");
            OnlineBackend* backend = static_cast<OnlineBackend*>(c.g().backend.get());
            list->set_spells(pick.pick(backend->get_view()->as_json()));
            ScopedConnection on_press;
            if (pressed)
                on_press = button->button_down.connect(&c.h.root(),
                                                       [pressed] { *pressed = Clock::now(); });
            c.h.app().push_event(AppEvent::press(button->center()));
            c.frame();
            c.h.app().push_event(AppEvent::release(button->center()));
        };

        for (auto _ : state) {
            while (to_update.size() < kTurns) {
                for (GameClient* c : clients) {
                    c->activate();
                    c->g().backend = std::make_unique<OnlineBackend>();
                    c->g().backend->submit_books({"bloodlust", "conjuration"});
                    for (int i = 0; i < 5; ++i) pacer.step();
                }
                auto in_game = [&] {
                    for (GameClient* c : clients) {
                        auto* ob = static_cast<OnlineBackend*>(c->g().backend.get());
                        if (!ob || !ob->in_game) return false;
                    }
                    return true;
                };
                if (!pacer.until(in_game)) {
                    state.SkipWithError("no match");
                    return;
                }
                for (GameClient* c : clients) {
                    c->activate();
                    c->loader().goto_scene("game");
                }
                if (!unpaced(a, b, choosing)) {
                    state.SkipWithError("the duel screens did not come");
                    return;
                }
                while (to_update.size() < kTurns) {
                    // The first player has moved; the second one's press is measured.
                    commit(a, pick_a, nullptr);
                    auto* ob_a = static_cast<OnlineBackend*>(a.g().backend.get());
                    if (!unpaced(a, b, [&] {
                            return a.h.log().contains("Submitted move with response: 200") &&
                                   game_of(a)->ui_state == Game::WAITING_FOR_UPDATE;
                        })) {
                        state.SkipWithError("the first move was not acknowledged");
                        return;
                    }
                    pacer.reset(std::chrono::microseconds(phase_us(rng)));
                    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(rng)));
                    size_t events[2] = {0, 0};
                    bool updated[2] = {false, false}, shown[2] = {false, false};
                    Clock::time_point pressed{}, update_at{}, batch_at{};
                    commit(b, pick_b, &pressed);
                    const bool ok = pacer.until([&] {
                        for (int i = 0; i < 2; ++i) {
                            Game* g = game_of(*clients[i]);
                            if (!g) return true;  // the duel is over
                            if (!updated[i] && g->ui_state == Game::SHOWING_SIMULATION) {
                                updated[i] = true;
                                events[i] = g->events.size();
                            }
                            if (updated[i] && !shown[i] &&
                                (g->events.size() < events[i] || events[i] == 0))
                                shown[i] = true;
                        }
                        const auto now = Clock::now();
                        if (updated[0] && updated[1] && update_at == Clock::time_point{})
                            update_at = now;
                        if (shown[0] && shown[1]) batch_at = now;
                        return shown[0] && shown[1];
                    });
                    if (!ok) {
                        state.SkipWithError("the turn did not reach both screens");
                        return;
                    }
                    if (batch_at != Clock::time_point{} && pressed != Clock::time_point{}) {
                        to_update.push_back(
                            std::chrono::duration<double, std::milli>(update_at - pressed).count());
                        to_first_batch.push_back(
                            std::chrono::duration<double, std::milli>(batch_at - pressed).count());
                    }
                    a.h.log().clear();
                    if (ob_a->get_state()) break;  // the duel is over: another one
                    if (!unpaced(a, b, [&] { return choosing() || ob_a->get_state(); })) {
                        state.SkipWithError("the playback did not end");
                        return;
                    }
                    if (ob_a->get_state()) break;
                }
                // The last turn plays to the results; then the next duel.
                unpaced(a, b, [&] {
                    return a.screen() == "game_results" && b.screen() == "game_results";
                });
                for (GameClient* c : clients) {
                    c->activate();
                    c->g().remove_backend();
                }
            }
        }
    }
    state.counters["update_median_ms"] = percentile(to_update, 0.5);
    state.counters["update_p99_ms"] = percentile(to_update, 0.99);
    state.counters["first_batch_median_ms"] = percentile(to_first_batch, 0.5);
    state.counters["first_batch_p99_ms"] = percentile(to_first_batch, 0.99);
    state.counters["samples"] = double(to_update.size());
}
BENCHMARK(BM_EndTurnPressToBothScreens)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace duel::test
