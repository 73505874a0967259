// The game server as a real process under hostile input, one table per fault: texts nested
// too deep, replies to clients that never read, floods of password work, honest clients under
// the rate limit while others load the loop, maximum-size lines, lines of many keys, bursts
// under load, strangers' guesses, registration floods, games sent again, and connections that
// never log in. (Floods of thousands of connections: server_flood_test.cpp.)
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "db_count.h"
#include "duel_player.h"
#include "hostile_lines.h"
#include "server_harness.h"
#include "test_certificates.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;
// Under AddressSanitizer the server's memory holds the freed blocks in quarantine and its
// time runs several times slower: the figures of memory and time are for the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// The server's bound on nesting (the request object itself is the first level).
constexpr int kMaxDepth = 64;
// And on the members of an object in a request.
constexpr size_t kMaxMembers = 64;

bool log_has(const ServerProcess& server, const std::string& text) {
    for (const std::string& line : server.log())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

int code(const std::optional<Json>& reply) { return reply ? reply->value("api_code", 0) : -1; }

// Values nesting `levels` containers; `closed` false leaves them all open.
enum class Shape { arrays, objects, mixed };
std::string nested(Shape shape, size_t levels, bool closed) {
    std::string open, close;
    for (size_t i = 0; i < levels; ++i) {
        const bool array = shape == Shape::arrays || (shape == Shape::mixed && i % 2 == 0);
        open += array ? "[" : "{\"a\":";
        close += array ? "]" : "}";
    }
    if (!closed) return open;
    // Innermost first: the closing brackets in reverse order of the opening ones.
    return open + "0" + std::string(close.rbegin(), close.rend());
}

// The most members of any object in the value.
size_t widest(const Json& value) {
    size_t most = value.is_object() ? value.size() : 0;
    if (value.is_structured())
        for (const Json& item : value) most = std::max(most, widest(item));
    return most;
}

int depth(const Json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const Json& item : value) deepest = std::max(deepest, depth(item));
    return value.is_structured() ? deepest + 1 : 0;
}

// The deepest messages of the game itself, both ways: the rule set's reply, a rejoin (which
// carries the rule set inside an update), every push of a whole duel, the match history of
// finished states, and a finished single-player game as the client submits it.
TEST(HostileNesting, LegitimateMessagesNestFarBelowTheBound) {
    ServerProcess server;
    ASSERT_TRUE(server.start());
    int deepest = 0;
    auto seen = [&](const std::optional<Json>& message) {
        EXPECT_EQ(code(message), 200);
        if (message) deepest = std::max(deepest, depth(*message));
    };
    Client clients[2];
    Json rules;
    for (Client& c : clients) {
        ASSERT_TRUE(c.connect(server.port()));
        auto reply = c.call(request("establish_connection", {{"version", "1.0.0"}}));
        seen(reply);
        rules = (*reply)["game_rules"];
        ASSERT_TRUE(c.register_account());
    }
    for (Client& c : clients)
        seen(c.call(request("matchmake_me", {{"rules_version", rules["version"]},
                                             {"books", {"bloodlust", "regulation"}},
                                             {"target_friend_code", ""}})));
    Json updates[2];
    for (int p = 0; p < 2; ++p) {
        auto push = clients[p].next("push_active_games", kWait);
        seen(push);
        updates[p] = (*push)["updates"][0];
    }
    ASSERT_TRUE(clients[0].connect(server.port()));
    ASSERT_TRUE(clients[0].authenticate());
    auto rejoin = clients[0].next("push_active_games", kWait);
    seen(rejoin);
    EXPECT_TRUE((*rejoin)["updates"][0].contains("game_rules"));
    DuelPlayer pickers[2] = {DuelPlayer(5), DuelPlayer(6)};
    for (DuelPlayer& p : pickers) ASSERT_TRUE(p.load_rules(rules));
    const std::string uid = updates[0]["game_uid"];
    for (int turn = 0; !updates[0].contains("game_state"); ++turn) {
        ASSERT_LT(turn, 100);
        for (int p = 0; p < 2; ++p)
            seen(clients[p].call(request(
                "submit_move",
                {{"game_uid", uid}, {"player_move", pickers[p].pick(updates[p]["game_view"])}})));
        for (int p = 0; p < 2; ++p) {
            auto push = clients[p].next("push_active_games", kWait);
            seen(push);
            updates[p] = (*push)["updates"][0];
        }
    }
    // Played under the server's rule set, and sent under its version.
    const Json& v = rules["version"];
    const std::string version = std::to_string(v[0].get<int>()) + "." +
                                std::to_string(v[1].get<int>()) + "." +
                                std::to_string(v[2].get<int>());
    const Json single =
        request("submit_single_player_game", {{"version", version},
                                              {"state", play_local_duel(pickers[0].rules(), 7)},
                                              {"game_id", "0123456789abcdef0123456789abcdef"}});
    seen(clients[0].call(single));
    deepest = std::max(deepest, depth(single));
    // Requests are read with a bound on an object's members: the game's own come far below.
    // (The other requests are flat objects of at most four members.)
    const size_t widest_request = widest(single);
    std::printf("The widest object of a request has %zu members; the bound is %zu.\n",
                widest_request, kMaxMembers);
    EXPECT_LE(widest_request * 4, kMaxMembers) << "the bound leaves a margin of four times";
    auto history = clients[0].call(request("get_match_history"));
    seen(history);
    EXPECT_EQ((*history)["games"].size(), 2u)
        << "the online duel with its final state, and the one against the AI";
    std::printf("The deepest legitimate message nests %d levels; the bound is %d.\n", deepest,
                kMaxDepth);
    EXPECT_LE(deepest * 4, kMaxDepth) << "the bound leaves a margin of four times";
}

TEST(HostileNesting, DeepTextsAreRefusedWhileParsingAndTheServerGoesOn) {
    // Lines up to 1 MiB, as the limit once was, so that the nesting bound alone refuses them.
    ServerProcess server(":memory:", {"--max-line-bytes", "1048576"});
    ASSERT_TRUE(server.start());
    Client honest;
    ASSERT_TRUE(honest.connect(server.port()));
    ASSERT_TRUE(honest.register_account("Honest"));

    enum class Answer { ok, refused, ignored };
    struct Case {
        const char* what;
        std::string line;
        Answer answer;
    };
    const std::string floop = "{\"api_handler_name\":\"floop\",\"x\":";
    // A value of n levels inside the request object nests n + 1 levels in all.
    const size_t at = kMaxDepth - 1, over = kMaxDepth;
    const Case cases[] = {
        {"arrays at the limit", floop + nested(Shape::arrays, at, true) + "}", Answer::ok},
        {"arrays one above", floop + nested(Shape::arrays, over, true) + "}", Answer::refused},
        {"objects at the limit", floop + nested(Shape::objects, at, true) + "}", Answer::ok},
        {"objects one above", floop + nested(Shape::objects, over, true) + "}", Answer::refused},
        {"mixed at the limit", floop + nested(Shape::mixed, at, true) + "}", Answer::ok},
        {"mixed one above", floop + nested(Shape::mixed, over, true) + "}", Answer::refused},
        {"unclosed at the limit", floop + nested(Shape::arrays, at, false), Answer::ignored},
        {"unclosed one above", floop + nested(Shape::arrays, over, false), Answer::refused},
        {"90,000 deep, another key after", floop + nested(Shape::arrays, 90000, true) + ",\"y\":0}",
         Answer::refused},
        {"400,000 deep, the last key", floop + nested(Shape::arrays, 400000, true) + "}",
         Answer::refused},
        {"150,000 deep objects, unclosed", floop + nested(Shape::objects, 150000, false),
         Answer::refused},
        {"90,000 deep before the name",
         "{\"x\":" + nested(Shape::mixed, 90000, true) + ",\"api_handler_name\":\"floop\"}",
         Answer::ignored},
        {"a bare array 90,000 deep", nested(Shape::arrays, 90000, true), Answer::ignored},
        {"a state 400,000 deep",
         "{\"api_handler_name\":\"submit_single_player_game\",\"version\":\"1.0.0\","
         "\"state\":{\"players\":" +
             nested(Shape::arrays, 400000, true) + ",\"history\":[]}}",
         Answer::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each on a fresh connection, logged in for the calls that need it.
        Client attacker;
        ASSERT_TRUE(attacker.connect(server.port()));
        ASSERT_TRUE(attacker.register_account("Attacker"));
        // A floop after the line: the first answer is the line's own, or the floop's when the
        // line was ignored.
        ASSERT_TRUE(attacker.send_raw(c.line + "\n" + request("floop").dump() + "\n"));
        auto first = attacker.next_any(kWait);
        ASSERT_TRUE(first);
        if (c.answer == Answer::refused) {
            EXPECT_EQ(code(first), 400);
            EXPECT_NE((*first).value("error", "").find("nested deeper"), std::string::npos);
            EXPECT_EQ(code(attacker.next_any(kWait)), 200);
        } else {
            EXPECT_EQ(code(first), 200);
            EXPECT_EQ((*first)["api_handler_name"], "floop");
        }
        EXPECT_EQ(code(honest.call(request("get_stats"))), 200);
    }
    EXPECT_TRUE(server.running());
}

// Connections that each send `line` every `interval` from a thread of their own, never
// blocking: what the socket does not take now waits for the next turn. They read and drop
// what comes back, unless `reads` is false. With `reconnect`, a connection the server closes
// is opened again, as a persistent attacker does. With `tls`, they speak TLS.
class Load {
public:
    struct Options {
        int connections = 30;
        std::string line;
        std::chrono::microseconds interval{20000};
        bool reads = true;
        int receive_buffer = 0;
        std::string from;
        bool reconnect = false;
        std::shared_ptr<const TlsContext> tls;
    };
    Load(int port, Options o) : port_(port), o_(std::move(o)) {
        for (int i = 0; i < o_.connections; ++i) {
            Conn c;
            if (open(c)) conns_.push_back(std::move(c));
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Load() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        for (Conn& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
        conns_.clear();
    }
    size_t opened() const { return conns_.size(); }
    int closed() const { return closed_; }

private:
    struct Conn {
        int fd = -1;
        std::string unsent;  // as it goes on the wire (encrypted with TLS)
        bool gone = false;
        std::unique_ptr<TlsSession> tls;
    };
    bool open(Conn& c) {
        Client fresh;
        fresh.use_tls(o_.tls);
        if (!fresh.connect(port_, o_.from, o_.receive_buffer)) return false;
        c.fd = fresh.release();
        c.tls = fresh.release_tls();
        c.unsent.clear();
        c.gone = false;
        return true;
    }
    void run() {
        auto next = std::chrono::steady_clock::now();
        char buf[65536];
        std::string dropped;
        while (!done_) {
            for (Conn& c : conns_) {
                if (c.gone) continue;
                ssize_t n = 0;
                while (o_.reads && (n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                    if (!c.tls) continue;
                    c.tls->feed(buf, size_t(n));
                    dropped.clear();
                    if (c.tls->read(dropped, 1 << 20) != TlsSession::Read::OK) c.gone = true;
                }
                if (o_.reads && n == 0) c.gone = true;
                if (c.unsent.size() < 4 * o_.line.size() + 2) {
                    if (!c.tls) {
                        c.unsent += o_.line + "\n";
                    } else if (c.tls->write(o_.line + "\n")) {
                        c.tls->take_output(c.unsent);
                    }
                }
                n = ::send(c.fd, c.unsent.data(), c.unsent.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) c.unsent.erase(0, size_t(n));
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c.gone = true;
                if (c.gone) ++closed_;
                if (c.gone && o_.reconnect) {
                    ::close(c.fd);
                    c.fd = -1;
                    c.gone = !open(c);
                }
            }
            next += o_.interval;
            std::this_thread::sleep_until(next);
        }
    }
    int port_;
    Options o_;
    std::vector<Conn> conns_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> closed_{0};
};

// The memory a flood of clients that never read can make the server hold: each row, 100
// connections with a 4 KiB receive buffer that send for a while and never read.
TEST(HostileMemory, ClientsThatNeverReadCannotGrowTheServerWithoutBound) {
    struct Case {
        const char* what;
        std::string line;
        std::chrono::milliseconds interval, duration;
        bool sheds;  // the bound on unread output is reached: the largest holders are dropped
    };
    const Case cases[] = {
        // Answered 404 under a name cut to 64 bytes.
        {"an unknown name of 30 KB, 50 a second", request(std::string(30000, 'x')).dump(), 20ms, 3s,
         false},
        // The original flood: a 1 MB name; past the line limit, each connection is closed.
        {"an unknown name of 1 MB", request(std::string(1000000, 'x')).dump(), 100ms, 1s, false},
        // The reply carries the 17 KB rule set, 300 times the request: 9 MB for each connection
        // in six seconds, more than the kernel's socket buffers take.
        {"establish_connection, 90 a second",
         request("establish_connection", {{"version", "1.0.0"}}).dump(), 11ms, 6s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server;
        ASSERT_TRUE(server.start());
        Client honest;
        ASSERT_TRUE(honest.connect(server.port()));
        ASSERT_TRUE(honest.register_account("Honest"));
        const long before = server.peak_rss_kib();
        {
            Load flood(server.port(), {.connections = 100,
                                       .line = c.line,
                                       .interval = c.interval,
                                       .reads = false,
                                       .receive_buffer = 4096,
                                       .from = "",
                                       .reconnect = false,
                                       .tls = nullptr});
            ASSERT_EQ(flood.opened(), 100u);
            // A row that reaches the bound goes on until it has (the kernel's buffers fill first).
            const auto end = std::chrono::steady_clock::now() + c.duration;
            const auto last = end + (c.sheds ? 20s : 0s);
            while (std::chrono::steady_clock::now() < end ||
                   (std::chrono::steady_clock::now() < last &&
                    !log_has(server, "not reading its replies"))) {
                EXPECT_EQ(code(honest.call(request("get_stats"))), 200);
                std::this_thread::sleep_for(100ms);
            }
        }
        const long peak = server.peak_rss_kib();
        std::printf("%s: server peak RSS %ld MiB (%ld MiB before the flood)\n", c.what, peak >> 10,
                    before >> 10);
        if (!kSanitized) {
            EXPECT_LT(peak, 200 << 10) << "KiB";
        }
        if (c.sheds) {
            EXPECT_TRUE(server.wait_for_log("not reading its replies", kWait));
        }
        EXPECT_EQ(code(honest.call(request("get_stats"))), 200);
        EXPECT_TRUE(server.running());
    }
}

// Keep-alive round trips of an honest client, one call at a time, every 10 ms.
std::vector<double> keep_alive_ms(Client& client, int samples) {
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (code(client.call(request("floop"))) != 200) break;
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        std::this_thread::sleep_for(10ms);
    }
    std::sort(times.begin(), times.end());
    return times;
}

double percentile(const std::vector<double>& sorted, double p) {
    return sorted.empty() ? 1e9
                          : sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

// Costly lines cost only the connections that send them.
TEST(HostileCpu, MaximumSizeLinesDoNotDelayAnHonestKeepAlive) {
    struct Case {
        const char* what;
        size_t line_bytes;  // of each line, at most the server's limit of 32 KiB
        int connections;
    };
    const Case cases[] = {
        {"none", 0, 0},
        {"30 connections of 32 KiB lines of numbers", 32 << 10, 30},
        {"60 connections of 16 KiB lines of numbers", 16 << 10, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server;
        ASSERT_TRUE(server.start());
        Client honest;
        ASSERT_TRUE(honest.connect(server.port()));
        // Under the rate limit: 80 lines a second on each connection. The server cannot parse
        // that much, and TCP holds the senders back; when it lets them on, their lines arrive in
        // a burst, and some are dropped for it. They come back.
        Load load(server.port(), {.connections = c.connections,
                                  .line = line_of_numbers(c.line_bytes),
                                  .interval = 12500us,
                                  .reads = true,
                                  .receive_buffer = 0,
                                  .from = "",
                                  .reconnect = true,
                                  .tls = nullptr});
        std::this_thread::sleep_for(200ms);
        const double cpu_before = server.cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const auto times = keep_alive_ms(honest, 300);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(times.size(), 300u);
        std::printf(
            "%s: keep-alive median %.2f ms, p99 %.2f ms, worst %.2f ms; server CPU %.0f %%; "
            "loaders dropped %d times\n",
            c.what, percentile(times, 0.5), percentile(times, 0.99), times.back(),
            100 * (server.cpu_seconds() - cpu_before) / seconds, load.closed());
        EXPECT_LT(percentile(times, 0.99), kSanitized ? 250.0 : 50.0);
    }
}

// An honest client sending evenly at 80 messages a second is counted by when its messages
// arrive, not by when a busy or stalled loop gets to them.
TEST(HostileRate, AnHonestClientAt80ASecondIsNeverDropped) {
    struct Case {
        const char* what;
        int loaders;                      // connections sending costly lines meanwhile
        std::chrono::milliseconds pause;  // the server stopped this long in the middle
    };
    const Case cases[] = {
        {"alone", 0, 0ms},
        {"beside 30 connections of costly lines", 30, 0ms},
        {"the server stalled for 2 s", 0, 2000ms},
        {"stalled for 2 s beside 30 connections", 30, 2000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server;
        ASSERT_TRUE(server.start());
        Load load(server.port(), {.connections = c.loaders,
                                  .line = line_of_numbers(32 << 10),
                                  .interval = 12500us,
                                  .reads = true,
                                  .receive_buffer = 0,
                                  .from = "",
                                  .reconnect = true,
                                  .tls = nullptr});
        Client honest;
        ASSERT_TRUE(honest.connect(server.port()));
        const std::string floop = request("floop").dump() + "\n";
        constexpr int kMessages = 400;  // five seconds
        int answered = 0;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kMessages; ++i) {
            if (i == kMessages / 2 && c.pause > 0ms) server.pause();
            if (i == kMessages / 2 + int(c.pause / 12500us)) server.resume();
            ASSERT_TRUE(honest.send_raw(floop)) << "message " << i;
            while (honest.next_any(0ms)) ++answered;
            next += 12500us;
            std::this_thread::sleep_until(next);
        }
        server.resume();
        while (answered < kMessages && honest.next_any(kWait)) ++answered;
        EXPECT_EQ(answered, kMessages);
        // The loaders may be dropped (TCP holds them back, then lets their lines in at once).
        EXPECT_FALSE(log_has(server, "Connection " + std::to_string(c.loaders + 1) + " dropped"));
        // The limit itself still holds: 150 at once, and 150 a second sent evenly.
        Client burst, steady;
        ASSERT_TRUE(burst.connect(server.port()));
        std::string lines;
        for (int i = 0; i < 150; ++i) lines += floop;
        burst.send_raw(lines);
        EXPECT_TRUE(burst.closed_by_server(kWait));
        ASSERT_TRUE(steady.connect(server.port()));
        bool refused = false;
        for (int i = 0; i < 300 && !refused; ++i) {
            refused = !steady.send_raw(floop);
            std::this_thread::sleep_for(6666us);
        }
        EXPECT_TRUE(refused || steady.closed_by_server(kWait));
    }
}

// Password work that strangers cannot monopolise, at the real hash cost. Each row: 200
// connections from an attacker's address each send one call needing a hash, then an honest
// client of another address logs in; its login completes within half a second.
TEST(HostileLogins, FloodsOfPasswordWorkDoNotStarveAnHonestLogin) {
    enum class Flood { wrong_password_one_account, registrations, wrong_passwords_many_accounts };
    struct Case {
        const char* what;
        Flood flood;
        const char* from;  // the attacker's address
        double seconds;    // the honest login's bound
    };
    const Case cases[] = {
        // After five failures the account's logins are refused unhashed (429).
        {"wrong password for one known account", Flood::wrong_password_one_account, "127.0.2.2",
         0.5},
        // Ten new accounts an hour from one network; the rest are refused unhashed (429).
        {"registrations", Flood::registrations, "127.0.3.3", 0.5},
        // 20 known accounts, ten attempts each: 100 hashes; the honest address goes in turn.
        {"wrong passwords for 20 accounts", Flood::wrong_passwords_many_accounts, "127.0.4.4", 0.5},
        // The honest client's own address: the checks of that address take turns by account,
        // and the login waits behind at most the five checks let through.
        {"wrong password for one account, from the honest address",
         Flood::wrong_password_one_account, "127.0.0.1", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string db = (dir.path() / "logins.sqlite").string();
        ServerProcess server(db, {"--hash-cost", "interactive", "--max-accounts-per-source", "10"});
        ASSERT_TRUE(server.start());
        Client honest;
        ASSERT_TRUE(honest.connect(server.port(), "127.0.0.1"));
        ASSERT_TRUE(honest.register_account("Honest"));
        std::vector<Client> victims(c.flood == Flood::wrong_passwords_many_accounts ? 20 : 1);
        for (size_t i = 0; i < victims.size(); ++i) {
            // From networks of their own, under the limit of ten.
            ASSERT_TRUE(victims[i].connect(server.port(), "127.1." + std::to_string(i / 5) + ".1"));
            ASSERT_TRUE(victims[i].register_account("Victim"));
        }
        std::vector<Client> attackers(200);
        std::string all;
        for (size_t i = 0; i < attackers.size(); ++i) {
            ASSERT_TRUE(attackers[i].connect(server.port(), c.from));
            const Json call =
                c.flood == Flood::registrations
                    ? request("register_new_account", {{"password", "a password of a bot"},
                                                       {"debug", false},
                                                       {"user_name", "Bot"},
                                                       {"platform", "Linux"}})
                    : request("authenticate", {{"uuid", victims[i % victims.size()].uuid},
                                               {"password", "not the password"}});
            ASSERT_TRUE(attackers[i].send(call));
        }
        // The floods' calls are in (each connection's first line is read before the honest one's).
        std::this_thread::sleep_for(100ms);
        Client login;
        ASSERT_TRUE(login.connect(server.port(), "127.0.0.1"));
        login.uuid = honest.uuid;
        login.password = honest.password;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(login.authenticate());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int refused = 0, rejected = 0, made = 0;
        for (Client& a : attackers) {
            const int answer = code(a.next_any(60s));
            refused += answer == 429;
            rejected += answer == 401;
            made += answer == 200;
        }
        std::printf(
            "%s: honest login %.3f s; attackers: %d refused unhashed, %d refused after the "
            "check, %d accounts made\n",
            c.what, seconds, refused, rejected, made);
        EXPECT_LT(seconds, c.seconds);
        if (c.flood == Flood::registrations) {
            EXPECT_EQ(made, 10);
            EXPECT_EQ(refused, 190);
        } else {
            EXPECT_EQ(made, 0);
            EXPECT_EQ(rejected, 5 * int(victims.size()));
            EXPECT_EQ(refused, 200 - rejected);
        }
    }
}

// Lines of 32 KiB of any shape are answered (a bound passed answers 400 under the call's name),
// and while 30 connections send lines of many keys as fast as the byte rate lets them, an
// honest client keeps being answered.
TEST(HostileKeys, LinesOfAnyShapeAreAnsweredAndAnHonestClientIsServed) {
    ServerProcess server;
    ASSERT_TRUE(server.start());
    struct Case {
        const char* what;
        Pad shape;
        int answer;
        const char* error;
    };
    const Case cases[] = {
        {"4,000 distinct keys in one object", Pad::distinct_keys, 400, "more than 64 members"},
        {"the same key 5,000 times", Pad::one_key_repeated, 400, "a key repeated"},
        {"distinct keys, 64 an object", Pad::keys_in_small_objects, 200, nullptr},
        {"16,000 empty objects", Pad::empty_objects, 200, nullptr},
        {"escapes and surrogate pairs", Pad::escapes, 200, nullptr},
        {"numbers with exponents", Pad::numbers, 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client sender;
        ASSERT_TRUE(sender.connect(server.port()));
        const std::string line = padded_line(c.shape, 32 << 10);
        ASSERT_EQ(line.size(), size_t(32 << 10));
        ASSERT_TRUE(sender.send_raw(line + "\n"));
        const auto reply = sender.next("floop", kWait);
        EXPECT_EQ(code(reply), c.answer);
        if (c.error) {
            EXPECT_NE(reply->value("error", "").find(c.error), std::string::npos);
        }
        EXPECT_EQ(code(sender.call(request("floop"))), 200) << "the connection goes on";
    }
    Load load(server.port(), {.connections = 30,
                              .line = padded_line(Pad::distinct_keys, 32 << 10),
                              .interval = 12500us,
                              .reads = true,
                              .receive_buffer = 0,
                              .from = "",
                              .reconnect = false,
                              .tls = nullptr});
    Client honest;
    ASSERT_TRUE(honest.connect(server.port()));
    ASSERT_TRUE(honest.register_account("Honest"));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(code(honest.call(request("floop"))), 200) << "keep-alive " << i;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(code(honest.call(request("get_stats"))), 200);
    EXPECT_EQ(load.closed(), 0) << "senders held back by the byte rate are not dropped";
    EXPECT_TRUE(server.running());
}

// 400 keep-alives in one packet after two seconds of quiet pass the limit of 100 a second
// whether the loop is idle or busy with other connections' costly lines, in plain text or
// inside TLS (where they come as one record): the connection is closed, and no more than the
// limit's worth is answered.
TEST(HostileRate, ABurstIsClosedAtTheLimitWhileTheLoopIsBusy) {
    ASSERT_TRUE(TestCertificates::shared().ok) << TestCertificates::shared().error;
    std::string error;
    const std::shared_ptr<const TlsContext> tls =
        TlsContext::client(TestCertificates::shared().ca.string(), &error);
    ASSERT_TRUE(tls) << error;
    struct Case {
        const char* what;
        int loaders;
        bool tls;
    };
    const Case cases[] = {{"an idle server", 0, false},
                          {"a loop busy with 30 senders of costly lines", 30, false},
                          {"an idle server, over TLS", 0, true},
                          {"a loop busy with 30 senders of costly lines, over TLS", 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The byte rate is raised so that the loaders keep the loop busy.
        std::vector<std::string> args = {"--max-input-kib-per-second", "65536"};
        if (c.tls)
            args.insert(args.end(), {"--tls-cert", TestCertificates::shared().cert.string(),
                                     "--tls-key", TestCertificates::shared().key.string()});
        ServerProcess server(":memory:", args);
        ASSERT_TRUE(server.start());
        Load load(server.port(), {.connections = c.loaders,
                                  .line = line_of_numbers(32 << 10),
                                  .interval = 12500us,
                                  .reads = true,
                                  .receive_buffer = 0,
                                  .from = "",
                                  .reconnect = true,
                                  .tls = c.tls ? tls : nullptr});
        EXPECT_EQ(load.opened(), size_t(c.loaders));
        Client burst;
        if (c.tls) burst.use_tls(tls);
        ASSERT_TRUE(burst.connect(server.port()));
        EXPECT_EQ(code(burst.call(request("floop"))), 200);
        std::this_thread::sleep_for(2s);
        std::string lines;
        for (int i = 0; i < 400; ++i) lines += request("floop").dump() + "\n";
        ASSERT_TRUE(burst.send_raw(lines));
        int answered = 0;
        while (burst.next_any(5s)) ++answered;
        EXPECT_TRUE(burst.closed_by_server(kWait));
        EXPECT_LE(answered, 101);
        std::printf("%s: %d of the burst's 400 answered before the close\n", c.what, answered);
    }
}

// A stranger guessing the owner's password from another address is refused after five tries;
// the owner's own logins, from the address it used before and from a new one, are all checked
// and succeed meanwhile.
TEST(HostileLogins, AStrangersGuessesLockOutOnlyTheStranger) {
    struct Case {
        const char* what;
        int bursts;  // of the stranger's tries, 0.2 s apart
        int tries_per_burst;
        const char* owner_from;
    };
    const Case cases[] = {
        {"100 tries at once, the owner at home", 1, 100, "127.0.0.1"},
        {"bursts of 10 every 0.2 s, the owner at home", 10, 10, "127.0.0.1"},
        {"bursts of 10 every 0.2 s, the owner somewhere new", 10, 10, "127.0.5.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server;
        ASSERT_TRUE(server.start());
        Client owner;
        ASSERT_TRUE(owner.connect(server.port(), "127.0.0.1"));
        ASSERT_TRUE(owner.register_account("Owner"));
        Client stranger;
        ASSERT_TRUE(stranger.connect(server.port(), "127.0.0.2"));
        const std::string guess =
            request("authenticate", {{"uuid", owner.uuid}, {"password", "a wrong guess"}}).dump() +
            "\n";
        int unchecked = 0, wrong = 0, owner_in = 0;
        for (int b = 0; b < c.bursts; ++b) {
            std::string lines;
            for (int i = 0; i < c.tries_per_burst; ++i) lines += guess;
            ASSERT_TRUE(stranger.send_raw(lines));
            Client login;
            ASSERT_TRUE(login.connect(server.port(), c.owner_from));
            login.uuid = owner.uuid;
            login.password = owner.password;
            owner_in += login.authenticate();
            for (int i = 0; i < c.tries_per_burst; ++i) {
                const auto reply = stranger.next("authenticate", kWait);
                ASSERT_TRUE(reply);
                if (code(reply) == 429) {
                    ++unchecked;
                    EXPECT_GT(reply->value("retry_after_ms", int64_t(0)), 0);
                }
                wrong += code(reply) == 401;
            }
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_EQ(owner_in, c.bursts) << "every login of the owner succeeded";
        EXPECT_EQ(wrong, 5) << "the stranger's first five were checked";
        EXPECT_EQ(unchecked, c.bursts * c.tries_per_burst - 5);
        EXPECT_TRUE(log_has(server, "too many failed logins from its source"));
    }
}

// Registrations are limited by network (/24) with a generous figure: a flood from one address
// uses its network's share, and a neighbour in the same /24 registers until the network's limit
// is reached; another network is not touched.
TEST(HostileRegistration, AFloodFromOneAddressLeavesItsNeighboursTheirShare) {
    ServerProcess server(":memory:", {"--max-accounts-per-source", "20"});
    ASSERT_TRUE(server.start());
    auto register_from = [&](const std::string& from) {
        Client c;
        if (!c.connect(server.port(), from)) return -1;
        return code(c.call(request("register_new_account", {{"password", "a long password"},
                                                            {"debug", false},
                                                            {"user_name", "New"},
                                                            {"platform", "Linux"}})));
    };
    struct Case {
        const char* what;
        const char* from;
        int times;
        int answer;
    };
    const Case cases[] = {
        {"a flood of 15 from one address", "127.0.7.5", 15, 200},
        {"a neighbour in the same /24, within the network's 20", "127.0.7.6", 5, 200},
        {"the network's 21st", "127.0.7.7", 1, 429},
        {"another /24", "127.0.8.1", 3, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.times; ++i)
            EXPECT_EQ(register_from(c.from), c.answer) << "registration " << i;
    }
}

// A finished single-player game sent again is refused (409) and stored once; each account has
// a quota of games a day (429).
TEST(HostileSinglePlayer, AGameSentAgainIsRefusedAndTheQuotaHolds) {
    TempDir dir;
    const std::string db = (dir.path() / "single.sqlite").string();
    ServerProcess server(db, {"--max-single-player-games-per-day", "3"});
    ASSERT_TRUE(server.start());
    Client client;
    ASSERT_TRUE(client.connect(server.port()));
    auto reply = client.call(request("establish_connection", {{"version", "1.0.0"}}));
    ASSERT_EQ(code(reply), 200);
    DuelPlayer picker(3);
    ASSERT_TRUE(picker.load_rules((*reply)["game_rules"]));
    ASSERT_TRUE(client.register_account());
    const Json state = play_local_duel(picker.rules(), 11);
    const Json& v = (*reply)["game_rules"]["version"];
    const std::string version = std::to_string(v[0].get<int>()) + "." +
                                std::to_string(v[1].get<int>()) + "." +
                                std::to_string(v[2].get<int>());
    auto submit = [&](const std::string& id) {
        return client.call(request("submit_single_player_game",
                                   {{"version", version}, {"state", state}, {"game_id", id}}));
    };
    struct Case {
        const char* what;
        std::string id;
        int answer;
    };
    const Case cases[] = {
        {"the first time", "aaaaaaaaaaaaaaaa", 200},
        {"the same game again", "aaaaaaaaaaaaaaaa", 409},
        {"and again", "aaaaaaaaaaaaaaaa", 409},
        {"another game", "bbbbbbbbbbbbbbbb", 200},
        {"a third", "cccccccccccccccc", 200},
        {"past the quota of three a day", "dddddddddddddddd", 429},
        {"without an id", "", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = submit(c.id);
        EXPECT_EQ(code(answer), c.answer) << answer->dump().substr(0, 300);
        if (c.answer == 429) {
            EXPECT_GT(answer->value("retry_after_ms", int64_t(0)), 0);
        }
    }
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(db_count(db, "SELECT COUNT(*) FROM single_player_games"), 3);
}

// Before its login a connection sends a line every --login-seconds and logs in within that
// time; one answered 426 stays while it keeps alive; past the cap per address new connections
// are refused at once and the open ones kept.
TEST(HostileIdle, ConnectionsThatNeverLogInGoAndTheCapsKeepTheOpenOnes) {
    ServerProcess server(":memory:",
                         {"--login-seconds", "1", "--max-connections-per-address", "4"});
    ASSERT_TRUE(server.start());
    const std::string floop = request("floop").dump() + "\n";
    // Keeps `c` alive with a keep-alive every 0.3 s for `seconds`; false when the server closed it.
    auto keep_alive = [&](Client& c, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (!c.send_raw(floop) || !c.next("floop", 2s)) return false;
            std::this_thread::sleep_for(300ms);
        }
        return true;
    };
    struct Case {
        const char* what;
        const char* version;  // sent first; nullptr: nothing
        bool keeps_alive, logs_in, stays;
    };
    const Case cases[] = {
        {"silent", nullptr, false, false, false},
        {"keeps alive but never logs in", "1.0.0", true, false, false},
        {"answered 426 and keeps alive", "0.1.0", true, false, true},
        {"logs in, then silent", "1.0.0", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        ASSERT_TRUE(client.connect(server.port(), "127.0.9.1"));
        if (c.version) client.call(request("establish_connection", {{"version", c.version}}));
        if (c.logs_in) {
            ASSERT_TRUE(client.register_account());
        }
        if (c.keeps_alive) {
            EXPECT_EQ(keep_alive(client, 3), c.stays);
        } else {
            EXPECT_EQ(client.closed_by_server(3s), !c.stays);
        }
    }
    EXPECT_TRUE(log_has(server, "no line for too long before logging in"));
    EXPECT_TRUE(log_has(server, "not logged in in time"));
    // The cap of four from one address.
    std::vector<Client> open(4);
    for (Client& c : open) {
        ASSERT_TRUE(c.connect(server.port(), "127.0.9.2"));
        ASSERT_TRUE(c.register_account());
    }
    Client fifth;
    ASSERT_TRUE(fifth.connect(server.port(), "127.0.9.2"));
    EXPECT_TRUE(fifth.closed_by_server(kWait));
    EXPECT_TRUE(server.wait_for_log("its address has its most connections", kWait));
    for (Client& c : open) EXPECT_EQ(code(c.call(request("get_stats"))), 200);
    Client elsewhere;
    ASSERT_TRUE(elsewhere.connect(server.port(), "127.0.9.3"));
    EXPECT_EQ(code(elsewhere.call(request("floop"))), 200);
}

}  // namespace
}  // namespace duel::test
