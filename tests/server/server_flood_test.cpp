// The game server as a real process under floods of thousands of connections, spread over
// addresses of 127.0.0.0/8: what idle connections hold must leave room for honest ones.
// Each test skips, saying why, when the descriptor limit is too low for it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "server_harness.h"
#include "test_certificates.h"

namespace duel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;

int code(const std::optional<Json>& reply) { return reply ? reply->value("api_code", 0) : -1; }

// Raises this process's descriptor limit (the server raises its own) to hold `needed`.
bool descriptors_for(size_t needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= needed) return true;
    std::printf("Skipped: the descriptor limit is %llu, the test needs %zu.\n",
                (unsigned long long)limit.rlim_cur, needed);
    return false;
}

// The i-th of many clients' addresses: 200 to an address, under the server's cap per address.
std::string address_of(size_t i) {
    return "127.0." + std::to_string(10 + i / 200 / 250) + "." + std::to_string(1 + i / 200 % 250);
}

size_t count_log(const ServerProcess& server, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : server.log()) n += line.find(text) != std::string::npos;
    return n;
}

// 4,000 clients that did the handshake twice, read their replies and sit idle hold no output:
// new clients are all served. A client that stops reading is the one closed when the unsent
// output passes the total, not a client that reads its replies.
TEST(FloodOutput, IdleClientsLeaveRoomAndTheOneThatStopsReadingIsClosed) {
    constexpr size_t kIdle = 4000, kNew = 50;
    if (!descriptors_for(kIdle + kNew + 200)) GTEST_SKIP() << "descriptor limit too low";
    // A total of 4 MiB, so that one client that stops reading passes it (its own bound is 8 MiB).
    ServerProcess server(":memory:", {"--login-seconds", "600", "--max-output-mib", "4"});
    ASSERT_TRUE(server.start());
    const Json handshake = request("establish_connection", {{"version", "1.0.0"}});
    std::vector<Client> idle(kIdle);
    for (size_t i = 0; i < kIdle; ++i) {
        ASSERT_TRUE(idle[i].connect(server.port(), address_of(i))) << "client " << i;
        ASSERT_EQ(code(idle[i].call(handshake)), 200) << "client " << i;
        ASSERT_EQ(code(idle[i].call(handshake)), 200) << "client " << i;
    }
    for (size_t i = 0; i < kNew; ++i) {
        Client fresh;
        ASSERT_TRUE(fresh.connect(server.port(), address_of(kIdle + i)));
        EXPECT_EQ(code(fresh.call(handshake)), 200) << "new client " << i;
    }
    EXPECT_EQ(count_log(server, "dropped"), 0u);

    // One that sends handshakes and never reads, beside one that reads each reply.
    Client deaf, reader;
    ASSERT_TRUE(deaf.connect(server.port(), "127.0.9.1", 4096));
    ASSERT_TRUE(reader.connect(server.port(), "127.0.9.2"));
    const std::string line = handshake.dump() + "\n";
    bool deaf_closed = false;
    for (int i = 0; i < 1500 && !deaf_closed; ++i) {
        // 17 KB a reply, 90 a second, under the rate: the kernel's buffers and then the total of
        // 4 MiB fill within some hundreds.
        deaf_closed = !deaf.send_raw(line);
        ASSERT_EQ(code(reader.call(handshake)), 200) << "the reader's handshake " << i;
        if (i % 50 == 49)
            deaf_closed = deaf_closed || server.wait_for_log("not reading its replies", 0ms);
        std::this_thread::sleep_for(11ms);
    }
    EXPECT_TRUE(deaf_closed || deaf.closed_by_server(kWait));
    EXPECT_TRUE(
        server.wait_for_log("not reading its replies while the server holds too much", kWait));
    EXPECT_EQ(count_log(server, "dropped"), 1u) << "only the client that stopped reading";
    EXPECT_EQ(code(reader.call(request("floop"))), 200);
    for (size_t i = 0; i < kIdle; i += kIdle / 20)
        EXPECT_EQ(code(idle[i].call(request("floop"))), 200);
}

// 8,000 connections that each send 32,000 bytes without a line feed and sit idle: the input
// the server holds stays under its bound of 64 MiB (the oldest unfinished lines are dropped),
// and an honest client is served.
TEST(FloodInput, ConnectionsHoldingUnfinishedLinesStayUnderTheBound) {
    constexpr size_t kFlood = 8000;
    if (!descriptors_for(kFlood + 200)) GTEST_SKIP() << "descriptor limit too low";
    ServerProcess server(":memory:", {"--login-seconds", "600"});
    ASSERT_TRUE(server.start());
    const long before = server.peak_rss_kib();
    std::string unfinished = "{\"api_handler_name\":\"floop\",\"pad\":\"";
    unfinished.resize(32000, 'p');
    std::vector<Client> flood(kFlood);
    for (size_t i = 0; i < kFlood; ++i) {
        ASSERT_TRUE(flood[i].connect(server.port(), address_of(i))) << "connection " << i;
        ASSERT_TRUE(flood[i].send_raw(unfinished)) << "connection " << i;
    }
    // 256 MB sent: most of it is more than the bound, and its connections go.
    const size_t kept = (64u << 20) / unfinished.size();
    for (auto end = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < end &&
         count_log(server, "holding an unfinished line") < kFlood - kept - 100;)
        server.wait_for_log("a text no line holds", 200ms);
    const size_t dropped = count_log(server, "holding an unfinished line");
    EXPECT_GE(dropped, kFlood - kept - 100);
    Client honest;
    ASSERT_TRUE(honest.connect(server.port(), "127.0.9.9"));
    ASSERT_TRUE(honest.register_account("Honest"));
    EXPECT_EQ(code(honest.call(request("get_stats"))), 200);
    const long peak = server.peak_rss_kib();
    std::printf(
        "%zu connections of unfinished lines: %zu dropped; server peak RSS %ld MiB (%ld MiB "
        "before)\n",
        kFlood, dropped, peak >> 10, before >> 10);
    // The bound on input, and what the connections and their sessions take besides.
    EXPECT_LT(peak, 112 << 10) << "KiB";
    EXPECT_TRUE(server.running());
}

// The same over TLS, beside the memory an idle TLS connection holds: 3,000 connections
// shake hands, take the handshake's reply of the rule set (17 KB, larger than one record) and
// sit idle; then each sends the start of a line (32,000 bytes in two whole records) or the start
// of a record (16,000 bytes of one), which OpenSSL holds in a read buffer of its own. Either
// counts against the bound on input (16 MiB here): the oldest go, and an honest client is
// served.
TEST(FloodInput, OverTlsUnfinishedLinesAndRecordsStayUnderTheBound) {
    constexpr size_t kFlood = 3000;
    constexpr long kBoundMib = 16;
    if (!descriptors_for(kFlood + 200)) GTEST_SKIP() << "descriptor limit too low";
    const TestCertificates& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok) << certs.error;
    std::string error;
    const std::shared_ptr<const TlsContext> tls = TlsContext::client(certs.ca.string(), &error);
    ASSERT_TRUE(tls) << error;
    struct Case {
        const char* what;
        size_t line_bytes;  // of the unfinished line, encrypted whole
        size_t sent_bytes;  // of its encrypted bytes, sent (all: 0)
        size_t held_each;   // what the server then holds of it, at least
    };
    const Case cases[] = {
        {"unfinished lines", 32000, 0, 32000},
        {"unfinished records", 16384, 16000, TlsSession::kRecordBufferBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server(
            ":memory:", {"--login-seconds", "600", "--max-input-mib", std::to_string(kBoundMib),
                         "--tls-cert", certs.cert.string(), "--tls-key", certs.key.string()});
        ASSERT_TRUE(server.start());
        const long before = server.peak_rss_kib();
        const Json handshake = request("establish_connection", {{"version", "1.0.0"}});
        std::vector<Client> flood(kFlood);
        for (size_t i = 0; i < kFlood; ++i) {
            flood[i].use_tls(tls);
            ASSERT_TRUE(flood[i].connect(server.port(), address_of(i))) << "connection " << i;
            ASSERT_EQ(code(flood[i].call(handshake)), 200) << "connection " << i;
        }
        const long idle = server.peak_rss_kib();
        const double idle_kib = double(idle - before) / kFlood;
        std::printf("%zu idle TLS connections after the handshake's reply: %.1f KiB each\n", kFlood,
                    idle_kib);
        // The session with its buffers released (about 17 KB of heap), the connection's own
        // state, and the allocator's share.
        EXPECT_LT(idle_kib, 32.0);

        std::string line = "{\"api_handler_name\":\"floop\",\"pad\":\"";
        line.resize(c.line_bytes, 'p');
        for (size_t i = 0; i < kFlood; ++i) {
            if (c.sent_bytes == 0) {
                ASSERT_TRUE(flood[i].send_raw(line)) << "connection " << i;
            } else {
                ASSERT_TRUE(flood[i].send_partial_record(line, c.sent_bytes)) << "connection " << i;
            }
        }
        const size_t kept = (size_t(kBoundMib) << 20) / c.held_each;
        for (auto end = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < end &&
             count_log(server, "holding an unfinished line") < kFlood - kept - 100;)
            server.wait_for_log("a text no line holds", 200ms);
        const size_t dropped = count_log(server, "holding an unfinished line");
        EXPECT_GE(dropped, kFlood - kept - 100);
        Client honest;
        honest.use_tls(tls);
        ASSERT_TRUE(honest.connect(server.port(), "127.0.9.9"));
        ASSERT_TRUE(honest.register_account("Honest"));
        EXPECT_EQ(code(honest.call(request("get_stats"))), 200);
        const long peak = server.peak_rss_kib();
        std::printf(
            "%zu TLS connections of %s: %zu dropped; server peak RSS %ld MiB (%ld MiB "
            "idle, %ld MiB before)\n",
            kFlood, c.what, dropped, peak >> 10, idle >> 10, before >> 10);
        // The bound on input above what the idle connections held, and room for the records
        // in flight while the oldest are dropped.
        EXPECT_LT(peak - idle, (kBoundMib + 16) << 10) << "KiB";
        EXPECT_TRUE(server.running());
    }
}

}  // namespace
}  // namespace duel::test
