#include "loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>

namespace duel::test {

namespace {

using Clock = std::chrono::steady_clock;

int bind_loopback(int& port_out) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then tells which.
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("bind failed");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_out = ntohs(addr.sin_port);
    return fd;
}

bool wait_fd(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

bool wait_until(const std::function<bool()>& done, int timeout_ms, int fd) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tried before the deadline, so even a timeout of 0 gets one try.
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        if (fd >= 0)
            wait_fd(fd, POLLIN | POLLOUT, 1);
        else
            ::poll(nullptr, 0, 1);
    }
    return true;
}

PeerConnection::PeerConnection(int fd) : fd_(fd) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

PeerConnection::~PeerConnection() { close(); }

void PeerConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks it closed, so the destructor after an explicit close() does not close a number that
    // may have been reused.
    fd_ = -1;
}

void PeerConnection::set_receive_buffer(int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool PeerConnection::send_all(std::string_view bytes) {
    size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; SIGPIPE would end the whole
        // test process.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (Clock::now() >= deadline) return false;
            // With full buffers, a server in this thread can only read on if it is stepped here.
            if (meanwhile) meanwhile();
            wait_fd(fd_, POLLOUT, 5);
        } else {
            return false;
        }
    }
    return true;
}

// Reads until the socket is drained and returns whether the connection is still open. Bytes that
// came before a close stay in the buffer.
bool PeerConnection::pump() {
    if (fd_ < 0 || closed_) return false;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            closed_ = true;
            return false;
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN && errno != EWOULDBLOCK) closed_ = true;
            return !closed_;
        }
    }
}

bool PeerConnection::pump_meanwhile() {
    if (meanwhile) meanwhile();
    return pump();
}

std::string PeerConnection::receive_exactly(size_t count, int timeout_ms) {
    // Stops at the count, at a close or at the timeout, so the result can be short: asked for 10
    // with 4 received before the close, it returns those 4.
    wait_until([&] { return !pump_meanwhile() || received_.size() >= count; }, timeout_ms, fd_);
    std::string out = received_.substr(0, count);
    received_.erase(0, out.size());
    return out;
}

bool PeerConnection::receive_line(std::string& line, int timeout_ms) {
    bool got = wait_until(
        [&] {
            pump_meanwhile();
            return received_.find('\n') != std::string::npos;
        },
        timeout_ms, fd_);
    // On a timeout the line is left alone and a partial one stays buffered for the next call.
    if (!got) return false;
    size_t at = received_.find('\n');
    line = received_.substr(0, at);
    // The newline is dropped too: "ab\ncd" gives "ab" and leaves "cd".
    received_.erase(0, at + 1);
    return true;
}

bool PeerConnection::wait_closed(int timeout_ms) {
    return wait_until([&] { return !pump_meanwhile(); }, timeout_ms, fd_);
}

LoopbackListener::LoopbackListener() {
    fd_ = bind_loopback(port_);
    if (::listen(fd_, 16) != 0) throw std::runtime_error("listen failed");
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::unique_ptr<PeerConnection> LoopbackListener::accept(int timeout_ms) {
    // Waiting for POLLIN first bounds the accept, which would otherwise block on this socket.
    if (fd_ < 0 || !wait_fd(fd_, POLLIN, timeout_ms)) return nullptr;
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PeerConnection>(fd);
}

// Bound but not listening: connections are refused, and holding the socket keeps the port from
// being handed to someone else.
RefusingPort::RefusingPort() { fd_ = bind_loopback(port_); }

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace duel::test
