// Taking a turn's events off in batches for playback, a turn of 20,000 events (goal: at most
// 5 ms, time in proportion to the events): events of resolved turns as they come, and the
// worst case for a batch, 20,000 events that all share one tick.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>

#include "rules/event.h"
#include "rules/rules_log.h"
#include "scenes/game_events.h"

namespace duel {
namespace {

constexpr size_t kTurnEvents = 20000;

RulesPtr rules() {
    static RulesPtr r = [] {
        set_rules_log_sink([](std::string_view) {});
        auto loaded = std::make_shared<GameRules>();
        std::ifstream in(std::string(DUEL_TEST_RES_DIR) + "/data/rules.json");
        std::stringstream text;
        text << in.rdbuf();
        if (!loaded->load_json_string(text.str())) std::abort();
        return loaded;
    }();
    return r;
}

// Some of what the player can cast, in a random order.
Action random_action(const GameState& s, int player, std::mt19937_64& rng) {
    Action action;
    for (const Book* book : s.players()[size_t(player)].books)
        for (const std::string& id : book->get_spells()) {
            if (rng() % 2) continue;
            action.push_back(id);
            if (!s.is_valid_action(player, action)) action.pop_back();
        }
    std::shuffle(action.begin(), action.end(), rng);
    if (!s.is_valid_action(player, action)) action.clear();
    return action;
}

// The events of resolved turns of duels one after another, 20,000 of them.
std::deque<Ev> resolved_events() {
    std::mt19937_64 rng(7);
    std::deque<Ev> out;
    GameState s;
    while (out.size() < kTurnEvents) {
        if (!s.is_initialized() || !s.winners().empty())
            s.init(rules(), {std::vector<std::string>{"bloodlust", "regulation", "enticement"},
                             std::vector<std::string>{"conjuration", "tricks", "contrition"}});
        for (const Ev& e :
             s.simulate_turn_events({random_action(s, 0, rng), random_action(s, 1, rng)}).events)
            if (out.size() < kTurnEvents) out.push_back(e);
    }
    return out;
}

void drain(benchmark::State& state, const std::deque<Ev>& turn) {
    size_t batches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::deque<Ev> events = turn;
        state.ResumeTiming();
        while (!events.empty()) {
            benchmark::DoNotOptimize(take_event_batch(events));
            ++batches;
        }
    }
    state.counters["batches"] = double(batches) / double(state.iterations());
}

void BM_BatchResolvedTurn(benchmark::State& state) { drain(state, resolved_events()); }
BENCHMARK(BM_BatchResolvedTurn)->Unit(benchmark::kMillisecond);

void BM_BatchOneLongBatch(benchmark::State& state) {
    std::deque<Ev> turn;
    for (size_t i = 0; i < kTurnEvents; ++i) {
        const int player = int(i % 2);
        turn.push_back(
            Ev{.type = EvType::SPELL_HIT, .player = player, .index = 0, .target = 1 - player});
    }
    drain(state, turn);
}
BENCHMARK(BM_BatchOneLongBatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel
