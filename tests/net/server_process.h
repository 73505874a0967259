#pragma once
// The real game server as a child process on 127.0.0.1 with a free port, an in-memory store
// (or the file of a "--db" among the extra arguments) and the cheapest password hashing. Its
// standard output is read for the port; operator commands go to its standard input. Stopped
// when the object goes (SIGTERM, and SIGKILL if it has not ended 2 s later).
#include <string>
#include <vector>

#include "loopback_peer.h"

namespace duel::test {

class ServerProcess {
public:
    // `extra_args` go after the usual ones (such as "--turn-seconds", "0.5").
    explicit ServerProcess(const std::string& binary, std::vector<std::string> extra_args = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // Every line the server has logged so far (reads what is pending first).
    const std::vector<std::string>& log();
    // The same lines as one text, for a failure message.
    std::string log_text();
    // Waits until a logged line contains the text; false on timeout.
    bool wait_for_log(const std::string& text, int timeout_ms = kEventWaitMs);
    // One operator command line, such as "notify hello".
    bool command(const std::string& line);
    // Sends the server a signal (SIGHUP: read the TLS certificate again).
    void send_signal(int signal);

private:
    void read_output();

    int pid_ = -1;
    int out_fd_ = -1;
    int in_fd_ = -1;
    int port_ = 0;
    std::string pending_;
    std::vector<std::string> lines_;
};

}  // namespace duel::test
