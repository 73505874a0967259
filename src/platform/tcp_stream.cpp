/*
 * Runs one TCP client connection as a state machine that advances when its owner calls in. Each
 * status() call moves the phase on, from name lookup through connect and the optional TLS
 * handshake to open; an open stream is flushed and checked for a closed peer. Output queues in
 * outgoing_ until the socket takes it. With TLS, received bytes are fed to the session and come
 * out decrypted in plain_in_. Errors that end an attempt under way go through fail(), which drops
 * socket, session and buffers together.
 */
#include "platform/tcp_stream.h"

#include "platform/log.h"
#include "platform/tls_session.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace duel {

namespace {

// Decrypted bytes held before the reader takes them; the socket is not read past this.
constexpr size_t kMaxHeldPlaintext = size_t{1} << 20;

// EINTR counts as well, so a receive interrupted by a signal is not mistaken for a closed peer.
bool would_block(ssize_t n) {
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

}  // namespace

TcpStream::TcpStream() = default;
TcpStream::~TcpStream() { close(); }

void TcpStream::set_tls(std::shared_ptr<const TlsContext> context) { tls_ = std::move(context); }

bool TcpStream::connect_to_host(const std::string& host, int port) {
    close();
    // close() does not touch the TLS failure fields, so a failure stays readable after the socket
    // is gone and has to be cleared here for the new attempt.
    tls_failure_.clear();
    identity_failed_ = false;
    host_ = host;
    target_ = host + ":" + std::to_string(port);
    if (host.empty() || port <= 0 || port > 65535) {
        log_line("TCP: cannot connect to \"" + target_ + "\": bad host or port.");
        return false;
    }
    lookup_.start(host, port);
    if (lookup_.poll() == NameLookup::State::FAILED) {
        log_line("TCP: cannot resolve " + target_ + ": " + lookup_.error);
        return false;
    }
    phase_ = Phase::LOOKUP;
    status_ = Status::CONNECTING;
    status();  // a numeric host starts connecting at once
    return true;
}

// Opens a socket for the next resolved address and starts connecting it. Addresses whose
// connect fails at once are skipped.
bool TcpStream::start_next_address() {
    while (next_address_ < addresses_.size()) {
        // The index moves on before the attempt, so an entry that fails here or later in the
        // connect is not tried twice. Queued output is left alone, and bytes written while
        // connecting survive a switch to the next address.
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
            phase_ = Phase::CONNECT;
            status_ = Status::CONNECTING;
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
    phase_ = Phase::NONE;
    status_ = Status::NOT_CONNECTED;
    outgoing_.clear();
    out_sent_ = 0;
    session_.reset();
    plain_in_.clear();
    held_plain_.clear();
    peer_ended_ = false;
}

void TcpStream::close() {
    lookup_.cancel();
    fail();
    addresses_.clear();
    next_address_ = 0;
}

void TcpStream::begin_tls() {
    session_ = std::make_unique<TlsSession>(tls_, host_);
    phase_ = Phase::HANDSHAKE;
    // The limit counts from the end of the TCP connect, so time spent on the lookup or on earlier
    // addresses is not charged to it. advance_handshake() does the check, so a timeout shows at
    // the first status() call past the deadline.
    handshake_deadline_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(handshake_timeout_ms_);
    advance_handshake();
}

void TcpStream::fail_tls(const std::string& why, bool identity) {
    tls_failure_ = why;
    identity_failed_ = identity;
    if (identity)
        log_line("TLS: could not verify the identity of " + target_ + ": " + why);
    else
        log_line("TLS: handshake with " + target_ + " failed: " + why);
    fail();
}

// Takes one step: feeds the session what the socket holds, lets it advance, then queues the
// records it produced. When the handshake completes, status() goes on in the same call to flush
// them and to decrypt application data that arrived behind the last handshake bytes.
void TcpStream::advance_handshake() {
    pump_tls();
    TlsSession::Step step = session_->handshake();
    take_tls_output();
    if (step == TlsSession::Step::FAILED) {
        // An alert the session wrote goes out before the socket closes, when it fits.
        flush();
        fail_tls(session_->failure(), session_->identity_failed());
        return;
    }
    if (step == TlsSession::Step::MORE) {
        if (peer_ended_)
            fail_tls("the connection ended during the handshake", false);
        else if (std::chrono::steady_clock::now() >= handshake_deadline_)
            fail_tls("no answer within " + std::to_string(handshake_timeout_ms_) + " ms", false);
        else
            flush();
        return;
    }
    phase_ = Phase::OPEN;
    status_ = Status::CONNECTED;
    if (!held_plain_.empty()) {
        // Text written while connecting is encrypted only now, with the handshake done. A
        // moved-from string has unspecified contents, so it is cleared explicitly to keep
        // pending_output() right.
        std::string held = std::move(held_plain_);
        held_plain_.clear();
        session_->write(held);
        take_tls_output();
    }
}

// Moves what the socket holds into the session and, once established, decrypts it, holding
// at most kMaxHeldPlaintext decrypted bytes.
bool TcpStream::pump_tls() {
    char chunk[16384];
    while (true) {
        // Decrypting comes before the receive on each pass, so bytes fed earlier, even during the
        // handshake, are decrypted when the socket has nothing new. The room shrinks as plain_in_
        // fills: with 1000000 bytes held, 48576 remain of the 1048576. At the limit the loop stops
        // receiving, which leaves further data in the kernel and lets TCP slow the sender.
        if (session_->established()) {
            const size_t room = kMaxHeldPlaintext - std::min(kMaxHeldPlaintext, plain_in_.size());
            const TlsSession::Read r = session_->read(plain_in_, room);
            if (r == TlsSession::Read::FAILED) break;
            if (r == TlsSession::Read::CLOSED) peer_ended_ = true;
        }
        if (peer_ended_ || plain_in_.size() >= kMaxHeldPlaintext) break;
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            session_->feed(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (would_block(n)) break;
        peer_ended_ = true;  // closed or reset; what was fed is still read above
        session_->feed_end();
    }
    take_tls_output();
    return !session_->failed();
}

void TcpStream::take_tls_output() {
    if (session_) session_->take_output(outgoing_);
}

TcpStream::Status TcpStream::status() {
    if (phase_ == Phase::LOOKUP) {
        switch (lookup_.poll()) {
            case NameLookup::State::PENDING: return status_;
            case NameLookup::State::DONE:
                addresses_ = std::move(lookup_.addresses);
                next_address_ = 0;
                if (!start_next_address()) {
                    fail();
                    return status_;
                }
                break;
            default:
                log_line("TCP: cannot resolve " + target_ + ": " + lookup_.error);
                fail();
                return status_;
        }
    }
    if (fd_ < 0) return status_ = Status::NOT_CONNECTED;

    if (phase_ == Phase::CONNECT) {
        pollfd p{fd_, POLLOUT, 0};
        // Writability only says that the connect has ended, well or badly; SO_ERROR tells which.
        if (::poll(&p, 1, 0) <= 0) return status_;  // still under way
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            // This address refused or failed: try the next one, if any.
            ::close(fd_);
            // Forget the closed descriptor first: when no address is left, fail() would otherwise
            // close the same number again.
            fd_ = -1;
            if (!start_next_address()) fail();
            return status_;
        }
        if (tls_) {
            begin_tls();
        } else {
            phase_ = Phase::OPEN;
            status_ = Status::CONNECTED;
        }
    } else if (phase_ == Phase::HANDSHAKE) {
        advance_handshake();
    }
    if (phase_ != Phase::OPEN) return status_;

    if (!flush()) return status_;

    if (session_) {
        // The end shows once the last decrypted bytes have been read.
        if (!pump_tls()) {
            log_line("TLS: the session with " + target_ + " failed: " + session_->failure());
            fail();
        } else if (peer_ended_ && plain_in_.empty() && session_->pending() == 0) {
            fail();
        } else {
            flush();
        }
        return status_;
    }
    // A readable socket with nothing to read means the peer has closed (or reset).
    char probe;
    // Peeking leaves the byte in place. If the peer sends 5 bytes and closes, this yields 1 until
    // all five have been read and only then 0, so the last data is not lost.
    ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && !would_block(n))) fail();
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

size_t TcpStream::available_bytes() {
    if (fd_ < 0 || status_ != Status::CONNECTED) return 0;
    if (session_) {
        pump_tls();
        return plain_in_.size();
    }
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

std::string TcpStream::read_available(size_t max_bytes) {
    std::string out;
    if (fd_ < 0 || status_ != Status::CONNECTED) return out;
    if (session_) {
        while (out.size() < max_bytes) {
            // The session is pumped only when the held text runs out, and each refill can bring up
            // to the holding limit, so one call may return more than 1 MiB in total.
            if (plain_in_.empty() && (!pump_tls() || plain_in_.empty())) break;
            const size_t take = std::min(plain_in_.size(), max_bytes - out.size());
            out.append(plain_in_, 0, take);
            plain_in_.erase(0, take);
        }
        return out;
    }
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
    // During the lookup there is no socket yet, but the write is still accepted and queued.
    if (fd_ < 0 && phase_ != Phase::LOOKUP) return false;
    if (status_ == Status::NOT_CONNECTED) return false;
    if (phase_ != Phase::OPEN) {
        // Sent once connected (and, with TLS, only once the peer's identity is checked).
        (tls_ ? held_plain_ : outgoing_).append(bytes);
        return true;
    }
    if (session_) {
        if (!session_->write(bytes)) {
            log_line("TLS: the session with " + target_ + " failed: " + session_->failure());
            fail();
            return false;
        }
        take_tls_output();
    } else {
        outgoing_.append(bytes);
    }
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
        // A full socket buffer is not a failure: the rest stays queued and the result is still
        // true.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        fail();
        return false;
    }
    // out_sent_ only marks progress, so a partial send moves no bytes. The erase below waits until
    // over 1 MiB and more than half is sent: with 1600000 of 3000000 gone, 1400000 bytes are
    // shifted, fewer than were sent, which keeps the copying in proportion.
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
