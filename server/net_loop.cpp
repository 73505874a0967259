#include "net_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "server_log.h"

namespace duel::server {
namespace {

constexpr uint64_t kListenKey = ~uint64_t(0);
constexpr uint64_t kSignalKey = kListenKey - 1;
constexpr uint64_t kOperatorKey = kListenKey - 2;
constexpr uint64_t kHashKey = kListenKey - 3;
// One read takes at most this much: a longest line comes in a few turns, and a connection
// with much to send holds little of it here.
constexpr size_t kReadChunk = 16 * 1024;
// A round handles at most this many ready sockets, and stops taking more after this much work.
constexpr int kRoundEvents = 64;
constexpr int64_t kRoundBudgetUs = 1000;
// A connection's turn handles at most this many of its lines, fewer when many connections are
// ready: a cycle over all of them handles about `kCycleLines`, so that each gets its turn soon.
constexpr int kLinesPerTurn = 16;
constexpr int kCycleLines = 1024;
// A connection over its byte rate is read again once it may send this much.
constexpr double kResumeBytes = 4096;

int64_t monotonic_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t wall_now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t wall_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string peer_name(const sockaddr_storage& addr) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

}  // namespace

NetLoop::~NetLoop() {
    for (auto& [id, c] : conns_) ::close(c.fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (spare_fd_ >= 0) ::close(spare_fd_);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

bool NetLoop::listen(const std::string& address, int port, bool share_port) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        len = sizeof *v6;
    } else {
        log_line("Not a numeric address to bind: " + address);
        return false;
    }
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);
    listen_fd_ = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listen_fd_ < 0 ||
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        (share_port && ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_fd_, 1024) != 0 || epoll_fd_ < 0) {
        log_line("Could not listen on " + address + ":" + std::to_string(port) + ": " +
                 std::strerror(errno));
        return false;
    }
    sockaddr_storage bound{};
    socklen_t bound_len = sizeof bound;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &bound_len);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenKey;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
    port_ = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                       : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return true;
}

bool NetLoop::enable_stop_signals() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    // With TLS, SIGHUP reads the certificate again (a renewal without a restart).
    if (tls_) sigaddset(&mask, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal_fd_ = ::signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kSignalKey;
    if (signal_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, signal_fd_, &ev) != 0) {
        log_line("Could not watch for stop signals.");
        return false;
    }
    return true;
}

bool NetLoop::watch_hash_results(HashWorker* worker) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kHashKey;
    if (!worker || !worker->ok() ||
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, worker->event_fd(), &ev) != 0) {
        log_line("Could not watch the password hash workers.");
        return false;
    }
    hash_worker_ = worker;
    return true;
}

bool NetLoop::enable_operator_input() {
    ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kOperatorKey;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, 0, &ev) != 0) {
        log_line("Operator input is not available on this standard input.");
        return false;
    }
    return true;
}

bool NetLoop::begin_cycle(int max_wait_ms) {
    int timeout = max_wait_ms;
    const int64_t now_us = monotonic_us();
    if (const auto deadline = core_->next_deadline()) {
        const int64_t wait = *deadline - wall_now_ms();
        timeout = int(std::clamp<int64_t>(wait, 0, timeout));
    }
    for (const ConnId id : paused_) {
        auto it = conns_.find(id);
        if (it != conns_.end())
            timeout = int(
                std::clamp<int64_t>((it->second.resume_at_us - now_us + 999) / 1000, 0, timeout));
    }
    // Connections with lines read but not yet handled are served again without waiting.
    std::vector<ConnId> backlog;
    backlog.swap(backlog_);
    if (!backlog.empty()) timeout = 0;
    // Room for everything that can be ready: a wait that reports fewer than all would leave the
    // others unknown, and their quiet times with them.
    events_.resize(conns_.size() + 8);
    const int64_t wait_start = monotonic_us();
    int n = ::epoll_wait(epoll_fd_, events_.data(), int(events_.size()), timeout);
    if (n < 0 && errno != EINTR) {
        log_line(std::string("epoll_wait failed: ") + std::strerror(errno));
        failed_ = true;
        return false;
    }
    n = std::max(n, 0);
    ++wait_index_;
    previous_wait_us_ = latest_wait_us_;
    latest_wait_us_ = wait_start;
    const int64_t wait_end = monotonic_us();
    cycle_.assign(events_.begin(), events_.begin() + n);
    for (const epoll_event& e : cycle_) {
        auto it = conns_.find(e.data.u64);
        if (it == conns_.end() || !(e.events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
        Connection& c = it->second;
        // Not readable at the previous wait, while watched: its bytes came after that wait began.
        if (c.readable_in + 1 < wait_index_ && c.watched_from + 1 <= wait_index_)
            c.quiet_at_us = previous_wait_us_;
        c.readable_in = wait_index_;
    }
    for (const ConnId id : backlog) {
        bool reported = false;
        for (const epoll_event& e : cycle_) reported = reported || e.data.u64 == id;
        if (!reported) cycle_.push_back(epoll_event{0, {.u64 = id}});  // no socket event: its lines
    }
    // The connections that have waited longest for their turn, against the loop time a read of
    // theirs takes, go first: one that sends costly lines delays its own replies more than the
    // others', a new one starts at the common cost, and none waits without end.
    auto claim = [&](const epoll_event& e) {
        auto it = conns_.find(e.data.u64);
        if (it == conns_.end()) return 1e300;  // the listening socket, signals, hash results
        const Connection& c = it->second;
        return double(wait_end - c.read_at_us + 1) / double(c.cost_us + 1);
    };
    std::vector<std::pair<double, epoll_event>> ranked;
    ranked.reserve(cycle_.size());
    for (const epoll_event& e : cycle_) ranked.emplace_back(claim(e), e);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < ranked.size(); ++i) cycle_[i] = ranked[i].second;
    cycle_next_ = 0;
    lines_per_turn_ =
        std::clamp(kCycleLines / int(std::max<size_t>(cycle_.size(), 1)), 1, kLinesPerTurn);
    return true;
}

bool NetLoop::step(int max_wait_ms) {
    if (stopped_ || failed_ || !core_) return false;
    const bool waited = cycle_next_ >= cycle_.size();
    if (waited && !begin_cycle(max_wait_ms)) return false;
    // The round's changes go into one commit; its replies and pushes leave after it.
    ++round_;
    given_output_.clear();
    core_->begin_round();
    // Replies wait for the end of their round: a round that has worked for its budget ends
    // early, and the rest of the cycle comes first in the next.
    const int64_t round_end = monotonic_us() + kRoundBudgetUs;
    int served = 0;
    while (cycle_next_ < cycle_.size() && served < kRoundEvents &&
           (served == 0 || monotonic_us() < round_end)) {
        const epoll_event e = cycle_[cycle_next_++];
        ++served;
        serve(e.data.u64, e.events);
    }
    const int64_t now_us = monotonic_us();
    resume_reading(now_us);
    if (now_us - idle_check_us_ >= 1'000'000) {
        idle_check_us_ = now_us;
        close_idle_before_login(now_us);
    }
    core_->tick();
    if (!core_->end_round()) drop_unstored_output();
    flush_dirty();
    // Only after the round's writes is it known who did not take their output.
    shed_output();
    shed_input();
    // Closing may forfeit duels: those changes are single commits of their own.
    close_pending();
    flush_dirty();
    if (waited && cycle_.empty()) core_->idle();
    return !stopped_;
}

void NetLoop::serve(uint64_t key, uint32_t what) {
    if (key == kListenKey) {
        accept_all();
    } else if (key == kSignalKey) {
        read_signals();
    } else if (key == kOperatorKey) {
        read_operator();
    } else if (key == kHashKey) {
        if (hash_worker_) hash_worker_->drain();
        resume_held();
    } else {
        auto it = conns_.find(key);
        if (it == conns_.end() || closing(key)) return;
        if (it->second.counted > 0 && !core_->waiting(key)) {
            // Lines of an earlier read come before more reading.
            dispatch_lines(key, it->second);
        } else if ((what & (EPOLLIN | EPOLLHUP | EPOLLERR)) && it->second.reading) {
            read_from(key, it->second);
        } else if (it->second.tls && it->second.tls->holds_input() && it->second.reading) {
            // Decrypted input that no socket event announces: served in its turn like the rest.
            Connection& c = it->second;
            const size_t held = c.in.capacity();
            const size_t before = c.in.size();
            const bool open = decrypt(key, c, nullptr, 0, c.last_arrival_us);
            input_bytes_ += c.in.capacity() - held;
            if (open && c.in.size() > before)
                handle_lines(key, c, c.in.size() - before, c.last_arrival_us, c.last_arrival_us);
        }
        it = conns_.find(key);
        if ((what & EPOLLOUT) && it != conns_.end()) flush(key, it->second);
    }
}

void NetLoop::drop_unstored_output() {
    // The round's replies would report changes that are not stored: none is sent, and each
    // client that had one is dropped, to reconnect and read what the storage holds.
    for (const ConnId id : given_output_) {
        auto it = conns_.find(id);
        if (it == conns_.end()) continue;
        release_output(it->second);
        close_later(id, "its replies could not be stored");
    }
    dirty_.clear();
}

bool NetLoop::run() {
    while (step(1000)) {
    }
    return !failed_;
}

void NetLoop::accept_all() {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if ((errno == EMFILE || errno == ENFILE) && spare_fd_ >= 0) {
                // Out of descriptors: take the waiting connection with the spare one and close it,
                // or the listening socket would stay readable and spin the loop.
                ::close(spare_fd_);
                const int refused = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (refused >= 0) ::close(refused);
                spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                log_line("Connection refused: no file descriptor left.");
                if (refused < 0) return;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                log_line(std::string("accept failed: ") + std::strerror(errno));
            return;
        }
        const std::string peer = peer_name(addr);
        const std::string source = peer.substr(0, peer.rfind(':'));
        if (refuse_over_caps(fd, source)) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The kernel's time of arrival comes with every read: messages are counted by it.
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
        const ConnId id = next_id_++;
        Connection& c = conns_[id];
        c.fd = fd;
        if (tls_) c.tls = std::make_unique<TlsLink>(tls_);
        c.source = source;
        ++per_source_[source];
        const int64_t now = monotonic_us();
        c.last_arrival_us = c.read_at_us = c.opened_us = c.last_line_us = c.tokens_at_us = now;
        c.tokens = double(std::max(limits_.max_input_bytes_per_second, limits_.max_line + 1));
        c.cost_us = mean_cost_us_;
        c.watched_from = wait_index_ + 1;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
        core_->on_connect(id, peer);
    }
}

bool NetLoop::refuse_over_caps(int fd, const std::string& source) {
    const char* why = nullptr;
    if (conns_.size() >= limits_.max_connections) {
        why = "the server has its most connections";
    } else {
        auto it = per_source_.find(source);
        if (it != per_source_.end() && it->second >= limits_.max_connections_per_address)
            why = "its address has its most connections";
    }
    if (!why) return false;
    // Refused at once, the connections already open kept. One line a second at most: a flood
    // of refusals would be a flood of the log.
    ::close(fd);
    const int64_t now = monotonic_us();
    if (now - refused_logged_us_ < 1'000'000) {
        ++refused_unlogged_;
        return true;
    }
    std::string line = "Connection from ";
    line.append(source).append(" refused: ").append(why).append(".");
    if (refused_unlogged_ > 0)
        line.append(" ")
            .append(std::to_string(refused_unlogged_))
            .append(" more refused since the last such line.");
    log_line(line);
    refused_logged_us_ = now;
    refused_unlogged_ = 0;
    return true;
}

// The one place where a connection's bytes are read.
void NetLoop::read_from(ConnId id, Connection& c) {
    const int64_t start = monotonic_us();
    c.read_at_us = start;
    // The byte rate: what it may send now grows back at the rate, up to a second's worth or one
    // longest line.
    const double rate = double(limits_.max_input_bytes_per_second);
    const double burst = double(std::max(limits_.max_input_bytes_per_second, limits_.max_line + 1));
    c.tokens = std::min(burst, c.tokens + rate * double(start - c.tokens_at_us) / 1e6);
    c.tokens_at_us = start;
    const size_t want = std::min(kReadChunk, size_t(std::max(1.0, c.tokens)));
    char buf[kReadChunk];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    iovec iov{buf, want};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(c.fd, &msg, 0);
    if (got == 0) return close_later(id, "closed by peer");
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        return close_later(id, "read error");
    }
    // A read that took less than it could emptied the socket: later bytes come after it began.
    const bool emptied = size_t(got) < want;
    // The kernel stamps the latest of the bytes read with the wall clock; taken over to the
    // monotonic one. Without a stamp, they count as arriving now.
    int64_t arrived = start;
    for (cmsghdr* h = CMSG_FIRSTHDR(&msg); h; h = CMSG_NXTHDR(&msg, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec ts;
        std::memcpy(&ts, CMSG_DATA(h), sizeof ts);
        const int64_t age = wall_now_us() - (int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
        arrived = start - std::clamp<int64_t>(age, 0, 60'000'000);
    }
    // The bytes came after the ones read before, and after the last moment the connection was
    // known to have nothing unread; a clock step can put the stamp earlier still.
    arrived = std::max(arrived, c.last_arrival_us);
    const int64_t known_empty = std::max(c.drained_at_us, c.quiet_at_us);
    const int64_t from = std::min(arrived, std::max(c.last_arrival_us, known_empty));
    c.last_arrival_us = arrived;
    if (emptied) c.drained_at_us = start;
    c.tokens -= double(got);
    if (c.tokens < 1) {
        // Over its byte rate: not read again until it may send a little more.
        c.resume_at_us = start + int64_t((kResumeBytes - c.tokens) / rate * 1e6);
        watch_input(id, c, false);
    }
    const size_t held = c.in.capacity();
    const size_t before = c.in.size();
    bool open = true;
    if (c.tls) {
        // Encrypted bytes (counted by the byte rate as read): their plaintext, timed as they
        // were, is what the line and input limits see.
        open = decrypt(id, c, buf, size_t(got), from);
    } else {
        if (c.in.capacity() < c.in.size() + size_t(got)) c.in.reserve(c.in.size() + size_t(got));
        c.in.append(buf, size_t(got));
    }
    input_bytes_ += c.in.capacity() - held;
    if (!open) return;
    if (c.in.size() > before) handle_lines(id, c, c.in.size() - before, from, arrived);
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    Connection& still = it->second;
    still.cost_us = (3 * still.cost_us + (monotonic_us() - start)) / 4;
    mean_cost_us_ = (31 * mean_cost_us_ + still.cost_us) / 32;
}

void NetLoop::watch_input(ConnId id, Connection& c, bool on) {
    if (c.reading == on) return;
    c.reading = on;
    if (on) {
        c.watched_from = wait_index_ + 1;
    } else {
        paused_.push_back(id);
    }
    epoll_event ev{};
    ev.events = (on ? EPOLLIN : 0u) | (c.want_write ? EPOLLOUT : 0u);
    ev.data.u64 = id;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
}

void NetLoop::resume_reading(int64_t now_us) {
    if (paused_.empty()) return;
    std::vector<ConnId> still;
    for (const ConnId id : paused_) {
        auto it = conns_.find(id);
        if (it == conns_.end() || it->second.reading) continue;
        if (it->second.resume_at_us > now_us) {
            still.push_back(id);
            continue;
        }
        watch_input(id, it->second, true);
        // Plaintext OpenSSL still holds comes with no socket event.
        const TlsLink* tls = it->second.tls.get();
        if (tls && tls->holds_input() &&
            std::find(backlog_.begin(), backlog_.end(), id) == backlog_.end())
            backlog_.push_back(id);
    }
    paused_.swap(still);
}

void NetLoop::handle_lines(ConnId id, Connection& c, size_t chunk, int64_t from_us, int64_t to_us) {
    // Each line passes the limits as it arrives, also one held back behind a waiting call.
    const char* why = nullptr;
    const size_t chunk_start = c.in.size() - chunk;
    for (;;) {
        const size_t nl = c.in.find('\n', std::max(c.counted, c.scanned));
        if (nl == std::string::npos) break;
        if (nl - c.counted > limits_.max_line) {
            why = "line too long";
            break;
        }
        // Where its line feed falls in the chunk says when, between the two times, it came.
        const size_t into = nl >= chunk_start ? nl - chunk_start + 1 : 0;
        const int64_t arrived_us =
            from_us + (to_us - from_us) * int64_t(into) / int64_t(std::max<size_t>(chunk, 1));
        if (!count_message(c, arrived_us / 1000)) {
            why = "too many messages";
            break;
        }
        c.counted = nl + 1;
        c.last_line_us = std::max(c.last_line_us, arrived_us);
    }
    if (!why) {
        c.scanned = c.in.size();
        if (c.in.size() - c.counted > limits_.max_line)
            why = "line too long";
        else if (c.counted > limits_.max_held_input)
            why = "too much input while a call waits";
    }
    // An unfinished line's first bytes came at the start of the chunk, or before it.
    if (c.in.size() == c.counted && c.tls_held == 0)
        c.partial_since_us = 0;
    else if (c.partial_since_us == 0)
        c.partial_since_us = from_us;
    // The lines before the fault are still handled, then the connection goes.
    dispatch_lines(id, c);
    if (why) close_later(id, why);
}

void NetLoop::dispatch_lines(ConnId id, Connection& c) {
    size_t start = 0;
    int handled = 0;
    while (start < c.counted) {
        if (core_->waiting(id)) {
            // The rest waits, in order, for the reply of the waiting call.
            if (std::find(held_.begin(), held_.end(), id) == held_.end()) held_.push_back(id);
            break;
        }
        if (handled++ == lines_per_turn_) {
            // The others get their turn first; the rest comes in a later round.
            if (std::find(backlog_.begin(), backlog_.end(), id) == backlog_.end())
                backlog_.push_back(id);
            break;
        }
        const size_t nl = c.in.find('\n', start);
        core_->on_line(id, std::string_view(c.in).substr(start, nl - start));
        start = nl + 1;
        // The core may have closed us (a line over a limit): stop reading this buffer.
        if (!conns_.count(id) || closing(id)) return;
    }
    c.in.erase(0, start);
    c.counted -= start;
    c.scanned = c.scanned > start ? c.scanned - start : 0;  // behind `counted` after a fault
    give_back_input(c);
}

void NetLoop::give_back_input(Connection& c) {
    // Its lines are handled: the memory goes back, all of it when nothing is left.
    const size_t held = c.in.capacity();
    if (c.in.empty())
        std::string().swap(c.in);
    else if (c.in.capacity() > 2 * c.in.size() + 4096)
        c.in.shrink_to_fit();
    input_bytes_ -= held - c.in.capacity();
}

void NetLoop::resume_held() {
    std::vector<ConnId> ids;
    ids.swap(held_);
    for (const ConnId id : ids) {
        auto it = conns_.find(id);
        if (it == conns_.end() || closing(id)) continue;
        if (core_->waiting(id))
            held_.push_back(id);
        else
            dispatch_lines(id, it->second);
    }
}

bool NetLoop::count_message(Connection& c, int64_t now) {
    // The ring holds the arrival times of the latest messages; one more than the rate within a
    // second of the oldest one counted means the limit is passed. The loop's own delay in
    // reading them does not count.
    const size_t window = size_t(limits_.max_messages_per_second) + 1;
    const size_t slot = c.message_count % window;
    const bool full = c.message_count >= window - 1;
    const size_t oldest = (c.message_count + 1) % window;
    c.recent[slot] = now;
    ++c.message_count;
    return !(full && now - c.recent[oldest] < 1000);
}

void NetLoop::close_idle_before_login(int64_t now_us) {
    const int64_t limit_us = limits_.login_ms * 1000;
    // The handshake comes first, so its limit lies inside the one of the login.
    const int64_t handshake_us = std::min(limits_.tls_handshake_ms, limits_.login_ms) * 1000;
    for (auto& [id, c] : conns_) {
        if (closing(id)) continue;
        if (c.tls && !c.tls->established()) {
            if (now_us - c.opened_us > handshake_us) close_later(id, "no TLS handshake in time");
            continue;
        }
        if (core_->logged_in(id) || core_->waiting(id)) continue;
        if (now_us - c.last_line_us > limit_us)
            close_later(id, "no line for too long before logging in");
        else if (now_us - c.opened_us > limit_us && !core_->may_stay_logged_out(id))
            close_later(id, "not logged in in time");
    }
}

void NetLoop::send(ConnId conn, std::string line) {
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    Connection& c = it->second;
    if (closing(conn)) return;
    // Written once the event that caused it is handled, so that a reply and the pushes it
    // causes, or the replies to several pipelined calls, leave in one write. Whether it is
    // taken is seen after the round's writes, never here.
    if (c.out.empty() || c.out_sent == c.out.size()) dirty_.push_back(conn);
    if (c.output_round != round_) {
        c.output_round = round_;
        given_output_.push_back(conn);
    }
    c.out += line;
    output_bytes_ += line.size();
}

void NetLoop::release_output(Connection& c) {
    output_bytes_ -= unsent(c);
    std::string().swap(c.out);
    c.out_sent = 0;
    c.output_waiting_since_us = 0;
}

void NetLoop::shed_output() {
    // A connection that reads its replies has taken them by now; what waits belongs to those
    // that stopped reading, and the one whose output has waited longest goes first.
    // Under both bounds in all, no connection can be over its own: nothing to look at.
    if (output_bytes_ <= std::min(limits_.max_pending_output, limits_.max_total_pending_output))
        return;
    std::vector<std::pair<int64_t, ConnId>> stalled;
    for (auto& [id, c] : conns_) {
        if (closing(id) || c.output_waiting_since_us == 0) continue;
        if (unsent(c) > limits_.max_pending_output) {
            release_output(c);
            close_later(id, "not reading its replies");
        } else if (output_bytes_ > limits_.max_total_pending_output) {
            stalled.emplace_back(c.output_waiting_since_us, id);
        }
    }
    if (output_bytes_ <= limits_.max_total_pending_output) return;
    std::sort(stalled.begin(), stalled.end());
    for (const auto& [since, id] : stalled) {
        if (output_bytes_ <= limits_.max_total_pending_output) break;
        release_output(conns_[id]);
        close_later(id, "not reading its replies while the server holds too much unsent output");
    }
}

void NetLoop::shed_input() {
    if (input_bytes_ <= limits_.max_total_input) return;
    // The connections whose unfinished line has waited longest go first: an honest line is
    // unfinished only while its bytes are on their way.
    std::vector<std::pair<int64_t, ConnId>> partial;
    for (const auto& [id, c] : conns_)
        if (c.partial_since_us != 0 && !closing(id)) partial.emplace_back(c.partial_since_us, id);
    std::sort(partial.begin(), partial.end());
    size_t held = input_bytes_;
    for (const auto& [since, id] : partial) {
        if (held <= limits_.max_total_input) break;
        held -= conns_[id].in.capacity() + conns_[id].tls_held;
        close_later(id, "holding an unfinished line while the server holds too much input");
    }
}

void NetLoop::flush_dirty() {
    std::vector<ConnId> ids;
    ids.swap(dirty_);
    for (const ConnId id : ids) {
        auto it = conns_.find(id);
        if (it != conns_.end()) flush(id, it->second);
    }
}

void NetLoop::flush(ConnId id, Connection& c) {
    if (c.tls) return flush_tls(id, c);
    while (c.out_sent < c.out.size()) {
        const ssize_t n =
            ::send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            return close_later(id, "write error");
        }
        c.out_sent += size_t(n);
        output_bytes_ -= size_t(n);
    }
    if (c.out_sent == c.out.size()) {
        // All taken: the memory goes back, or many idle connections would add up.
        std::string().swap(c.out);
        c.out_sent = 0;
        c.output_waiting_since_us = 0;
    } else {
        if (c.output_waiting_since_us == 0) c.output_waiting_since_us = monotonic_us();
        if (c.out_sent > (1 << 16)) {
            c.out.erase(0, c.out_sent);
            c.out_sent = 0;
        }
    }
    update_events(id, c);
}

// With TLS, plaintext is encrypted a record at a time as the socket takes the one before:
// what waits unsent is plaintext, which the output limits count, and one record at most.
void NetLoop::flush_tls(ConnId id, Connection& c) {
    TlsLink& link = *c.tls;
    for (;;) {
        const std::string_view pending = link.unsent();
        if (pending.empty()) {
            const size_t took = link.encrypt(std::string_view(c.out).substr(c.out_sent));
            if (took == 0) break;
            c.out_sent += took;
            output_bytes_ -= took;
            continue;
        }
        const ssize_t n = ::send(c.fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            return close_later(id, "write error");
        }
        link.sent(size_t(n));
    }
    if (c.out_sent == c.out.size()) {
        std::string().swap(c.out);
        c.out_sent = 0;
    } else if (c.out_sent > (1 << 16)) {
        c.out.erase(0, c.out_sent);
        c.out_sent = 0;
    }
    if (c.out.empty() && link.unsent().empty())
        c.output_waiting_since_us = 0;
    else if (c.output_waiting_since_us == 0)
        c.output_waiting_since_us = monotonic_us();
    update_events(id, c);
}

bool NetLoop::decrypt(ConnId id, Connection& c, const char* data, size_t got, int64_t from_us) {
    TlsLink& link = *c.tls;
    const size_t before = c.in.size();
    const TlsLink::Input r =
        data ? link.receive(data, got, c.in, kReadChunk) : link.drain(c.in, kReadChunk);
    // What the session holds of unfinished records counts as input, and as an unfinished line.
    const size_t tls_held = link.held_bytes();
    input_bytes_ = input_bytes_ + tls_held - c.tls_held;
    c.tls_held = tls_held;
    if (tls_held > 0 && c.partial_since_us == 0)
        c.partial_since_us = from_us;
    else if (tls_held == 0 && c.in.size() == before && c.in.size() == c.counted)
        c.partial_since_us = 0;
    // The handshake's answers, and an alert, go out at once.
    if (!link.unsent().empty()) flush(id, c);
    if (r == TlsLink::Input::FAILED) {
        log_line("Connection " + std::to_string(id) + ": TLS failed: " + link.failure() + ".");
        close_later(id, "TLS failed");
        return false;
    }
    if (r == TlsLink::Input::CLOSED) {
        close_later(id, "closed by peer");
        return false;
    }
    if (link.holds_input() && std::find(backlog_.begin(), backlog_.end(), id) == backlog_.end())
        backlog_.push_back(id);
    return true;
}

bool NetLoop::enable_tls(const std::string& cert_file, const std::string& key_file) {
    std::string error;
    auto context = TlsContext::server(cert_file, key_file, &error);
    if (!context) {
        log_line("Could not set up TLS: " + error + ".");
        return false;
    }
    tls_ = std::move(context);
    tls_cert_file_ = cert_file;
    tls_key_file_ = key_file;
    log_line("TLS with the certificate " + cert_file + ".");
    return true;
}

void NetLoop::reload_tls() {
    std::string error;
    auto context = TlsContext::server(tls_cert_file_, tls_key_file_, &error);
    if (!context) {
        log_line("Could not reload the TLS certificate (" + error + "); keeping the one in use.");
        return;
    }
    // Open connections keep the context they began with.
    tls_ = std::move(context);
    log_line("Reloaded the TLS certificate " + tls_cert_file_ + ".");
}

void NetLoop::read_signals() {
    signalfd_siginfo info;
    while (::read(signal_fd_, &info, sizeof info) == ssize_t(sizeof info)) {
        if (info.ssi_signo == SIGHUP && tls_) {
            reload_tls();
        } else {
            log_line("Stopping.");
            stopped_ = true;
        }
    }
}

void NetLoop::update_events(ConnId id, Connection& c) {
    const bool want = !c.out.empty() || (c.tls && !c.tls->unsent().empty());
    if (want == c.want_write) return;
    c.want_write = want;
    epoll_event ev{};
    ev.events = (c.reading ? EPOLLIN : 0u) | (want ? EPOLLOUT : 0u);
    ev.data.u64 = id;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
}

void NetLoop::read_operator() {
    char buf[4096];
    const ssize_t got = ::read(0, buf, sizeof buf);
    if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, 0, nullptr);
        return;
    }
    operator_buffer_.append(buf, size_t(got));
    size_t nl;
    while ((nl = operator_buffer_.find('\n')) != std::string::npos) {
        const std::string line = operator_buffer_.substr(0, nl);
        operator_buffer_.erase(0, nl + 1);
        static const std::string notify = "notify ";
        if (line.rfind(notify, 0) == 0)
            core_->broadcast_notification(line.substr(notify.size()));
        else if (!line.empty())
            log_line("Operator: unknown command (try: notify <text>).");
    }
    if (operator_buffer_.size() > (1 << 20)) operator_buffer_.clear();
}

bool NetLoop::closing(ConnId id) const {
    for (const auto& [closing_id, why] : to_close_)
        if (closing_id == id) return true;
    return false;
}

void NetLoop::close_later(ConnId id, const char* why) {
    for (const auto& [closing, reason] : to_close_)
        if (closing == id) return;
    to_close_.emplace_back(id, why);
    // Its reply could not reach it: a call waiting for a hash stores nothing.
    if (core_) core_->drop_waiting_call(id);
}

void NetLoop::close_pending() {
    while (!to_close_.empty()) {
        auto batch = std::move(to_close_);
        to_close_.clear();
        for (const auto& [id, why] : batch) {
            auto it = conns_.find(id);
            if (it == conns_.end()) continue;
            Connection& c = it->second;
            // Send what is already queued (a last reply), then drop the connection.
            flush(id, c);
            output_bytes_ -= unsent(c);
            input_bytes_ -= c.in.capacity() + c.tls_held;
            auto source = per_source_.find(c.source);
            if (source != per_source_.end() && --source->second == 0) per_source_.erase(source);
            ::close(c.fd);
            conns_.erase(it);
            if (std::strcmp(why, "closed by peer") != 0)
                log_line("Connection " + std::to_string(id) + " dropped: " + why + ".");
            core_->on_disconnect(id);
        }
    }
}

}  // namespace duel::server
