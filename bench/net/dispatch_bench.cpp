// Dispatch of `networking`: 10,000 small messages that arrive in one read, handled in one
// frame (goal: at most 5 ms), the line handling alone on a filled buffer, and 1,000 typed
// replies matched to 1,000 awaited requests.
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
        bytes +=
            to_text(Json{{"api_handler_name", "push_bench"}, {"api_code", 200}, {"n", i}}) + "\n";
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
    ~Rig() { h.root().remove_child(net); }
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

// 1,000 requests awaiting at once, answered in one buffer by their echoed ids, newest first
// (each reply's request is the last one looked at), each read into its typed form.
void BM_RepliesMatchedToAwaitedRequests(benchmark::State& state) {
    constexpr int kCalls = 1000;
    Rig rig;
    if (!rig.ready()) return state.SkipWithError("no loopback connection");
    const Json friend_record = {{"user_name", "Ann"},
                                {"friend_code", "AAAA2345"},
                                {"is_online", true},
                                {"last_login", "2026-12-01 10:00:00"}};
    long typed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        typed = 0;
        std::string bytes;
        for (int i = 0; i < kCalls; ++i) {
            rig.net->get_friends([&](const CallResult<calls::GetFriends::Reply>& r) {
                if (r.ok() && r->friends.size() == 2) ++typed;
            });
        }
        for (auto it = rig.net->awaited.rbegin(); it != rig.net->awaited.rend(); ++it) {
            if (it->name != "get_friends") continue;  // the handshake
            bytes += to_text(Json{{"api_handler_name", "get_friends"},
                                  {"api_code", 200},
                                  {"api_request_id", it->id},
                                  {"friends", Json::array({friend_record, friend_record})}}) +
                     "\n";
        }
        rig.net->data_buffer = bytes;
        state.ResumeTiming();
        rig.net->step();
        if (typed != kCalls) return state.SkipWithError("not every reply reached its request");
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_RepliesMatchedToAwaitedRequests)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duel
