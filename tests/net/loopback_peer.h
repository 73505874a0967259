#pragma once
// A listening socket on 127.0.0.1 with a port chosen by the system, and the accepted
// connections, for tests that need a real peer. Waits are bounded polls on the sockets.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace duel::test {

// The real-time bound of a wait for an event that must come. Waits end as soon as the event
// is there; the bound only stops a test whose event never comes, so it is generous for a
// loaded machine and the sanitizer build.
constexpr int kEventWaitMs = 30000;

// Polls `done` until it holds or `timeout_ms` of real time pass; between polls it waits up to
// a millisecond for `fd` (when given) to become readable or writable.
bool wait_until(const std::function<bool()>& done, int timeout_ms = kEventWaitMs, int fd = -1);

class PeerConnection {
public:
    explicit PeerConnection(int fd);
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // Sends every byte (waiting for room as needed); false when the connection failed.
    bool send_all(std::string_view bytes);
    // Appends what is readable now to the received bytes; false once the other side closed.
    bool pump();
    // The received bytes not yet taken.
    std::string& received() { return received_; }
    // Waits until `count` bytes have arrived or the timeout passes; returns the bytes so far.
    std::string receive_exactly(size_t count, int timeout_ms = kEventWaitMs);
    // Waits for one line and takes it without its line feed; false on timeout.
    bool receive_line(std::string& line, int timeout_ms = kEventWaitMs);
    // Waits until the other side has closed; true when it did.
    bool wait_closed(int timeout_ms = kEventWaitMs);
    void set_receive_buffer(int bytes);
    void close();
    int fd() const { return fd_; }

    // Runs between the polls of every wait: a game server in the test's process steps here.
    std::function<void()> meanwhile;

private:
    bool pump_meanwhile();
    int fd_;
    bool closed_ = false;
    std::string received_;
};

class LoopbackListener {
public:
    LoopbackListener();  // binds 127.0.0.1:0 and listens
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    // Waits for the next connection; null on timeout.
    std::unique_ptr<PeerConnection> accept(int timeout_ms = kEventWaitMs);
    void close();

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound (so no one else takes it) but not
// listening. Held for the life of the object.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace duel::test
