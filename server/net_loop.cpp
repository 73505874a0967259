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
constexpr size_t kReadChunk = 64 * 1024;
// A round handles at most this many ready sockets, and stops taking more after this much work.
constexpr int kRoundEvents = 64;
constexpr int64_t kRoundBudgetUs = 1000;
// A connection's turn handles at most this many of its lines.
constexpr int kLinesPerTurn = 16;
// An epoll_wait that took this long had nothing ready when it began.
constexpr int64_t kWaitedUs = 1000;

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

bool NetLoop::listen(const std::string& address, int port) {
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
  if (listen_fd_ < 0 || ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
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
  if (!worker || !worker->ok() || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, worker->event_fd(), &ev) != 0) {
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

bool NetLoop::step(int max_wait_ms) {
  if (stopped_ || failed_ || !core_) return false;
  int timeout = max_wait_ms;
  if (const auto deadline = core_->next_deadline()) {
    const int64_t wait = *deadline - wall_now_ms();
    timeout = int(std::clamp<int64_t>(wait, 0, max_wait_ms));
  }
  // Connections with lines read but not yet handled are served again without waiting.
  std::vector<ConnId> backlog;
  backlog.swap(backlog_);
  if (!backlog.empty()) timeout = 0;
  std::vector<epoll_event> events(kRoundEvents + backlog.size());
  const int64_t wait_start = monotonic_us();
  int n = ::epoll_wait(epoll_fd_, events.data(), kRoundEvents, timeout);
  if (n < 0 && errno != EINTR) {
    log_line(std::string("epoll_wait failed: ") + std::strerror(errno));
    failed_ = true;
    return false;
  }
  // A wait that lasted means nothing was ready when it began: what is read now came after.
  const int64_t wait_end = monotonic_us();
  if (n <= 0 || wait_end - wait_start >= kWaitedUs) all_read_at_us_ = wait_start;
  n = std::max(n, 0);
  for (const ConnId id : backlog) {
    bool reported = false;
    for (int i = 0; i < n && !reported; ++i) reported = events[size_t(i)].data.u64 == id;
    if (!reported) events[size_t(n++)] = epoll_event{0, {.u64 = id}};  // no socket event: its lines
  }
  // The connections that have waited longest for their turn, against the loop time a read of
  // theirs takes, go first: one that sends costly lines delays its own replies more than the
  // others', and none waits without end.
  std::stable_sort(events.begin(), events.begin() + n, [&](const epoll_event& a, const epoll_event& b) {
    auto claim = [&](const epoll_event& e) {
      auto it = conns_.find(e.data.u64);
      if (it == conns_.end()) return 1e300;  // the listening socket, signals, hash results
      const Connection& c = it->second;
      return double(wait_end - c.read_at_us + 1) / double(c.cost_us + 1);
    };
    return claim(a) > claim(b);
  });
  // The round's changes go into one commit; its replies and pushes leave after it.
  ++round_;
  given_output_.clear();
  core_->begin_round();
  // Replies wait for the end of their round: a round that has worked for its budget ends
  // early. The events it leaves are still pending (level-triggered) and come first next time.
  const int64_t round_end = monotonic_us() + kRoundBudgetUs;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && monotonic_us() >= round_end) {
      // Left for the next round: socket events come again; a backlog is kept here.
      for (int j = i; j < n; ++j)
        if (events[size_t(j)].events == 0) backlog_.push_back(events[size_t(j)].data.u64);
      break;
    }
    const uint64_t key = events[size_t(i)].data.u64;
    const uint32_t what = events[size_t(i)].events;
    if (key == kListenKey) {
      accept_all();
    } else if (key == kSignalKey) {
      log_line("Stopping.");
      stopped_ = true;
    } else if (key == kOperatorKey) {
      read_operator();
    } else if (key == kHashKey) {
      if (hash_worker_) hash_worker_->drain();
      resume_held();
    } else {
      auto it = conns_.find(key);
      if (it == conns_.end() || closing(key)) continue;
      if (it->second.counted > 0 && !core_->waiting(key)) {
        // Lines of an earlier read come before more reading.
        dispatch_lines(key, it->second);
      } else if (what & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        read_from(key, it->second);
      }
      it = conns_.find(key);
      if ((what & EPOLLOUT) && it != conns_.end()) flush(key, it->second);
    }
  }
  core_->tick();
  if (!core_->end_round()) drop_unstored_output();
  flush_dirty();
  // Closing may forfeit duels: those changes are single commits of their own.
  close_pending();
  flush_dirty();
  if (n == 0) core_->idle();
  return !stopped_;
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
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The kernel's time of arrival comes with every read: messages are counted by it.
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    const ConnId id = next_id_++;
    Connection& c = conns_[id];
    c.fd = fd;
    output_memory_ += c.out.capacity();
    c.last_arrival_us = c.read_at_us = monotonic_us();
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    core_->on_connect(id, peer_name(addr));
  }
}

void NetLoop::read_from(ConnId id, Connection& c) {
  const int64_t start = monotonic_us();
  c.read_at_us = start;
  char buf[kReadChunk];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  iovec iov{buf, sizeof buf};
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
  // The bytes came after the ones read before, and after the loop last waited with all input
  // read; a clock step can put the stamp earlier still.
  arrived = std::max(arrived, c.last_arrival_us);
  const int64_t from = std::min(arrived, std::max(c.last_arrival_us, all_read_at_us_));
  c.last_arrival_us = arrived;
  c.in.append(buf, size_t(got));
  handle_lines(id, c, size_t(got), from, arrived);
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  Connection& still = it->second;
  still.cost_us = (3 * still.cost_us + (monotonic_us() - start)) / 4;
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
    const int64_t arrived_us = from_us + (to_us - from_us) * int64_t(into) / int64_t(std::max<size_t>(chunk, 1));
    if (!count_message(c, arrived_us / 1000)) {
      why = "too many messages";
      break;
    }
    c.counted = nl + 1;
  }
  if (!why) {
    c.scanned = c.in.size();
    if (c.in.size() - c.counted > limits_.max_line) why = "line too long";
    else if (c.counted > limits_.max_held_input) why = "too much input while a call waits";
  }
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
    if (handled++ == kLinesPerTurn) {
      // The others get their turn first; the rest comes in a later round.
      if (std::find(backlog_.begin(), backlog_.end(), id) == backlog_.end()) backlog_.push_back(id);
      break;
    }
    const size_t nl = c.in.find('\n', start);
    core_->on_line(id, std::string_view(c.in).substr(start, nl - start));
    start = nl + 1;
    // The core may have closed us (an output overflow): stop reading this buffer.
    if (!conns_.count(id) || closing(id)) return;
  }
  c.in.erase(0, start);
  c.counted -= start;
  c.scanned = c.scanned > start ? c.scanned - start : 0;  // behind `counted` after a fault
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

void NetLoop::send(ConnId conn, std::string line) {
  auto it = conns_.find(conn);
  if (it == conns_.end()) return;
  Connection& c = it->second;
  if (closing(conn)) return;
  if (unsent(c) + line.size() > limits_.max_pending_output)
    return close_later(conn, "not reading its replies");
  // Written once the event that caused it is handled, so that a reply and the pushes it
  // causes, or the replies to several pipelined calls, leave in one write.
  if (c.out.empty() || c.out_sent == c.out.size()) dirty_.push_back(conn);
  if (c.output_round != round_) {
    c.output_round = round_;
    given_output_.push_back(conn);
  }
  const size_t held = c.out.capacity();
  c.out += line;
  output_memory_ += c.out.capacity() - held;
  if (output_memory_ > limits_.max_total_pending_output) shed_output();
}

void NetLoop::release_output(Connection& c) {
  output_memory_ -= c.out.capacity();
  std::string().swap(c.out);
  output_memory_ += c.out.capacity();
  c.out_sent = 0;
}

void NetLoop::shed_output() {
  // Memory for unread replies is shared: those who hold the most of it lose theirs.
  while (output_memory_ > limits_.max_total_pending_output) {
    ConnId largest = 0;
    size_t most = 0;
    for (const auto& [id, c] : conns_)
      if (unsent(c) > most && !closing(id)) {
        largest = id;
        most = unsent(c);
      }
    if (most == 0) return;
    Connection& c = conns_[largest];
    release_output(c);
    close_later(largest, "holding the most unread output while the server has too much");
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
  while (c.out_sent < c.out.size()) {
    const ssize_t n = ::send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent,
                             MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      return close_later(id, "write error");
    }
    c.out_sent += size_t(n);
  }
  if (c.out_sent == c.out.size()) {
    // A large buffer goes back once it is written: many idle ones would add up.
    if (c.out.capacity() > (1 << 16)) release_output(c);
    c.out.clear();
    c.out_sent = 0;
  } else if (c.out_sent > (1 << 16)) {
    c.out.erase(0, c.out_sent);
    c.out_sent = 0;
  }
  update_events(id, c);
}

void NetLoop::update_events(ConnId id, Connection& c) {
  const bool want = !c.out.empty();
  if (want == c.want_write) return;
  c.want_write = want;
  epoll_event ev{};
  ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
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
      // Send what is already queued (a last reply), then drop the connection.
      flush(id, it->second);
      output_memory_ -= it->second.out.capacity();
      ::close(it->second.fd);
      conns_.erase(it);
      if (std::strcmp(why, "closed by peer") != 0)
        log_line("Connection " + std::to_string(id) + " dropped: " + why + ".");
      core_->on_disconnect(id);
    }
  }
}

}  // namespace duel::server
