#pragma once
// A TCP client stream on POSIX sockets, plain or inside TLS, driven from the frame loop: no
// threads of its own and no blocking calls (host names go to the asynchronous resolver, the
// TLS handshake runs in steps). Writes that the socket cannot take at once wait in an outgoing
// buffer and are flushed on later writes and status checks.
#include "platform/name_lookup.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace duel {

class TlsContext;
class TlsSession;

class TcpStream {
public:
    enum class Status { NOT_CONNECTED, CONNECTING, CONNECTED };

    TcpStream();
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Later connects speak TLS with this context (the peer's certificate checked for the host
    // connected to), or plain text when null.
    void set_tls(std::shared_ptr<const TlsContext> context);
    bool uses_tls() const { return tls_ != nullptr; }
    // A TLS handshake that has not finished this long after the TCP connect fails the attempt.
    void set_handshake_timeout_ms(int ms) { handshake_timeout_ms_ = ms; }

    // Closes any earlier connection and starts one: the host (numeric or a name) is looked up,
    // every resolved address is tried in turn, then TLS shakes hands when set. All of it shows
    // as CONNECTING. False, with a log line, when nothing could even be started (a bad host or
    // port); the status is then NOT_CONNECTED.
    bool connect_to_host(const std::string& host, int port);

    // Advances a pending lookup, connect or handshake, flushes buffered output and notices a
    // closed peer, then reports the status. A failed lookup, connect or handshake and a peer
    // that has closed (once its last bytes have been read) all show as NOT_CONNECTED.
    Status status();
    Status last_status() const { return status_; }

    // Why the latest TLS handshake failed (empty when none did), and whether it was the peer's
    // certificate that could not be verified. Kept until the next connect.
    const std::string& tls_failure() const { return tls_failure_; }
    bool identity_failed() const { return identity_failed_; }

    // Switches the coalescing of small writes off (true) or on. Applies to the current socket
    // and to the ones of later connects.
    void set_no_delay(bool enabled);
    bool no_delay_active() const;  // what the socket itself reports

    // Bytes that can be read now without waiting (with TLS: decrypted ones).
    size_t available_bytes();
    // Reads every byte available now (possibly none), at most `max_bytes`.
    std::string read_available(size_t max_bytes = static_cast<size_t>(-1));

    // Queues the bytes and sends as much as the socket takes now; the rest follows on later
    // calls. Bytes written while connecting go out once connected. False when there is no
    // connection (nothing is queued then) or the connection failed while writing.
    bool write(std::string_view bytes);
    // Bytes queued and not yet sent (with TLS: encrypted, plus plaintext held for the
    // handshake).
    size_t pending_output() const { return outgoing_.size() - out_sent_ + held_plain_.size(); }

    // Closes the socket at once; unsent output is dropped.
    void close();

    int fd() const { return fd_; }

private:
    enum class Phase { NONE, LOOKUP, CONNECT, HANDSHAKE, OPEN };

    bool start_next_address();
    void fail();
    bool flush();
    void begin_tls();
    void advance_handshake();
    void fail_tls(const std::string& why, bool identity);
    bool pump_tls();  // false when the session failed
    void take_tls_output();

    int fd_ = -1;
    Phase phase_ = Phase::NONE;
    Status status_ = Status::NOT_CONNECTED;
    bool no_delay_ = false;
    NameLookup lookup_;
    std::vector<std::vector<unsigned char>> addresses_;  // raw sockaddrs still to try
    size_t next_address_ = 0;
    std::string host_;
    std::string target_;  // "host:port" for log lines
    std::string outgoing_;
    size_t out_sent_ = 0;  // bytes of outgoing_ already sent

    std::shared_ptr<const TlsContext> tls_;
    std::unique_ptr<TlsSession> session_;
    int handshake_timeout_ms_ = 10000;
    std::chrono::steady_clock::time_point handshake_deadline_;
    std::string plain_in_;    // decrypted, not read yet
    std::string held_plain_;  // written before the handshake ended
    bool peer_ended_ = false;
    std::string tls_failure_;
    bool identity_failed_ = false;
};

}  // namespace duel
