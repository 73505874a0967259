#pragma once
// The real game server as a child process on loopback: a port chosen by the system, its own
// database file, the cheapest password hashing. Its log is read back through a pipe.
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace duel::test {

class ServerProcess {
public:
    // Starts the server and waits (up to 30 s, for a loaded machine) for its "Listening on" line.
    ServerProcess(const std::filesystem::path& executable, const std::filesystem::path& db);
    ~ServerProcess();  // ends this child (by its pid) and waits for it
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // Everything the server has logged so far.
    const std::string& log();

private:
    void drain();
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int port_ = 0;
    std::string log_;
};

}  // namespace duel::test
