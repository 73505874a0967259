// Load on the real server process over loopback: 500 connections send keep-alives while 250
// duels between 500 more connections play to their end. Reported: round trips a second (every
// reply counted), reply times (50th and 99th percentile), duels finished and moves lost (a move
// answered 200 that is missing from the next view's history). The server is one thread, so it
// uses one core; the keep-alive and duel clients run on threads of their own.
//
// Accounts are registered before the measured phase (at the server's lowest hash cost); the
// cost of one such login is reported as setup_ms_per_login (about 1.5 ms).
//
// Medians of five runs, interleaved with the server as it was before text writing, bounded
// rounds and checkpoints off the loop (Release, 15-core virtual machine otherwise idle;
// single runs drift by 20 % and more):
//                                  before                       now
//   keep-alives alone              43,300/s, p99 2.7 ms         43,300/s, p99 2.8 ms
//   duels alone, all at once       p99 30 ms, 78 us CPU/rt      p99 25 ms, 61 us CPU/rt
//   duels alone, starts spread     p99 22 ms, 88 us CPU/rt      p99 13 ms, 77 us CPU/rt
//   both, duels all at once        32,200/s, p99 51 ms          42,000/s, p99 32 ms
//   both, duel starts spread       32,200/s, p99 47 ms          44,000/s, p99 26 ms
// No lost moves and all 250 duels finished in every run. The keep-alive half alone is offered
// at most 45,000/s (each connection stays under the 100 messages/s limit, one call at a time);
// the tool's own reply-time floor is about 1 ms at the median and 3 ms at p99 (the echo).
// The goals (50,000/s with p99 under 5 ms on one core) are not met, and not within reach of a
// one-thread server here: the echo floor below, a server doing nothing but one recv and one
// send per message, already needs 13-15 us of CPU a round trip (0.6 core for the keep-alives
// alone; a system call costs 0.7 us on this machine), the real server's keep-alive costs
// about the same, and the duels' turns (two moves, two pushes of view and records, up to two
// SQLite commits of about 15 us each) fill the rest of the core, so both halves together run
// it at 90-100 % and replies queue.
//
// On PostgreSQL (DUEL_LOAD_DB=postgresql://..., a local cluster as the tests start it) the duels
// alone, starts spread, ran at 3,300-4,000 round trips a second against 5,600-5,700 on SQLite
// in the same hour (a machine loaded far beyond its cores, so only the ratio means much): the
// server used 78-91 us of CPU a round trip (61-68 on SQLite) and the database's processes about
// 110 more. Each round that changes something costs three statements on the wire (BEGIN, the
// change, COMMIT), each a write, a wake-up of the database's process and a read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/server/duel_player.h"
#include "../../tests/server/request_json.h"
#include "../../tests/server/server_harness.h"

namespace duel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kKeepAliveConnections = 500;
constexpr int kDuels = 250;
// Client threads, so that a busy client does not delay reading its replies.
constexpr int kKeepAliveThreads = 4, kDuelThreads = 10;
// Below the server's limit of 100 messages a second per connection.
constexpr auto kKeepAliveInterval = 11ms;
// A player's time to choose, drawn evenly up to this: the duels do not move in lockstep, and
// still far faster than people play.
constexpr int kThinkMsMax = 20;
// The duels' start is spread over this much time (or not at all: the waves case).
constexpr int kStartSpreadMs = 300;
constexpr int kPriority = -10;

void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// One non-blocking connection of the load: what it has sent and not yet had answered.
struct Conn {
    int fd = -1;
    std::string in;
    std::deque<Clock::time_point> waiting;  // send times of unanswered requests, oldest first
    Clock::time_point next_keep_alive;
    // Duel players only.
    std::string uid;
    Action sent_move;
    Json view;  // the view to move from, once its time has come
    Clock::time_point move_at{};
    int player_id = -1;
    bool done = false;
};

// Blocking set-up: connect, handshake and register; then the socket turns non-blocking.
bool open_player(int port, const std::string& name, Conn* c, Json* rules) {
    Client setup;
    if (!setup.connect(port)) return false;
    auto hello = setup.call(request("establish_connection", {{"version", "1.0.0"}}));
    if (!hello || (*hello)["api_code"] != 200) return false;
    if (rules) *rules = (*hello)["game_rules"];
    if (!setup.register_account(name)) return false;
    c->fd = setup.release();
    ::fcntl(c->fd, F_SETFL, ::fcntl(c->fd, F_GETFL) | O_NONBLOCK);
    return true;
}

std::string name_of(char prefix, size_t i) {
    std::string name(1, prefix);
    name += std::to_string(i);
    return name;
}

void watch(int ep, int fd, size_t index) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = index;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
}

bool send_all(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) continue;  // a full buffer empties quickly on loopback
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// Reads what is there; calls `on` for each complete message.
template <typename F>
bool drain(Conn& c, F&& on) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        c.in.append(buf, size_t(n));
        size_t start = 0, nl;
        while ((nl = c.in.find('\n', start)) != std::string::npos) {
            on(Json::parse(std::string_view(c.in).substr(start, nl - start), nullptr, false));
            start = nl + 1;
        }
        c.in.erase(0, start);
    }
}

struct Results {
    std::vector<double> reply_us;
    int64_t replies = 0;
    int64_t errors = 0;
    int64_t lost_moves = 0;
    int players_finished = 0;
    bool broken = false;
};

void keep_alive_loop(std::vector<Conn> conns_in, const std::atomic<bool>& stop, Results* r) {
    std::vector<Conn>& conns = conns_in;
    const int ep = ::epoll_create1(0);
    for (size_t i = 0; i < conns.size(); ++i) {
        watch(ep, conns[i].fd, i);
        conns[i].next_keep_alive = Clock::now() + kKeepAliveInterval * i / conns.size();
    }
    const std::string floop = request("floop").dump() + "\n";
    epoll_event events[512];
    while (!stop) {
        const auto now = Clock::now();
        for (Conn& c : conns)
            if (now >= c.next_keep_alive && c.waiting.empty()) {
                c.waiting.push_back(now);
                if (!send_all(c.fd, floop)) r->broken = true;
                c.next_keep_alive = now + kKeepAliveInterval;
            }
        const int n = ::epoll_wait(ep, events, 512, 1);
        for (int i = 0; i < n; ++i) {
            Conn& c = conns[events[i].data.u64];
            const bool open = drain(c, [&](const Json& m) {
                if (c.waiting.empty()) return;
                const auto took = Clock::now() - c.waiting.front();
                c.waiting.pop_front();
                r->reply_us.push_back(std::chrono::duration<double, std::micro>(took).count());
                ++r->replies;
                if (m.value("api_code", 0) != 200) ++r->errors;
            });
            if (!open) r->broken = true;
        }
    }
    ::close(ep);
}

// `start_spread` 0: every player asks for a match at once, and the duels then move in waves;
// otherwise each asks at a random moment within it, as players who come and go do.
void duel_loop(std::vector<Conn> conns_in, const Json& rules_json,
               std::chrono::milliseconds start_spread, Results* r) {
    std::vector<Conn>& conns = conns_in;
    const int ep = ::epoll_create1(0);
    std::vector<DuelPlayer> pickers;
    std::mt19937 rng(unsigned(conns.size()) * 7919u + unsigned(conns.front().fd));
    std::uniform_int_distribution<long> start_us(0, long(start_spread.count()) * 1000);
    std::vector<Clock::time_point> match_at;
    const std::string mm = request("matchmake_me", {{"rules_version", rules_json["version"]},
                                                    {"books", {"bloodlust", "regulation"}},
                                                    {"target_friend_code", ""}})
                               .dump() +
                           "\n";
    const auto begin = Clock::now();
    for (size_t i = 0; i < conns.size(); ++i) {
        pickers.emplace_back(unsigned(i + 1));
        pickers.back().load_rules(rules_json);
        watch(ep, conns[i].fd, i);
        match_at.push_back(begin +
                           std::chrono::microseconds(start_spread.count() ? start_us(rng) : 0));
    }
    std::vector<bool> asked(conns.size(), false);
    auto play = [&](size_t i, const Json& view) {
        Conn& c = conns[i];
        c.sent_move = pickers[i].pick(view);
        c.waiting.push_back(Clock::now());
        const Json move =
            request("submit_move", {{"game_uid", c.uid}, {"player_move", c.sent_move}});
        if (!send_all(c.fd, move.dump() + "\n")) r->broken = true;
    };
    std::uniform_int_distribution<int> think(0, kThinkMsMax);
    epoll_event events[512];
    const auto give_up = Clock::now() + 120s;
    while (r->players_finished < int(conns.size()) && !r->broken && Clock::now() < give_up) {
        const auto now = Clock::now();
        for (size_t i = 0; i < conns.size(); ++i)
            if (!asked[i] && now >= match_at[i]) {
                asked[i] = true;
                conns[i].waiting.push_back(now);
                if (!send_all(conns[i].fd, mm)) r->broken = true;
            }
        for (size_t i = 0; i < conns.size(); ++i)
            if (!conns[i].view.is_null() && now >= conns[i].move_at) {
                play(i, conns[i].view);
                conns[i].view = Json();
            }
        const int n = ::epoll_wait(ep, events, 512, 1);
        for (int k = 0; k < n; ++k) {
            const size_t i = events[k].data.u64;
            Conn& c = conns[i];
            const bool open = drain(c, [&](const Json& m) {
                const std::string name = m.value("api_handler_name", "");
                if (name != "push_active_games") {
                    if (c.waiting.empty()) return;
                    const auto took = Clock::now() - c.waiting.front();
                    c.waiting.pop_front();
                    r->reply_us.push_back(std::chrono::duration<double, std::micro>(took).count());
                    ++r->replies;
                    if (m.value("api_code", 0) != 200) ++r->errors;
                    return;
                }
                const Json& u = m["updates"][0];
                const bool first = c.uid.empty();
                c.uid = u.value("game_uid", "");
                const Json& now_state = u.contains("game_state") ? u["game_state"] : u["game_view"];
                // The last turn in the history holds this player's move as the server played it.
                if (!first) {
                    const Json& history = now_state["history"];
                    if (history.empty() || history.back()[size_t(c.player_id)] != Json(c.sent_move))
                        ++r->lost_moves;
                }
                if (u.contains("game_state")) {
                    c.done = true;
                    ++r->players_finished;
                    return;
                }
                c.player_id = u["game_view"].value("view_player_id", -1);
                c.view = u["game_view"];
                c.move_at = Clock::now() + std::chrono::milliseconds(think(rng));
            });
            if (!open) r->broken = true;
        }
    }
    ::close(ep);
}

void BM_LoadKeepAlivesAndDuels(benchmark::State& state) {
    raise_descriptor_limit();
    // On a shared machine the figures would mostly measure other processes: where allowed, the
    // server and this tool run ahead of them, as a server with a core of its own would.
    const bool ahead = ::setpriority(PRIO_PROCESS, 0, kPriority) == 0;
    TempDir dir;
    // One address opens all of its connections: the cap per address is raised. DUEL_LOAD_DB
    // names another database for the server (a PostgreSQL URI, a schema of its own to fill).
    const char* other_db = std::getenv("DUEL_LOAD_DB");
    ServerProcess server(other_db ? other_db : (dir.path() / "load.sqlite").string(),
                         {"--max-connections-per-address", "100000"});
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    if (ahead) ::setpriority(PRIO_PROCESS, id_t(server.pid()), kPriority);
    Json rules;
    // Accounts are set up before the measured phase; what a login costs is reported apart.
    const auto setup_start = Clock::now();
    std::vector<Conn> keep_alive(size_t(state.range(0))), players(2 * size_t(state.range(1)));
    for (size_t i = 0; i < keep_alive.size(); ++i)
        if (!open_player(server.port(), name_of('K', i), &keep_alive[i], nullptr)) {
            state.SkipWithError("a keep-alive connection failed to log in");
            return;
        }
    for (size_t i = 0; i < players.size(); ++i)
        if (!open_player(server.port(), name_of('P', i), &players[i], &rules)) {
            state.SkipWithError("a player failed to log in");
            return;
        }

    const double setup_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - setup_start).count();
    const size_t logins = keep_alive.size() + players.size();

    Results ka[kKeepAliveThreads], du[kDuelThreads];
    double seconds = 0, cpu_before = 0, cpu_after = 0;
    // Each thread takes its own slice of the connections.
    auto slice = [](const std::vector<Conn>& all, int t, int threads) {
        const size_t share = all.size() / size_t(threads);
        return std::vector<Conn>(all.begin() + long(share * size_t(t)),
                                 all.begin() + long(share * size_t(t + 1)));
    };
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        cpu_before = server.cpu_seconds();
        const auto start = Clock::now();
        std::vector<std::thread> keepers, duelists;
        for (int t = 0; t < kKeepAliveThreads && !keep_alive.empty(); ++t)
            keepers.emplace_back(
                [&, t] { keep_alive_loop(slice(keep_alive, t, kKeepAliveThreads), stop, &ka[t]); });
        for (int t = 0; t < kDuelThreads && !players.empty(); ++t)
            duelists.emplace_back([&, t] {
                duel_loop(slice(players, t, kDuelThreads), rules,
                          std::chrono::milliseconds(state.range(2)), &du[t]);
            });
        for (auto& d : duelists) d.join();
        // Keep-alives go on for at least a second, also when no duel is played.
        std::this_thread::sleep_until(start + 1s);
        stop = true;
        for (auto& k : keepers) k.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu_after = server.cpu_seconds();
        state.SetIterationTime(seconds);
    }
    auto pct = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[size_t(p * double(v.size() - 1))] / 1000.0;
    };
    std::vector<double> moves, keeps;
    int64_t replies = 0, errors = 0, lost = 0;
    int finished = 0;
    bool broken = false;
    for (const Results& r : ka) {
        keeps.insert(keeps.end(), r.reply_us.begin(), r.reply_us.end());
        replies += r.replies;
        errors += r.errors;
        broken = broken || r.broken;
    }
    for (const Results& r : du) {
        moves.insert(moves.end(), r.reply_us.begin(), r.reply_us.end());
        replies += r.replies;
        errors += r.errors;
        lost += r.lost_moves;
        finished += r.players_finished;
        broken = broken || r.broken;
    }
    std::vector<double> all = keeps;
    all.insert(all.end(), moves.begin(), moves.end());
    state.counters["round_trips_per_s"] = double(replies) / seconds;
    state.counters["setup_ms_per_login"] = logins ? setup_ms / double(logins) : 0.0;
    state.counters["ahead_of_others"] = ahead ? 1 : 0;
    state.counters["server_cpu_share"] = (cpu_after - cpu_before) / seconds;
    state.counters["server_cpu_us_per_round_trip"] =
        replies ? (cpu_after - cpu_before) * 1e6 / double(replies) : 0.0;
    state.counters["p50_ms"] = pct(all, 0.50);
    state.counters["p99_ms"] = pct(all, 0.99);
    state.counters["keep_alive_p99_ms"] = pct(keeps, 0.99);
    state.counters["move_p99_ms"] = pct(moves, 0.99);
    state.counters["duels_finished"] = finished / 2;
    state.counters["lost_moves"] = double(lost);
    state.counters["refused"] = double(errors);
    if (broken) state.SkipWithError("a connection was closed during the load");
    for (Conn& c : keep_alive) ::close(c.fd);
    for (Conn& c : players) ::close(c.fd);
}
// The floor under the keep-alive figures: the same 500 clients against the least a server can
// do, one recv and one send of a fixed reply per message on one epoll thread, measured with the
// CPU that thread uses (on loopback the kernel's work for both ends of a send is charged to
// the sender). What the real server spends above this is its own.
void BM_LoopbackEchoFloor(benchmark::State& state) {
    raise_descriptor_limit();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener, 1024) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    const size_t count = size_t(state.range(0));
    std::vector<Conn> conns(count);
    std::vector<int> served;
    const int one = 1;
    for (Conn& c : conns) {
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
            state.SkipWithError("a client did not connect");
            return;
        }
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        served.push_back(::accept(listener, nullptr, nullptr));
        ::setsockopt(served.back(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(served.back(), F_SETFL, ::fcntl(served.back(), F_GETFL) | O_NONBLOCK);
    }
    std::atomic<bool> stop{false};
    double server_cpu = 0;
    Results ka[kKeepAliveThreads];
    double seconds = 0;
    for (auto _ : state) {
        std::thread server([&] {
            const int ep = ::epoll_create1(0);
            for (size_t i = 0; i < served.size(); ++i) watch(ep, served[i], i);
            static const char reply[] = "{\"api_handler_name\":\"floop\",\"api_code\":200}\n";
            const auto cpu = [] {
                rusage u{};
                ::getrusage(RUSAGE_THREAD, &u);
                return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
            };
            const double before = cpu();
            epoll_event events[64];
            char buf[65536];
            while (!stop) {
                const int n = ::epoll_wait(ep, events, 64, 10);
                for (int i = 0; i < n; ++i) {
                    const int fd = served[events[i].data.u64];
                    if (::recv(fd, buf, sizeof buf, 0) > 0)
                        ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
                }
            }
            server_cpu = cpu() - before;
            ::close(ep);
        });
        const auto start = Clock::now();
        std::vector<std::thread> keepers;
        for (int t = 0; t < kKeepAliveThreads; ++t)
            keepers.emplace_back([&, t] {
                const size_t share = conns.size() / size_t(kKeepAliveThreads);
                keep_alive_loop(std::vector<Conn>(conns.begin() + long(share * size_t(t)),
                                                  conns.begin() + long(share * size_t(t + 1))),
                                stop, &ka[t]);
            });
        std::this_thread::sleep_until(start + 1s);
        stop = true;
        for (auto& k : keepers) k.join();
        server.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    int64_t replies = 0;
    std::vector<double> times;
    for (const Results& r : ka) {
        replies += r.replies;
        times.insert(times.end(), r.reply_us.begin(), r.reply_us.end());
    }
    std::sort(times.begin(), times.end());
    const auto pct = [&](double p) {
        return times.empty() ? 0.0 : times[size_t(p * double(times.size() - 1))] / 1000.0;
    };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["round_trips_per_s"] = double(replies) / seconds;
    state.counters["server_cpu_share"] = server_cpu / seconds;
    state.counters["server_cpu_us_per_round_trip"] =
        replies ? server_cpu * 1e6 / double(replies) : 0.0;
    for (Conn& c : conns) ::close(c.fd);
    for (int fd : served) ::close(fd);
    ::close(listener);
}
BENCHMARK(BM_LoopbackEchoFloor)
    ->ArgNames({"keep_alive_connections"})
    ->Arg(kKeepAliveConnections)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The goal's load, and each half of it alone.
BENCHMARK(BM_LoadKeepAlivesAndDuels)
    ->ArgNames({"keep_alive_connections", "duels", "start_spread_ms"})
    ->Args({kKeepAliveConnections, kDuels, kStartSpreadMs})
    ->Args({kKeepAliveConnections, kDuels, 0})
    ->Args({kKeepAliveConnections, 0, 0})
    ->Args({0, kDuels, kStartSpreadMs})
    ->Args({0, kDuels, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace duel::test
