#include "platform/tcp_stream.h"

#include "platform/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace duel {

TcpStream::~TcpStream() { close(); }

bool TcpStream::connect_to_host(const std::string& host, int port) {
    close();
    addresses_.clear();
    next_address_ = 0;
    target_ = host + ":" + std::to_string(port);
    if (host.empty() || port <= 0 || port > 65535) {
        log_line("TCP: cannot connect to \"" + target_ + "\": bad host or port.");
        return false;
    }

    // FIXME: getaddrinfo blocks while a name is looked up; numeric hosts return at once.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        log_line("TCP: cannot resolve " + target_ + ": " + gai_strerror(rc));
        return false;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        const auto* raw = reinterpret_cast<const unsigned char*>(a->ai_addr);
        addresses_.emplace_back(raw, raw + a->ai_addrlen);
    }
    freeaddrinfo(found);
    return start_next_address();
}

// Opens a socket for the next resolved address and starts connecting it. Addresses whose
// connect fails at once are skipped.
bool TcpStream::start_next_address() {
    while (next_address_ < addresses_.size()) {
        const auto& addr = addresses_[next_address_++];
        const auto* sa = reinterpret_cast<const sockaddr*>(addr.data());
        int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (no_delay_) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        int rc = ::connect(fd, sa, static_cast<socklen_t>(addr.size()));
        if (rc == 0 || errno == EINPROGRESS) {
            fd_ = fd;
            status_ = rc == 0 ? Status::CONNECTED : Status::CONNECTING;
            if (status_ == Status::CONNECTED) flush();
            return true;
        }
        ::close(fd);
    }
    status_ = Status::NOT_CONNECTED;
    return false;
}

void TcpStream::fail() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    status_ = Status::NOT_CONNECTED;
    outgoing_.clear();
    out_sent_ = 0;
}

void TcpStream::close() {
    fail();
    addresses_.clear();
    next_address_ = 0;
}

TcpStream::Status TcpStream::status() {
    if (fd_ < 0) return status_ = Status::NOT_CONNECTED;

    if (status_ == Status::CONNECTING) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 0) <= 0) return status_;  // still under way
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            // This address refused or failed: try the next one, if any.
            ::close(fd_);
            fd_ = -1;
            if (!start_next_address()) fail();
            return status_;
        }
        status_ = Status::CONNECTED;
    }

    if (!flush()) return status_;

    // A readable socket with nothing to read means the peer has closed (or reset).
    char probe;
    ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) fail();
    return status_;
}

void TcpStream::set_no_delay(bool enabled) {
    no_delay_ = enabled;
    if (fd_ < 0) return;
    int value = enabled ? 1 : 0;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

bool TcpStream::no_delay_active() const {
    if (fd_ < 0) return false;
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, &len) != 0) return false;
    return value != 0;
}

size_t TcpStream::available_bytes() const {
    if (fd_ < 0 || status_ != Status::CONNECTED) return 0;
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

std::string TcpStream::read_available(size_t max_bytes) {
    std::string out;
    if (fd_ < 0 || status_ != Status::CONNECTED) return out;
    char chunk[65536];
    while (out.size() < max_bytes) {
        size_t want = std::min(sizeof chunk, max_bytes - out.size());
        ssize_t n = ::recv(fd_, chunk, want, MSG_DONTWAIT);
        if (n > 0) {
            out.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // 0 (peer closed) and errors are seen by the next status check; return what was read.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail();
        break;
    }
    return out;
}

bool TcpStream::write(std::string_view bytes) {
    if (fd_ < 0 || status_ == Status::NOT_CONNECTED) return false;
    outgoing_.append(bytes);
    if (status_ == Status::CONNECTING) return true;
    return flush();
}

// Sends what the socket takes now. False when the connection failed.
bool TcpStream::flush() {
    while (out_sent_ < outgoing_.size()) {
        ssize_t n = ::send(fd_, outgoing_.data() + out_sent_, outgoing_.size() - out_sent_,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out_sent_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        fail();
        return false;
    }
    if (out_sent_ == outgoing_.size()) {
        outgoing_.clear();
        out_sent_ = 0;
    } else if (out_sent_ > (1u << 20) && out_sent_ * 2 > outgoing_.size()) {
        // Drop the sent front now and then, so a long backlog is not copied on every call.
        outgoing_.erase(0, out_sent_);
        out_sent_ = 0;
    }
    return true;
}

}  // namespace duel
