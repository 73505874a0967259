// Dispatch of `networking`: 10,000 small messages that arrive in one read, handled in one
// frame (goal: at most 5 ms), and the line handling alone on a filled buffer.
#include "global/global.h"
#include "global/networking.h"
#include "loopback_peer.h"
#include "platform/json.h"
#include "platform/test_harness.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>

namespace duel {
namespace {

constexpr int kMessages = 10000;

std::string batch() {
    std::string bytes;
    for (int i = 0; i < kMessages; ++i)
        bytes += to_text(Json{{"api_handler_name", "push_bench"}, {"api_code", 200}, {"n", i}}) +
                 "\n";
    return bytes;
}

// The service connected to a loopback peer, CONNECTING, with a counting callback.
struct Rig {
    Rig() {
        g = std::make_unique<Global>(dir.path(), DUEL_TEST_RES_DIR);
        g->load();
        net = h.root().emplace_child<Networking>(ServerAddress{"127.0.0.1", listener.port()});
        peer = listener.accept();
        test::wait_until([&] {
            h.frame();
            return net->status != Networking::OFFLINE;
        });
        // Room for the whole batch in the socket, so that it arrives as one read.
        int room = 8 << 20;
        ::setsockopt(net->peer.fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        net->register_handler("push_bench", NetCallback([this](const Json&) { ++handled; }));
    }
    ~Rig() {
        h.root().remove_child(net);
    }
    bool ready() const { return peer && net->status == Networking::CONNECTING; }

    test::LoopbackListener listener;
    test::TempDir dir;
    std::unique_ptr<Global> g;
    TestHarness h;
    Networking* net = nullptr;
    std::unique_ptr<test::PeerConnection> peer;
    long handled = 0;
};

void BM_DispatchOneReadInOneFrame(benchmark::State& state) {
    Rig rig;
    if (!rig.ready()) return state.SkipWithError("no loopback connection");
    const std::string bytes = batch();
    for (auto _ : state) {
        state.PauseTiming();
        rig.handled = 0;
        const bool arrived = rig.peer->send_all(bytes) && test::wait_until([&] {
            return rig.net->peer.available_bytes() == bytes.size();
        });
        state.ResumeTiming();
        if (!arrived) return state.SkipWithError("the batch did not arrive in one piece");
        rig.h.frame();
        if (rig.handled != kMessages) return state.SkipWithError("not every message was handled");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_DispatchOneReadInOneFrame)->Unit(benchmark::kMillisecond);

void BM_HandleBufferedLines(benchmark::State& state) {
    Rig rig;
    if (!rig.ready()) return state.SkipWithError("no loopback connection");
    const std::string bytes = batch();
    for (auto _ : state) {
        state.PauseTiming();
        rig.handled = 0;
        rig.net->data_buffer = bytes;
        state.ResumeTiming();
        rig.net->step();
        if (rig.handled != kMessages) return state.SkipWithError("not every message was handled");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_HandleBufferedLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel
