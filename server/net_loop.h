#pragma once
// The server's loop thread, which handles every call: an epoll loop over non-blocking sockets
// that frames JSON lines, enforces the input limits and hands lines to the core. It is also the
// core's Outbox. (Password hashes and checkpoints run on helper threads of their own.)
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "hash_worker.h"
#include "server_core.h"

namespace duel::server {

struct NetLimits {
  // A longer line closes the connection. The largest request of the game, a finished
  // single-player duel of 30 turns, is about 3.3 KB (its bound from the rule set, 5 KB).
  size_t max_line = 32 << 10;
  int max_messages_per_second = 100;     // more closes the connection (at most 127)
  size_t max_pending_output = 8 << 20;   // a client that reads nothing is dropped
  // Memory for the unread output of all connections together: past it, the connections that
  // hold the most are dropped.
  size_t max_total_pending_output = 64 << 20;
  size_t max_held_input = 256 << 10;     // lines held while a call waits; more closes it
};

class NetLoop : public Outbox {
 public:
  NetLoop() = default;
  ~NetLoop() override;
  NetLoop(const NetLoop&) = delete;
  NetLoop& operator=(const NetLoop&) = delete;

  // Binds and listens; port 0 picks a free port, which `port()` then gives.
  bool listen(const std::string& address, int port);
  int port() const { return port_; }
  void set_limits(const NetLimits& limits) { limits_ = limits; }
  void set_core(ServerCore* core) { core_ = core; }
  // Watches the workers' eventfd; their results are handed to the core in the round they
  // arrive, and the connections they free go on with their held lines.
  bool watch_hash_results(HashWorker* worker);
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
    std::string in;
    size_t counted = 0;  // bytes of `in` in complete lines that passed the limits
    size_t scanned = 0;  // bytes of `in` known to hold no line feed past `counted`
    std::string out;
    size_t out_sent = 0;
    bool want_write = false;
    std::array<int64_t, 128> recent{};  // arrival (monotonic ms) of the latest messages, a ring
    size_t message_count = 0;
    int64_t last_arrival_us = 0;  // of the latest bytes read (monotonic)
    uint64_t output_round = 0;    // the latest round that gave it output
    int64_t cost_us = 0;          // loop time a read of its input takes, a running mean
    int64_t read_at_us = 0;       // when the loop last read it
  };

  void accept_all();
  void read_from(ConnId id, Connection& c);
  void flush(ConnId id, Connection& c);
  void flush_dirty();
  void drop_unstored_output();
  bool closing(ConnId id) const;
  // `chunk` bytes at the end of `in` have just been read; they arrived between `from_us` and
  // `to_us` (monotonic), at an even pace as far as the loop can know.
  void handle_lines(ConnId id, Connection& c, size_t chunk, int64_t from_us, int64_t to_us);
  void dispatch_lines(ConnId id, Connection& c);
  void resume_held();
  bool count_message(Connection& c, int64_t arrived_ms);  // false when over the rate
  void shed_output();
  void release_output(Connection& c);  // drops its output and frees the memory  // drops the largest holders of unread output while over the total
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
  ConnId next_id_ = 1;
  std::unordered_map<ConnId, Connection> conns_;
  std::vector<std::pair<ConnId, const char*>> to_close_;
  std::vector<ConnId> dirty_;  // connections with output not yet written this round
  uint64_t round_ = 0;
  size_t output_memory_ = 0;      // held for the output of all connections (capacity)
  int64_t all_read_at_us_ = 0;    // when the loop last waited with no input unread anywhere
  std::vector<ConnId> given_output_;  // connections given output in this round
  std::vector<ConnId> held_;          // connections whose lines wait for a hash result
  std::vector<ConnId> backlog_;       // connections with lines read and left for a later turn
};

}  // namespace duel::server
