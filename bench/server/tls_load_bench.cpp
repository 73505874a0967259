// The real server process over loopback, plain and TLS in one run: connections open (and, for
// TLS, shake hands) and then send keep-alives, each within the server's 100 messages a second.
// Reported from the server's own CPU time (/proc): microseconds per round trip after the
// handshakes, per connection opened (with TLS: the server's side of a full handshake), and per
// connection opened again by the same clients (with TLS: a handshake resumed with the ticket of
// the one before). The clients are the game's own stream, stepped from this one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// The server's CPU time in all its threads, to the nanosecond (the scheduler's own count; the
// clock ticks of /proc/PID/stat are 10 ms).
double server_cpu_seconds(int pid) {
    double seconds = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream stat(task.path() / "schedstat");
        double on_cpu_ns = 0;
        if (stat >> on_cpu_ns) seconds += on_cpu_ns / 1e9;
    }
    return seconds;
}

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
        std::vector<int> answered;
        std::vector<std::string> in;
        std::vector<Clock::time_point> next;
        std::vector<bool> waiting;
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
        // Opens every connection; one is open when a first keep-alive has come back (the server
        // has finished its side too). The server's CPU seconds per connection, or -1.
        auto open_all = [&] {
            conns.clear();
            answered.assign(kConnections, 0);
            in.assign(kConnections, {});
            next.assign(kConnections, Clock::now());
            waiting.assign(kConnections, false);
            const double cpu_before = server_cpu_seconds(server.pid());
            const int64_t replies_before = replies;
            for (int i = 0; i < kConnections; ++i) {
                conns.push_back(std::make_unique<TcpStream>());
                conns.back()->set_tls(context);
                conns.back()->set_no_delay(true);
                conns.back()->connect_to_host("127.0.0.1", server.port());
            }
            const auto deadline = Clock::now() + 60s;
            while (replies - replies_before < kConnections && Clock::now() < deadline) pump(true);
            if (replies - replies_before < kConnections) return -1.0;
            return (server_cpu_seconds(server.pid()) - cpu_before) / kConnections;
        };
        const double opened_cpu = open_all();
        if (opened_cpu < 0) return state.SkipWithError("not every connection was answered");

        const double cpu_before = server_cpu_seconds(server.pid());
        const int64_t replies_before = replies;
        const auto end = Clock::now() + kMeasured;
        while (Clock::now() < end) pump(true);
        const double cpu = server_cpu_seconds(server.pid()) - cpu_before;
        const int64_t round_trips = replies - replies_before;
        for (const auto& s : conns)
            if (s->status() != TcpStream::Status::CONNECTED) return state.SkipWithError("dropped");
        state.counters["round_trips_per_s"] =
            double(round_trips) / std::chrono::duration<double>(kMeasured).count();
        state.counters["server_us_per_round_trip"] =
            cpu * 1e6 / double(std::max<int64_t>(round_trips, 1));
        state.counters["server_us_per_connection_opened"] = opened_cpu * 1e6;
        // Every client has its ticket now: opened again, with TLS the sessions resume.
        const double reopened_cpu = open_all();
        if (reopened_cpu < 0) return state.SkipWithError("not every connection was answered");
        state.counters["server_us_per_connection_reopened"] = reopened_cpu * 1e6;
    }
}
BENCHMARK(BM_KeepAlives)->ArgName("tls")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace duel::test
