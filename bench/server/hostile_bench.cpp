// The server under hostile input, as a real process on loopback: an honest client's keep-alive
// round trips (50th and 99th percentile) while 30 connections send 32 KiB lines of distinct
// keys at the byte rate, and while 3,000 connections send 60 keep-alives a second each. The
// goal of both: p99 under 50 ms. The cost of one 32 KiB line of each shape in the core alone is
// in server_core_bench (goal: under 2 ms).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/server/hostile_lines.h"
#include "../../tests/server/request_json.h"
#include "../../tests/server/server_harness.h"

namespace duel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Connections that each send `line` every `interval`, never blocking (what the socket does not
// take waits for the next turn), and drop what comes back; on threads of their own.
class Senders {
public:
    Senders(int port, int connections, std::string line, std::chrono::microseconds interval)
        : line_(std::move(line) + "\n"), interval_(interval) {
        for (int i = 0; i < connections; ++i) {
            Client c;
            // 200 to an address of 127.0.0.0/8, under the server's cap per address.
            const std::string from = "127.0." + std::to_string(20 + i / 200 / 250) + "." +
                                     std::to_string(1 + i / 200 % 250);
            if (c.connect(port, from)) fds_.push_back(c.release());
        }
        const size_t threads = std::min<size_t>(4, std::max<size_t>(1, fds_.size() / 100));
        for (size_t t = 0; t < threads; ++t)
            threads_.emplace_back([this, t, threads] { run(t, threads); });
    }
    ~Senders() {
        done_ = true;
        for (std::thread& t : threads_) t.join();
        for (int fd : fds_) ::close(fd);
    }
    size_t opened() const { return fds_.size(); }

private:
    void run(size_t first, size_t step) {
        std::vector<std::string> unsent((fds_.size() + step - 1) / step);
        char buf[65536];
        auto next = Clock::now();
        while (!done_) {
            for (size_t i = first, k = 0; i < fds_.size(); i += step, ++k) {
                while (::recv(fds_[i], buf, sizeof buf, MSG_DONTWAIT) > 0) {
                }
                if (unsent[k].size() < 2 * line_.size()) unsent[k] += line_;
                const ssize_t n = ::send(fds_[i], unsent[k].data(), unsent[k].size(),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) unsent[k].erase(0, size_t(n));
            }
            next += interval_;
            std::this_thread::sleep_until(next);
        }
    }
    std::string line_;
    std::chrono::microseconds interval_;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
    std::atomic<bool> done_{false};
};

bool descriptors_for(size_t needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= needed;
}

void keep_alive_beside(benchmark::State& state, int connections, const std::string& line,
                       std::chrono::microseconds interval) {
    if (!descriptors_for(size_t(connections) + 200)) {
        state.SkipWithError("the descriptor limit is too low");
        return;
    }
    ServerProcess server(":memory:", {"--login-seconds", "600"});
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    Senders senders(server.port(), connections, line, interval);
    Client honest;
    if (!honest.connect(server.port(), "127.0.9.9")) {
        state.SkipWithError("no connection");
        return;
    }
    std::this_thread::sleep_for(500ms);  // the load under way
    std::vector<double> ms;
    const double cpu_before = server.cpu_seconds();
    const auto start = Clock::now();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto reply = honest.call(request("floop"));
        if (!reply || reply->value("api_code", 0) != 200) {
            state.SkipWithError("the honest keep-alive was not answered");
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(10ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(ms.begin(), ms.end());
    auto at = [&](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["worst_ms"] = ms.back();
    state.counters["server_cpu_pct"] = 100 * (server.cpu_seconds() - cpu_before) / seconds;
    state.counters["senders"] = double(senders.opened());
}

void BM_KeepAliveBeside30SendersOfManyKeys(benchmark::State& state) {
    // As fast as they can: the server's byte rate holds them back.
    keep_alive_beside(state, 30, padded_line(Pad::distinct_keys, 32 << 10), 12500us);
}
BENCHMARK(BM_KeepAliveBeside30SendersOfManyKeys)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_KeepAliveBeside3000ConnectionsAt60KeepAlives(benchmark::State& state) {
    keep_alive_beside(state, 3000, request("floop").dump(), 16667us);
}
BENCHMARK(BM_KeepAliveBeside3000ConnectionsAt60KeepAlives)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel::test
