#pragma once
// The game server in the test's own process, on 127.0.0.1 with a free port, for tests whose
// clients run on a virtual clock. It steps before every frame of the harnesses that drive it
// (and while a raw peer waits), its password hashes run in the call, and its clock moves
// with one harness's clock from the real time of its start: a reply is there by the next
// frame, and no timeout on either side sees time pass that the other did not. Its log lines
// are kept. One at a time: it takes the server's log sink.
#include "game_server.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace duel {
class TestHarness;
}

namespace duel::test {

class InProcessServer {
public:
    // `db` is ":memory:" or a file; `core` as the process gets it from its usual arguments.
    // With a certificate and its key, the port speaks TLS.
    explicit InProcessServer(std::string db = ":memory:", server::CoreConfig core = fast_core(),
                             std::string tls_cert = {}, std::string tls_key = {});
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // The cheapest password hashing, the rest as the server's defaults.
    static server::CoreConfig fast_core();

    bool running() const { return server_ != nullptr; }
    int port() const { return server_ ? server_->port() : 0; }
    // The server's clock (wall ms), which its turn deadlines are on.
    int64_t now_ms() const { return now_ms_; }
    server::GameServer& server() { return *server_; }

    // Steps the server before each frame of `h`. With `clock`, the server's time follows
    // h's clock from now on (the clock of the harness driven with it last).
    void drive(TestHarness& h, bool clock = true);
    // One round of the server, without waiting.
    void step();
    // What a raw peer runs while it waits for the server (see PeerConnection::meanwhile).
    std::function<void()> stepper() {
        return [this] { step(); };
    }

    // Every line the server has logged so far, and the same as one text.
    std::vector<std::string> log() const;
    std::string log_text() const;
    bool logged(const std::string& text) const;

private:
    void follow(uint64_t clock_ms, uint64_t generation);

    std::unique_ptr<server::GameServer> server_;
    int64_t now_ms_;                // the server's clock
    uint64_t followed_ms_ = 0;      // the followed harness's clock at the latest step
    uint64_t generation_ = 0;       // which harness the clock follows
    mutable std::mutex log_mutex_;  // the store's helper thread may log too
    std::vector<std::string> log_;
};

}  // namespace duel::test
