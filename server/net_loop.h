#pragma once
// The server's loop thread, which handles every call: an epoll loop over non-blocking sockets
// that frames JSON lines, enforces the input limits and hands lines to the core. It is also the
// core's Outbox. (Password hashes and checkpoints run on helper threads of their own.)
#include <sys/epoll.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hash_worker.h"
#include "server_core.h"
#include "tls_link.h"

namespace duel::server {

struct NetLimits {
    // A longer line closes the connection. The largest request of the game, a finished
    // single-player duel of 30 turns, is about 3.3 KB (its bound from the rule set, 5 KB).
    size_t max_line = 32 << 10;
    int max_messages_per_second = 100;  // more closes the connection (at most 127)
    // Bytes a second read from one connection (a burst of one second's worth, or of one longest
    // line, at once); past it the connection is read later, as TCP holds its sender back.
    size_t max_input_bytes_per_second = 64 << 10;
    size_t max_pending_output = 8 << 20;  // a client that reads nothing is dropped
    // Unsent output of all connections together: past it, the connections whose output has
    // waited longest (those that stopped reading) are dropped.
    size_t max_total_pending_output = 64 << 20;
    // Input held for all connections together: past it, the connections whose unfinished line
    // has waited longest are dropped.
    size_t max_total_input = 64 << 20;
    size_t max_held_input = 256 << 10;  // lines held while a call waits; more closes it
    // Connections in all and from one address; past either, a new connection is closed at once.
    size_t max_connections = 10000;
    size_t max_connections_per_address = 1000;
    // Before its login a connection sends a line at least this often, and logs in within this
    // time unless it was answered 426 or 429 (it may then stay while it sends its keep-alives).
    int64_t login_ms = 30'000;
    // A TLS handshake not finished this long after the connection opened (nor within
    // `login_ms`) closes it; checked once a second.
    int64_t tls_handshake_ms = 5'000;
};

class NetLoop : public Outbox {
public:
    NetLoop() = default;
    ~NetLoop() override;
    NetLoop(const NetLoop&) = delete;
    NetLoop& operator=(const NetLoop&) = delete;

    // Binds and listens; port 0 picks a free port, which `port()` then gives. With
    // `share_port` (SO_REUSEPORT) other processes of this user that share it too may listen on
    // the same port, and the kernel spreads new connections among them.
    bool listen(const std::string& address, int port, bool share_port = false);
    int port() const { return port_; }
    void set_limits(const NetLimits& limits) { limits_ = limits; }
    void set_core(ServerCore* core) { core_ = core; }
    // Watches the workers' eventfd; their results are handed to the core in the round they
    // arrive, and the connections they free go on with their held lines.
    bool watch_hash_results(HashWorker* worker);
    // The port speaks TLS only, with the certificate chain and key of these files (PEM);
    // false, with a log line, when they do not load. SIGHUP (once stop signals are watched)
    // reads them again for the connections that come after.
    bool enable_tls(const std::string& cert_file, const std::string& key_file);
    // Reads operator commands ("notify <rich text>") from standard input.
    bool enable_operator_input();
    // SIGINT and SIGTERM end run(); a server embedded in a test leaves them alone.
    bool enable_stop_signals();
    // One round: waits up to `max_wait_ms` (less when a turn deadline is nearer) for sockets,
    // handles what is ready, then lets the core act on deadlines. False once stopped.
    bool step(int max_wait_ms);
    // Steps until a stop signal; false when the loop failed.
    bool run();
    bool stopped() const { return stopped_; }
    size_t connection_count() const { return conns_.size(); }

    void send(ConnId conn, std::string line) override;

private:
    struct Connection {
        int fd = -1;
        std::string source;  // the peer's address, for the cap per address
        std::string in;
        size_t counted = 0;  // bytes of `in` in complete lines that passed the limits
        size_t scanned = 0;  // bytes of `in` known to hold no line feed past `counted`
        std::string out;
        size_t out_sent = 0;
        bool want_write = false;
        bool reading = true;                // watched for input (false while over its byte rate)
        std::array<int64_t, 128> recent{};  // arrival (monotonic ms) of the latest messages, a ring
        size_t message_count = 0;
        int64_t last_arrival_us = 0;  // of the latest bytes read (monotonic)
        // Times at which it is known to have had no unread input: a read that emptied the socket,
        // and the last wait that did not report it readable. Its next bytes came after both.
        int64_t drained_at_us = 0;
        int64_t quiet_at_us = 0;
        uint64_t readable_in = 0;   // the latest wait that reported it readable
        uint64_t watched_from = 0;  // the first wait since it is watched for input again
        double tokens = 0;          // bytes it may still send now (the byte rate)
        int64_t tokens_at_us = 0;
        int64_t resume_at_us = 0;      // when it is read again, while not `reading`
        int64_t partial_since_us = 0;  // arrival of the first bytes of an unfinished line (0: none)
        int64_t opened_us = 0;
        int64_t last_line_us = 0;             // arrival of its latest complete line
        int64_t output_waiting_since_us = 0;  // output it has not taken since then (0: none)
        uint64_t output_round = 0;            // the latest round that gave it output
        int64_t cost_us = 0;                  // loop time a read of its input takes, a running mean
        int64_t read_at_us = 0;               // when the loop last read it
        std::unique_ptr<TlsLink> tls;         // set when the port speaks TLS
        size_t tls_held = 0;                  // input memory its session holds (counted)
    };

    void accept_all();
    bool refuse_over_caps(int fd, const std::string& source);
    void read_from(ConnId id, Connection& c);
    // The plaintext of `got` encrypted bytes just read (or, with none, of what the session
    // still holds) goes to `in`; false when the connection is closing. The bytes arrived from
    // `from_us` on.
    bool decrypt(ConnId id, Connection& c, const char* data, size_t got, int64_t from_us);
    void flush_tls(ConnId id, Connection& c);
    void reload_tls();
    void read_signals();
    void flush(ConnId id, Connection& c);
    void flush_dirty();
    void drop_unstored_output();
    bool closing(ConnId id) const;
    // Collects what is ready into a new cycle, in fair order.
    bool begin_cycle(int max_wait_ms);
    void serve(uint64_t key, uint32_t what);
    // `chunk` bytes at the end of `in` have just been read; they arrived between `from_us` and
    // `to_us` (monotonic), at an even pace as far as the loop can know.
    void handle_lines(ConnId id, Connection& c, size_t chunk, int64_t from_us, int64_t to_us);
    void dispatch_lines(ConnId id, Connection& c);
    void resume_held();
    bool count_message(Connection& c, int64_t arrived_ms);  // false when over the rate
    // After the round's writes: drops connections over the bounds of output and input.
    void shed_output();
    void shed_input();
    void release_output(Connection& c);   // drops its unsent output and frees the memory
    void give_back_input(Connection& c);  // frees what `in` holds beyond its bytes
    void watch_input(ConnId id, Connection& c, bool on);
    void resume_reading(int64_t now_us);
    void close_idle_before_login(int64_t now_us);
    static size_t unsent(const Connection& c) { return c.out.size() - c.out_sent; }
    void read_operator();
    void close_later(ConnId id, const char* why);
    void close_pending();
    void update_events(ConnId id, Connection& c);

    NetLimits limits_;
    ServerCore* core_ = nullptr;
    HashWorker* hash_worker_ = nullptr;
    int epoll_fd_ = -1;
    int listen_fd_ = -1;
    int signal_fd_ = -1;
    int spare_fd_ = -1;  // kept free for refusing connections when descriptors run out
    int port_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
    std::string operator_buffer_;
    std::shared_ptr<const TlsContext> tls_;
    std::string tls_cert_file_, tls_key_file_;
    ConnId next_id_ = 1;
    std::unordered_map<ConnId, Connection> conns_;
    std::vector<std::pair<ConnId, const char*>> to_close_;
    std::vector<ConnId> dirty_;  // connections with output not yet written this round
    uint64_t round_ = 0;
    size_t output_bytes_ = 0;  // unsent output of all connections
    size_t input_bytes_ = 0;   // held for the input of all connections (capacity)
    std::unordered_map<std::string, size_t> per_source_;  // open connections by address
    int64_t mean_cost_us_ = 0;  // of all reads: a new connection's cost until it has its own
    // A cycle: everything one wait reported ready, served in fair order over as many rounds as
    // it takes before the loop waits again; a round's leftovers are first in the next.
    std::vector<epoll_event> events_;
    std::vector<epoll_event> cycle_;
    size_t cycle_next_ = 0;
    int lines_per_turn_ = 16;
    uint64_t wait_index_ = 0;
    int64_t previous_wait_us_ = 0;  // when the wait before the latest one began
    int64_t latest_wait_us_ = 0;
    int64_t idle_check_us_ = 0;
    int64_t refused_logged_us_ = 0;
    size_t refused_unlogged_ = 0;
    std::vector<ConnId> given_output_;  // connections given output in this round
    std::vector<ConnId> held_;          // connections whose lines wait for a hash result
    std::vector<ConnId> backlog_;       // connections with lines read and left for a later turn
    std::vector<ConnId> paused_;        // connections over their byte rate, read again later
};

}  // namespace duel::server
