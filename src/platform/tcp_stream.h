#pragma once
// A TCP client stream on POSIX sockets, driven from the frame loop: no threads, no blocking
// calls after the name lookup. Writes that the socket cannot take at once wait in an outgoing
// buffer and are flushed on later writes and status checks.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace duel {

class TcpStream {
public:
    enum class Status { NOT_CONNECTED, CONNECTING, CONNECTED };

    TcpStream() = default;
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Closes any earlier connection, resolves the host (numeric or by name) and starts a
    // non-blocking connect. False, with a log line, when nothing could even be started; the
    // status is then NOT_CONNECTED. Every resolved address is tried in turn.
    bool connect_to_host(const std::string& host, int port);

    // Advances a pending connect, flushes buffered output and notices a closed peer, then
    // reports the status. A refused connect and a peer that has closed (once its last bytes
    // have been read) both show as NOT_CONNECTED.
    Status status();
    Status last_status() const { return status_; }

    // Switches the coalescing of small writes off (true) or on. Applies to the current socket
    // and to the ones of later connects.
    void set_no_delay(bool enabled);
    bool no_delay_active() const;  // what the socket itself reports

    // Bytes that can be read now without waiting.
    size_t available_bytes() const;
    // Reads every byte available now (possibly none), at most `max_bytes`.
    std::string read_available(size_t max_bytes = static_cast<size_t>(-1));

    // Queues the bytes and sends as much as the socket takes now; the rest follows on later
    // calls. Bytes written while connecting go out once connected. False when there is no
    // connection (nothing is queued then) or the connection failed while writing.
    bool write(std::string_view bytes);
    size_t pending_output() const { return outgoing_.size() - out_sent_; }

    // Closes the socket at once; unsent output is dropped.
    void close();

    int fd() const { return fd_; }

private:
    bool start_next_address();
    void fail();
    bool flush();

    int fd_ = -1;
    Status status_ = Status::NOT_CONNECTED;
    bool no_delay_ = false;
    std::vector<std::vector<unsigned char>> addresses_;  // raw sockaddrs still to try
    size_t next_address_ = 0;
    std::string target_;  // "host:port" for log lines
    std::string outgoing_;
    size_t out_sent_ = 0;  // bytes of outgoing_ already sent
};

}  // namespace duel
