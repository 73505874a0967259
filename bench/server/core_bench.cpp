// The server core's own cost, without sockets: a keep-alive call, a handshake, one resolved turn
// (two moves, the rules library's resolution, storage and both pushes), and the costliest lines.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../../tests/server/duel_player.h"
#include "../../tests/server/hostile_lines.h"
#include "../../tests/server/request_json.h"
#include "server_core.h"
#include "server_log.h"

namespace duel::test {
namespace {

using Json = nlohmann::ordered_json;
using server::ConnId;

// Keeps only the last line sent to each connection: the set-up reads its replies from it.
class LastLine : public server::Outbox {
public:
    // Each new line replaces the one before it on that connection, so a caller has to read a reply
    // before it triggers the next one. The byte count, by contrast, adds up the lines of all
    // connections.
    void send(ConnId conn, std::string line) override {
        bytes += line.size();
        last[conn] = std::move(line);
    }
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing. Looking up a connection that has had no line yet also adds an entry for it to the
    // map.
    Json parsed(ConnId conn) { return Json::parse(last[conn], nullptr, false); }
    std::map<ConnId, std::string> last;
    size_t bytes = 0;
};

// Holds a core together with the store, rules and outbox it works on. The core answers inside
// on_line, so a benchmark can read the outbox as soon as the call returns, with no waiting.
struct Bench {
    Bench() {
        // The empty sink swallows log lines, which keeps the cost of writing them out of the
        // timings.
        server::set_log_sink([](std::string_view) {});
        server::init_credentials();
        std::ifstream in(std::string(DUEL_TEST_RES_DIR) + "/data/rules.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        rules = server::RuleSet::load(text.str());
        store = server::Store::open(":memory:");
        server::CoreConfig config;
        config.hash_cost = server::HashCost::min;
        // The clock handed to the core is a constant, so whatever the core measures with it sees
        // no time pass, however many lines a loop sends.
        core = std::make_unique<server::ServerCore>(
            *store, rules, out, [] { return int64_t(1e12); }, config);
    }
    ~Bench() {
        // The core goes first, while its store, its outbox and the silent log sink still exist.
        core.reset();
        server::set_log_sink(nullptr);
    }
    ConnId player(ConnId conn) {
        core->on_connect(conn, "bench");
        core->on_line(conn, request("register_new_account", {{"password", "bench-password"},
                                                             {"debug", true},
                                                             {"user_name", "B"},
                                                             {"platform", "Linux"}})
                                .dump());
        return conn;
    }
    // Pairs two registered connections and returns the new duel's id. Both send the same request,
    // and the second one completes the pair; by then the last line to the first player is the one
    // announcing the duel, which is where the id is read.
    std::string match(ConnId a, ConnId b) {
        const auto& v = rules->version();
        const std::string mm = request("matchmake_me", {{"rules_version", {v[0], v[1], v[2]}},
                                                        {"books", {"bloodlust"}},
                                                        {"target_friend_code", ""}})
                                   .dump();
        core->on_line(a, mm);
        core->on_line(b, mm);
        return out.parsed(a)["updates"][0].value("game_uid", "");
    }
    LastLine out;
    std::shared_ptr<const server::RuleSet> rules;
    std::unique_ptr<server::Store> store;
    std::unique_ptr<server::ServerCore> core;
};

void BM_CoreKeepAlive(benchmark::State& state) {
    Bench b;
    const ConnId conn = b.player(1);
    const std::string floop = request("floop").dump();
    // The request text is built once before the loop, so only the core's handling of it is timed.
    for (auto _ : state) b.core->on_line(conn, floop);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoreKeepAlive);

// The handshake: its reply carries the whole rule set, written once when the core starts.
void BM_CoreHandshake(benchmark::State& state) {
    Bench b;
    b.core->on_connect(1, "bench");
    const std::string hello =
        request("establish_connection", {{"version", b.rules->version_text()}}).dump();
    for (auto _ : state) b.core->on_line(1, hello);
    state.SetItemsProcessed(state.iterations());
    // These are the bytes of the replies, not of the requests, since the rule set in the reply is
    // the bulk of the traffic.
    state.SetBytesProcessed(int64_t(b.out.bytes));
}
BENCHMARK(BM_CoreHandshake);

void BM_CoreTurn(benchmark::State& state) {
    Bench b;
    const ConnId a = b.player(1), c = b.player(2);
    std::string uid;
    int turns_left = 0;
    const std::string empty = Json::array().dump();
    std::string move_text;
    for (auto _ : state) {
        // The counter starts at 0, so the first iteration sets up a duel too. With 20 turns a
        // duel, 45 iterations set up three: at the 1st, 21st and 41st.
        if (turns_left == 0) {
            // A fresh duel before the last one reaches its turn limit.
            state.PauseTiming();
            // The old duel is aborted before the same two players ask for a match again; on the
            // first pass there is none to abort.
            if (!uid.empty()) b.core->on_line(a, request("abort_game", {{"game_uid", uid}}).dump());
            uid = b.match(a, c);
            // The move names its duel, so the text has to be rebuilt for each new one. It can then
            // serve both players on every turn, because the list of moves is empty.
            move_text =
                request("submit_move", {{"game_uid", uid}, {"player_move", Json::array()}}).dump();
            turns_left = 20;
            state.ResumeTiming();
        }
        b.core->on_line(a, move_text);
        b.core->on_line(c, move_text);
        --turns_left;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoreTurn);

// Whole duels between random players, as the load has them: every turn with real spells.
void BM_CoreWholeDuel(benchmark::State& state) {
    Bench b;
    const ConnId a = b.player(1), c = b.player(2);
    DuelPlayer pickers[2] = {DuelPlayer(1), DuelPlayer(2)};
    for (auto& p : pickers) p.load_rules(b.rules->as_json());
    const ConnId conns[2] = {a, c};
    int64_t turns = 0;
    for (auto _ : state) {
        const std::string uid = b.match(a, c);
        // Index 0 is the first player and index 1 the second in the views, the pickers and the
        // connections alike; the three must stay in step.
        Json views[2] = {b.out.parsed(a)["updates"][0]["game_view"],
                         b.out.parsed(c)["updates"][0]["game_view"]};
        // The cap ends the iteration even if a duel has not finished after 100 turns.
        for (int turn = 0; turn < 100; ++turn) {
            for (int p = 0; p < 2; ++p)
                b.core->on_line(conns[p],
                                request("submit_move", {{"game_uid", uid},
                                                        {"player_move", pickers[p].pick(views[p])}})
                                    .dump());
            ++turns;
            // Read only after both moves are in: the second move resolves the turn, and its push
            // replaces the reply to the first player's own move.
            const Json u0 = b.out.parsed(a)["updates"][0];
            // A finished duel's update carries game_state, and there is no further view to choose
            // a move from.
            if (u0.contains("game_state")) break;
            views[0] = u0["game_view"];
            views[1] = b.out.parsed(c)["updates"][0]["game_view"];
        }
    }
    // Duels differ in length, so the time per iteration says little about one turn; the rate gives
    // a figure that can be compared.
    state.counters["turns_per_s"] = benchmark::Counter(double(turns), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreWholeDuel)->Unit(benchmark::kMillisecond);

// One 32 KiB line of each shape on a connection that has not logged in: the loop time the
// reading and answering of the costliest lines take (goal: under 2 ms each).
void BM_CoreLine32KiB(benchmark::State& state) {
    Bench b;
    b.core->on_connect(1, "127.0.0.1:1");
    struct Shape {
        const char* name;
        std::string line;
    };
    const Shape shapes[] = {
        {"distinct keys in one object", padded_line(Pad::distinct_keys, 32 << 10)},
        {"one key repeated", padded_line(Pad::one_key_repeated, 32 << 10)},
        {"keys, 64 an object", padded_line(Pad::keys_in_small_objects, 32 << 10)},
        {"empty objects", padded_line(Pad::empty_objects, 32 << 10)},
        {"escapes", padded_line(Pad::escapes, 32 << 10)},
        {"numbers with exponents", padded_line(Pad::numbers, 32 << 10)},
        {"small integers", line_of_numbers(32 << 10)},
    };
    // The benchmark's argument picks the shape, so the range registered below must match this
    // table: seven entries, 0 to 6.
    const Shape& shape = shapes[size_t(state.range(0))];
    state.SetLabel(shape.name);
    for (auto _ : state) b.core->on_line(1, shape.line);
    state.SetBytesProcessed(int64_t(state.iterations() * shape.line.size()));
}
BENCHMARK(BM_CoreLine32KiB)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

// Commits without a pause, as a server under steady load makes them (one turn's row a
// commit, 1.5 KB of state): the slowest commit shows whether checkpoints of the write-ahead
// log stall the loop thread (SQLite runs one inside a commit when the log has grown long).
std::string game_uid(int n) {
    std::string uid(1, 'g');
    uid += std::to_string(n);
    return uid;
}

void BM_StoreSustainedCommits(benchmark::State& state) {
    server::set_log_sink([](std::string_view) {});
    // The process id keeps two runs at the same time out of each other's database. A file is
    // needed here, as an in-memory database has no write-ahead log.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("duel-store-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    double worst_ms = 0;
    std::vector<double> ms;
    {
        // The store lives in its own block so that it is closed before the directory is removed.
        auto store = server::Store::open((dir / "bench.sqlite").string());
        const auto a = store->create_account("u1", "h", "A", "CODE0001", "Linux", false, "now");
        const auto b = store->create_account("u2", "h", "B", "CODE0002", "Linux", false, "now");
        constexpr int kGames = 250;
        // The rows are inserted ahead of the loop, which then only updates existing ones.
        for (int g = 0; g < kGames; ++g) {
            server::GameRow row;
            row.uid = game_uid(g);
            row.players[0] = a->id;
            row.players[1] = b->id;
            row.rules_version = "1.0.0";
            row.state = std::string(1500, 'x');
            row.moves = "[null,null]";
            row.created = "now";
            store->insert_game(row);
        }
        int i = 0;
        for (auto _ : state) {
            // Each commit is timed by hand because the library's average would hide a single slow
            // one.
            const auto start = std::chrono::steady_clock::now();
            store->begin_batch();
            // Commit 251 writes row g1 with the letter r (251 % 26 = 17). A row comes round again
            // after 250 commits, which shifts the letter by 16, so its state really changes each
            // time.
            store->update_game(game_uid(i % kGames), std::string(1500, char('a' + i % 26)),
                               "[null,null]", i);
            store->commit_batch();
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            ++i;
        }
    }
    std::filesystem::remove_all(dir);
    server::set_log_sink(nullptr);
    std::sort(ms.begin(), ms.end());
    // The list is sorted by now, so the last entry is the slowest commit.
    worst_ms = ms.empty() ? 0 : ms.back();
    state.counters["p99_ms"] = ms.empty() ? 0 : ms[size_t(0.99 * double(ms.size() - 1))];
    state.counters["worst_ms"] = worst_ms;
}
// The count is fixed so that runs compare over the same amount of writing: 40,000 commits over 250
// rows rewrite each row 160 times.
BENCHMARK(BM_StoreSustainedCommits)->Iterations(40000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace duel::test
