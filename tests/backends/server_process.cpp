/*
 * Forks the server with its output sent into a pipe, learns the port it was given from its log,
 * and ends the child on destruction. The constructor's wait and log() both read through drain(),
 * which moves whatever the pipe holds into log_. port_ stays 0 until the listening line has been
 * read, so a failed start shows as running() being false.
 */
#include "server_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace duel::test {

ServerProcess::ServerProcess(const std::filesystem::path& executable,
                             const std::filesystem::path& db) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(executable.c_str(), executable.c_str(), "--port", "0", "--bind", "127.0.0.1",
                "--db", db.c_str(), "--hash-cost", "min", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Stored before the fork is checked, so the destructor closes the read end even when there is
    // no child.
    out_fd_ = fds[0];
    if (pid_ < 0) return;
    ::fcntl(out_fd_, F_SETFL, ::fcntl(out_fd_, F_GETFL) | O_NONBLOCK);

    const std::string marker = "Listening on 127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out_fd_, POLLIN, 0};
        ::poll(&p, 1, 50);
        drain();
        size_t at = log_.find(marker);
        // Waits for the line's end too: a read that stops inside "40123" would otherwise give port
        // 401.
        if (at != std::string::npos && log_.find('\n', at) != std::string::npos) {
            port_ = std::atoi(log_.c_str() + at + marker.size());
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so the destructor must not signal this pid.
            pid_ = -1;
            return;
        }
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // If the loop above already reaped the child, this returns -1, not 0, and SIGKILL is
        // skipped.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (out_fd_ >= 0) ::close(out_fd_);
}

void ServerProcess::drain() {
    if (out_fd_ < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
        // Covers end of file (0) as well as a non-blocking pipe that is empty for now (-1).
        if (n <= 0) return;
        log_.append(buffer, size_t(n));
    }
}

const std::string& ServerProcess::log() {
    drain();
    return log_;
}

}  // namespace duel::test
