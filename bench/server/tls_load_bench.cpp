// The real server process over loopback, plain and TLS in one run: connections open (and, for
// TLS, shake hands) and then send keep-alives, each within the server's 100 messages a second.
// Reported from the server's own CPU time (/proc): microseconds per round trip after the
// handshakes, and per connection opened (with TLS: the server's side of a full handshake).
// The clients are the game's own stream, stepped from this one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/server/server_harness.h"
#include "platform/tcp_stream.h"
#include "platform/tls_session.h"
#include "test_certificates.h"

namespace duel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kConnections = 300;
constexpr auto kInterval = 12ms;  // per connection: about 83 a second, under the limit
constexpr auto kMeasured = 2s;

struct Certificates {
    Certificates() : certs(dir.path()) {}
    TempDir dir;
    TestCertificates certs;
};

void BM_KeepAlives(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    static Certificates shared;
    const TestCertificates& certs = shared.certs;
    std::vector<std::string> extra;
    if (tls) extra = {"--tls-cert", certs.cert.string(), "--tls-key", certs.key.string()};
    ServerProcess server(":memory:", extra);
    if (!server.start()) return state.SkipWithError("the server did not start");
    std::shared_ptr<TlsContext> context;
    if (tls) {
        std::string error;
        context = TlsContext::client(certs.ca.string(), &error);
        if (!context) return state.SkipWithError(error.c_str());
    }
    const std::string floop = "{\"api_handler_name\":\"floop\"}\n";
    for (auto _ : state) {
        std::vector<std::unique_ptr<TcpStream>> conns;
        const double cpu_before_connect = server.cpu_seconds();
        for (int i = 0; i < kConnections; ++i) {
            conns.push_back(std::make_unique<TcpStream>());
            conns.back()->set_tls(context);
            conns.back()->set_no_delay(true);
            conns.back()->connect_to_host("127.0.0.1", server.port());
        }
        // Connected when a first keep-alive has come back: the server has finished its side too.
        std::vector<int> answered(kConnections, 0);
        std::vector<std::string> in(kConnections);
        std::vector<Clock::time_point> next(kConnections, Clock::now());
        std::vector<bool> waiting(kConnections, false);
        int64_t replies = 0;
        auto pump = [&](bool send) {
            for (int i = 0; i < kConnections; ++i) {
                TcpStream& s = *conns[size_t(i)];
                if (s.status() != TcpStream::Status::CONNECTED) continue;
                const auto now = Clock::now();
                if (send && !waiting[size_t(i)] && now >= next[size_t(i)]) {
                    s.write(floop);
                    waiting[size_t(i)] = true;
                    next[size_t(i)] = now + kInterval;
                }
                in[size_t(i)] += s.read_available();
                size_t nl;
                while ((nl = in[size_t(i)].find('\n')) != std::string::npos) {
                    in[size_t(i)].erase(0, nl + 1);
                    waiting[size_t(i)] = false;
                    ++answered[size_t(i)];
                    ++replies;
                }
            }
        };
        const auto connect_deadline = Clock::now() + 60s;
        while (replies < kConnections && Clock::now() < connect_deadline) {
            for (int i = 0; i < kConnections; ++i)
                if (answered[size_t(i)] == 0) pump(true);
            pump(false);
        }
        if (replies < kConnections) return state.SkipWithError("not every connection was answered");
        const double connect_cpu = server.cpu_seconds() - cpu_before_connect;

        const double cpu_before = server.cpu_seconds();
        const int64_t replies_before = replies;
        const auto end = Clock::now() + kMeasured;
        while (Clock::now() < end) pump(true);
        const double cpu = server.cpu_seconds() - cpu_before;
        const int64_t round_trips = replies - replies_before;
        for (const auto& s : conns)
            if (s->status() != TcpStream::Status::CONNECTED) return state.SkipWithError("dropped");
        state.counters["round_trips_per_s"] =
            double(round_trips) / std::chrono::duration<double>(kMeasured).count();
        state.counters["server_us_per_round_trip"] =
            cpu * 1e6 / double(std::max<int64_t>(round_trips, 1));
        state.counters["server_us_per_connection_opened"] = connect_cpu * 1e6 / kConnections;
    }
}
BENCHMARK(BM_KeepAlives)->ArgName("tls")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace duel::test
