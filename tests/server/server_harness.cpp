/*
 * Runs the game server as a child process and talks to it over loopback TCP in JSON lines, in
 * plain text or TLS. A background thread turns the child's standard output into stored log lines;
 * the log queries and waits read them under one mutex, and start() learns the port from them. On
 * the client side, bytes from the socket collect in a buffer, are cut into messages at newlines,
 * and messages that a caller did not ask for wait in a queue. A server must have started before a
 * client can connect, and a client must connect before it sends or reads.
 */
#include "server_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace duel::test {

ServerProcess::ServerProcess(std::string db, std::vector<std::string> extra)
    : db_(std::move(db)), extra_(std::move(extra)) {}

// The process has to die first: its exit closes the pipe's write end, which ends the reader
// thread. The join here still matters when running() noticed the exit, because that clears pid_
// without joining, and destroying a joinable std::thread terminates the program.
ServerProcess::~ServerProcess() {
    if (pid_ > 0) kill9();
    if (reader_.joinable()) reader_.join();
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

bool ServerProcess::start() {
    // An earlier run's reader must be finished before reader_ is assigned again, and before
    // stdout_fd_ is set below, since the thread sets that to -1 as it ends.
    if (reader_.joinable()) reader_.join();
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    {
        // Old lines must go, or the wait below would be satisfied at once by the previous run's
        // "Listening on" and yield its port.
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    port_ = 0;
    int out_pipe[2], in_pipe[2];
    // Close-on-exec keeps these descriptors out of spawned processes; the child gets just the
    // copies that dup2 makes as 0 and 1. A stray copy of a write end in some child would keep end
    // of file from being seen.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0) return false;
    // Tests register many accounts from one address: the limit on that is raised (a test of it
    // sets its own after these).
    std::vector<std::string> args = {DUEL_SERVER_BIN,
                                     "--port",
                                     "0",
                                     "--hash-cost",
                                     "min",
                                     "--max-accounts-per-source",
                                     "1000000",
                                     "--max-accounts-in-all",
                                     "1000000",
                                     "--db",
                                     db_,
                                     "--rules",
                                     std::string(DUEL_TEST_RES_DIR) + "/data/rules.json"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    // The pointers refer to the strings inside args, so args must be complete by now and stay
    // unchanged until the spawn returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(in_pipe[0]);
    // Only the parent's ends remain. Had its copy of out_pipe[1] stayed open, read() in reader()
    // would not report end of file after the child's exit, and the joins would hang.
    stdout_fd_ = out_pipe[0];
    stdin_fd_ = in_pipe[1];
    if (rc != 0) {
        pid_ = -1;
        ::close(stdout_fd_);
        return false;
    }
    // The reader has to run before the wait, as it alone fills lines_ and signals changed_.
    reader_ = std::thread([this] { reader(); });
    if (!wait_for_log("Listening on", std::chrono::seconds(20))) return false;
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) {
        const auto at = line.find("Listening on ");
        if (at != std::string::npos) port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
    }
    return port_ > 0;
}

// Runs on reader_ until the pipe reports end of file or an error. Output after the last newline is
// never stored as a line.
void ServerProcess::reader() {
    std::string partial;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
        if (n <= 0) break;
        partial.append(buf, size_t(n));
        size_t nl;
        // Locked per chunk and released before the next read(), so log queries are not blocked
        // while the server is quiet.
        std::lock_guard lock(mutex_);
        // A chunk may end in mid-line: "ab\ncd" stores "ab" and leaves "cd" in partial for the
        // next read to complete.
        while ((nl = partial.find('\n')) != std::string::npos) {
            lines_.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        changed_.notify_all();
    }
    ::close(stdout_fd_);
    stdout_fd_ = -1;
}

// Adds user and system time in clock ticks and divides by the tick rate: 150 and 50 ticks at 100 a
// second give 2.0. The result is 0 when the stat text cannot be read. The search is for the last
// ')' because the process name may itself contain one.
double ServerProcess::cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the parenthesised name: utime and stime are the 12th and 13th of them.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i)
        if (i >= 12) ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

long ServerProcess::peak_rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    // The prefix is six characters long; atol skips the blanks after it and stops at the unit.
    // Without such a line the result is -1.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A stopped process keeps its sockets, so the kernel goes on taking in data for it until the
// buffers fill.
void ServerProcess::pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ServerProcess::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

// Waiting reaps the child, after which its pid may be reused, so pid_ is cleared at once. The join
// comes after the death because only then does the pipe end; the log is complete when this
// returns.
void ServerProcess::kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
}

// Waits without a time limit. Death by a signal counts as failure, and so does a process already
// reaped by kill9() or running().
bool ServerProcess::stop() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ServerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG the call returns 0 while the child lives. Once it has exited, this reaps it and
    // drops its status, so a later stop() returns false.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ServerProcess::write_stdin(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(stdin_fd_, text.data(), text.size());
}

// Returns a copy, since the reader may append at any moment. The lines outlive the process and are
// cleared by the next start().
std::vector<std::string> ServerProcess::log() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool ServerProcess::wait_for_log(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_for_log_count(text, 1, timeout);
}

size_t ServerProcess::log_count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
    return n;
}

bool ServerProcess::wait_for_log_count(const std::string& text, size_t count,
                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so lines already logged count, and once more at the
    // timeout. It counts lines, not occurrences: a line holding the text twice adds one.
    return changed_.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
        return n >= count;
    });
}

// Reconnecting drops unread and kept messages but leaves uuid and password, so authenticate() can
// follow on the new connection.
bool Client::connect(int port, const std::string& from, int receive_buffer) {
    close();
    buffer_.clear();
    kept_.clear();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting because TCP settles its window scaling in the opening handshake.
    if (receive_buffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without this, Nagle's algorithm could hold back small lines and distort the tests' timings.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    return !tls_context_ || shake_hands();
}

bool Client::shake_hands() {
    tls_ = std::make_unique<TlsSession>(tls_context_, "localhost");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const TlsSession::Step step = tls_->handshake();
        std::string out;
        tls_->take_output(out);
        // Output is sent before the step is judged, so what a failed or final step produced still
        // reaches the server. A step with no output passes, as send_bytes() accepts an empty
        // string.
        if (!send_bytes(out) || step == TlsSession::Step::FAILED) return false;
        if (step == TlsSession::Step::DONE) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
        char buf[16384];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        tls_->feed(buf, size_t(n));
    }
}

Client::~Client() { close(); }

// tls_context_ stays, so the next connect() speaks TLS again with a new session.
void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    tls_.reset();
}

// The caller now owns the descriptor and must close it; neither close() nor the destructor will.
int Client::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool Client::send_raw(const std::string& bytes) {
    if (!tls_) return send_bytes(bytes);
    std::string cipher;
    if (!tls_->write(bytes)) return false;
    tls_->take_output(cipher);
    return send_bytes(cipher);
}

bool Client::send_partial_record(const std::string& plaintext, size_t bytes) {
    std::string cipher;
    if (!tls_ || !tls_->write(plaintext)) return false;
    tls_->take_output(cipher);
    // The cut must fall short of the encrypted size: of 1000 bytes, 999 may be sent, while 1000
    // returns false and sends nothing.
    return bytes < cipher.size() && send_bytes(cipher.substr(0, bytes));
}

bool Client::send_bytes(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

std::optional<Json> Client::read_message(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            // Parsing without exceptions: a malformed line yields a discarded value, not a throw.
            Json message = Json::parse(buffer_.substr(0, nl), nullptr, false);
            buffer_.erase(0, nl + 1);
            return message;
        }
        // A timeout of zero still takes what has already arrived.
        const auto left =
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now())
                                     .count());
        // Checked after the buffer, so complete lines received before close() can still be read.
        if (fd_ < 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) return std::nullopt;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        if (!tls_) {
            buffer_.append(buf, size_t(n));
            continue;
        }
        tls_->feed(buf, size_t(n));
        if (tls_->read(buffer_, 1 << 20) != TlsSession::Read::OK) return std::nullopt;
    }
}

std::optional<Json> Client::next(const std::string& handler, std::chrono::milliseconds timeout) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if ((*it)["api_handler_name"] == handler) {
            Json message = *it;
            kept_.erase(it);
            return message;
        }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // This may turn negative, which read_message() raises to zero. A timeout of 0 ms thus
        // still goes through the messages that have arrived, keeping the others, until the wanted
        // one turns up or none is left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        auto message = read_message(left);
        if (!message) return std::nullopt;
        if (message->is_object() && (*message)["api_handler_name"] == handler) return message;
        kept_.push_back(*message);
    }
}

std::optional<Json> Client::next_any(std::chrono::milliseconds timeout) {
    // Kept messages were read earlier than anything still in buffer_, so taking them first
    // preserves the order of arrival.
    if (!kept_.empty()) {
        Json message = kept_.front();
        kept_.pop_front();
        return message;
    }
    return read_message(timeout);
}

// Looks only at messages already set aside; it reads neither the buffer nor the socket.
bool Client::has_kept(const std::string& handler) const {
    for (const Json& m : kept_)
        if (m.value("api_handler_name", "") == handler) return true;
    return false;
}

// Replies are matched by handler name alone, so a kept message of the same name is returned before
// a newer one.
std::optional<Json> Client::call(const Json& request) {
    if (!send(request)) return std::nullopt;
    return next(request["api_handler_name"].get<std::string>());
}

// Reads and discards what still arrives until the end shows, so those messages are lost to next().
// A reset counts as closing too: TCP sends one when a socket is closed with unread input. The 100
// ms polls keep the deadline checked.
bool Client::closed_by_server(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0) return false;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        }
    }
    return false;
}

bool Client::register_account(const std::string& name) {
    // Shared by the clients of a test program, and atomic so that threads registering at once get
    // different passwords.
    static std::atomic<int> counter{0};
    password = "pw-of-test-client-" + std::to_string(counter++);
    auto reply = call(request(
        "register_new_account",
        {{"password", password}, {"debug", true}, {"user_name", name}, {"platform", "Linux"}}));
    if (!reply || (*reply)["api_code"] != 200) return false;
    uuid = (*reply)["uuid"];
    user_name = (*reply)["user_name"];
    friend_code = (*reply)["friend_code"];
    return true;
}

// Needs uuid and password, either left by register_account() or copied from another client to log
// in to the same account on a second connection.
bool Client::authenticate() {
    auto reply = call(request("authenticate", {{"uuid", uuid}, {"password", password}}));
    if (!reply || (*reply)["api_code"] != 200) return false;
    user_name = (*reply)["user_name"];
    friend_code = (*reply)["friend_code"];
    return true;
}

}  // namespace duel::test
