#pragma once
// The whole server behind one object: the rule set, the store, the core and the socket loop.
// `duel_server` runs one until a stop signal; a test can embed one and step it from its own
// loop, on an ephemeral loopback port.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net_loop.h"
#include "server_core.h"

namespace duel::server {

struct ServerOptions {
    int port = 16969;  // 0 picks a free port
    std::string bind = "127.0.0.1";
    // Other server processes may listen on the same port (SO_REUSEPORT): the kernel spreads the
    // connections among them. They share their database (PostgreSQL).
    bool reuse_port = false;
    std::string db = "duel_server.sqlite";  // ":memory:" keeps nothing; or "postgresql://..."
    std::string rules_file;                 // the built-in rule set when empty
    bool operator_input = false;            // "notify <text>" lines on standard input
    // Both set: the port speaks TLS only, with this certificate chain and key (PEM).
    std::string tls_cert;
    std::string tls_key;
    CoreConfig core;
    NetLimits net;
    // The clock of turn deadlines and throttles (ms since the epoch); the system's when empty.
    // A test that moves a virtual clock runs its server on that clock.
    std::function<int64_t()> wall_ms;
    // Password hashes run in the call instead of on the helper thread, so that no reply waits
    // on another thread (for a test that steps the server from its own loop).
    bool inline_hashes = false;
};

// The rule set file the server plays when none is named.
std::string default_rules_file();

class GameServer {
public:
    // Loads, opens, restores active duels and listens; null with a log line on failure.
    static std::unique_ptr<GameServer> open(const ServerOptions& options);
    ~GameServer();

    int port() const { return loop_.port(); }
    bool step(int max_wait_ms) { return loop_.step(max_wait_ms); }
    size_t connection_count() const { return loop_.connection_count(); }
    // Until SIGINT or SIGTERM; false when the loop failed.
    bool run();
    ServerCore& core() { return *core_; }
    const RuleSet& rules() const { return *rules_; }

private:
    GameServer() = default;
    std::shared_ptr<const RuleSet> rules_;
    std::unique_ptr<Store> store_;
    HashWorker hasher_;  // outlives the loop and the core, which hold it
    NetLoop loop_;
    std::unique_ptr<ServerCore> core_;
};

}  // namespace duel::server
