#pragma once
// Test harness for the game server as a real process: start it on port 0, read the port from
// its log, kill it (politely or with -9), and talk to it with a small JSON-lines client.
#include <nlohmann/json.hpp>

#include "../core/temp_dir.h"
#include "request_json.h"

#include "platform/tls_session.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace duel::test {

using Json = nlohmann::ordered_json;

class ServerProcess {
public:
    // Extra arguments go after --port 0 --hash-cost min and account limits of 1000000;
    // `db` is ":memory:" or a file.
    explicit ServerProcess(std::string db = ":memory:", std::vector<std::string> extra = {});
    ~ServerProcess();
    bool start();
    int port() const { return port_; }
    int pid() const { return pid_; }
    // User and system CPU seconds the server has used so far (from /proc).
    double cpu_seconds() const;
    // The most memory the server has held so far (VmHWM), in KiB.
    long peak_rss_kib() const;
    // Stops and resumes the process (SIGSTOP, SIGCONT): a loop that cannot read for a while.
    void pause();
    void resume();
    void kill9();
    bool stop();  // SIGTERM and wait; true when it exited with 0
    bool running();
    // Writes one line to the server's standard input (operator commands).
    void write_stdin(const std::string& line);
    std::vector<std::string> log() const;
    // Waits until a log line contains `text`.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout);
    // How many log lines contain `text`; waits until at least `count` do.
    size_t log_count(const std::string& text) const;
    bool wait_for_log_count(const std::string& text, size_t count,
                            std::chrono::milliseconds timeout);

private:
    void reader();
    std::string db_;
    std::vector<std::string> extra_;
    int pid_ = -1;
    int stdout_fd_ = -1, stdin_fd_ = -1;
    int port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class Client {
public:
    // `from` is the local address to connect from (any of 127.0.0.0/8 reaches the server);
    // `receive_buffer`, when given, is set before connecting (a client slow to take replies).
    // With TLS in use, it also shakes hands (false when that fails).
    bool connect(int port, const std::string& from = "", int receive_buffer = 0);
    ~Client();
    void close();
    // Later connections speak TLS, checking the server's certificate for "localhost".
    void use_tls(std::shared_ptr<const TlsContext> context) { tls_context_ = std::move(context); }
    // Hands the socket over (a load tool goes on with it alone); the client forgets it.
    int release();
    // With TLS: the session goes with the socket (after release()).
    std::unique_ptr<TlsSession> release_tls() { return std::move(tls_); }
    int fd() const { return fd_; }
    bool send_raw(const std::string& bytes);
    // With TLS: encrypts `plaintext` (one record up to 16 KiB) and sends only the first `bytes`
    // of it, a record begun and never finished.
    bool send_partial_record(const std::string& plaintext, size_t bytes);
    bool send(const Json& message) { return send_raw(message.dump() + "\n"); }
    // Sends the request and returns the first message with its handler name; other messages
    // (pushes) are kept for next().
    std::optional<Json> call(const Json& request);
    // The next message with this handler name (kept or new); nothing after the timeout.
    std::optional<Json> next(const std::string& handler,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // True when the server closed the connection within the timeout.
    bool closed_by_server(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool has_kept(const std::string& handler) const;
    // The next message of any name (kept or new), in the order it came.
    std::optional<Json> next_any(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Registers a guest account (or authenticates) and keeps uuid, password, name and code.
    bool register_account(const std::string& name = "Guest");
    bool authenticate();
    std::string uuid, password, user_name, friend_code;

private:
    std::optional<Json> read_message(std::chrono::milliseconds timeout);
    bool shake_hands();
    bool send_bytes(const std::string& bytes);
    std::shared_ptr<const TlsContext> tls_context_;
    std::unique_ptr<TlsSession> tls_;
    int fd_ = -1;
    std::string buffer_;
    std::deque<Json> kept_;
};

}  // namespace duel::test
