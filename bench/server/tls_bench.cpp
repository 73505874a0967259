// What TLS costs the server, without sockets: one full handshake (both sides, ECDHE with the
// test authority's P-256 certificate) and one resumed with the ticket of the connection
// before, one keep-alive round trip's encryption and decryption on an established connection,
// and the heap an idle established connection holds on the server (its SSL object with
// buffers released, and its memory buffers), per connection.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_certificates.h"
#include "tls_link.h"

namespace duel::test {
namespace {

using server::TlsLink;

struct Contexts {
    Contexts() : certs(dir.path()) {
        std::string error;
        server = TlsContext::server(certs.cert, certs.key, &error);
        client = TlsContext::client(certs.ca, &error);
    }
    TempDir dir;
    TestCertificates certs;
    std::shared_ptr<TlsContext> server, client;
};

Contexts& contexts() {
    static Contexts c;
    return c;
}

// Moves the bytes both ways until both sides are established (or one failed).
bool shake(TlsSession& client, TlsLink& link) {
    std::string in, out;
    for (int i = 0; i < 10 && !(client.established() && link.established()); ++i) {
        client.handshake();
        out.clear();
        client.take_output(out);
        if (!out.empty() && link.receive(out.data(), out.size(), in, 1 << 16) != TlsLink::Input::OK)
            return false;
        const std::string_view back = link.unsent();
        client.feed(back.data(), back.size());
        link.sent(back.size());
    }
    client.handshake();
    std::string rest;
    client.read(rest, 1 << 16);  // the session tickets
    return client.established() && link.established();
}

void BM_FullHandshake(benchmark::State& state) {
    Contexts& c = contexts();
    for (auto _ : state) {
        // A client context of its own each time: nothing to resume.
        std::string error;
        state.PauseTiming();
        auto fresh = TlsContext::client(c.certs.ca, &error);
        state.ResumeTiming();
        TlsSession client(fresh, "localhost");
        TlsLink link(c.server);
        if (!shake(client, link)) state.SkipWithError("the handshake failed");
    }
}
BENCHMARK(BM_FullHandshake)->Unit(benchmark::kMicrosecond);

// A reconnect with the ticket of the connection before (both sides): no certificate sent,
// signed or verified, but a new key exchange.
void BM_ResumedHandshake(benchmark::State& state) {
    Contexts& c = contexts();
    {
        TlsSession first(c.client, "localhost");
        TlsLink link(c.server);
        if (!shake(first, link)) return state.SkipWithError("the handshake failed");
    }
    for (auto _ : state) {
        TlsSession client(c.client, "localhost");
        TlsLink link(c.server);
        if (!shake(client, link) || !client.resumed())
            return state.SkipWithError("the session was not resumed");
    }
}
BENCHMARK(BM_ResumedHandshake)->Unit(benchmark::kMicrosecond);

// One keep-alive and its reply through both sides.
void round_trip(TlsSession& client, TlsLink& link) {
    static const std::string request = "{\"api_handler_name\":\"floop\"}\n";
    static const std::string reply = "{\"api_handler_name\":\"floop\",\"api_code\":200}\n";
    std::string cipher, in, back;
    client.write(request);
    client.take_output(cipher);
    link.receive(cipher.data(), cipher.size(), in, 1 << 16);
    link.encrypt(reply);
    const std::string_view out = link.unsent();
    client.feed(out.data(), out.size());
    link.sent(out.size());
    client.read(back, 1 << 16);
    benchmark::DoNotOptimize(back);
}

void BM_KeepAliveRoundTripCrypto(benchmark::State& state) {
    Contexts& c = contexts();
    TlsSession client(c.client, "localhost");
    TlsLink link(c.server);
    if (!shake(client, link)) return state.SkipWithError("the handshake failed");
    for (auto _ : state) round_trip(client, link);
}
BENCHMARK(BM_KeepAliveRoundTripCrypto);

// A line of `bytes` each way (as a handshake's 17 KB rule set, or a longest request), through
// both sides.
void large_round_trip(TlsSession& client, TlsLink& link, size_t bytes) {
    const std::string line(bytes, 'x');
    std::string cipher, in, back;
    client.write(line);
    client.take_output(cipher);
    for (size_t at = 0; at < cipher.size(); at += 16384)
        link.receive(cipher.data() + at, std::min<size_t>(16384, cipher.size() - at), in, 1 << 16);
    for (size_t taken = 0; taken < line.size();) {
        taken += link.encrypt(std::string_view(line).substr(taken));
        const std::string_view out = link.unsent();
        client.feed(out.data(), out.size());
        link.sent(out.size());
    }
    client.read(back, 1 << 20);
    benchmark::DoNotOptimize(back);
}

// The heap the server keeps for each idle connection after a keep-alive, or after a line of
// `bytes` each way (arg 1).
void BM_IdleConnectionMemory(benchmark::State& state) {
    Contexts& c = contexts();
    const int n = int(state.range(0));
    const size_t bytes = size_t(state.range(1));
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        std::vector<std::unique_ptr<TlsLink>> links;
        {
            std::vector<std::unique_ptr<TlsSession>> clients;
            for (int i = 0; i < n; ++i) {
                clients.push_back(std::make_unique<TlsSession>(c.client, "localhost"));
                links.push_back(std::make_unique<TlsLink>(c.server));
                if (!shake(*clients.back(), *links.back()))
                    return state.SkipWithError("the handshake failed");
                round_trip(*clients.back(), *links.back());
                if (bytes > 0) large_round_trip(*clients.back(), *links.back(), bytes);
            }
        }  // the clients' memory goes: what is left is the idle server side
        state.counters["server_bytes_per_idle_conn"] = double(mallinfo2().uordblks - before) / n;
    }
}
BENCHMARK(BM_IdleConnectionMemory)
    ->Args({200, 0})
    ->Args({200, 32 << 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel::test
