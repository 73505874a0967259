/*
 * Runs the server binary as a child process with pipes on its standard input and output. The
 * constructor spawns it and waits for the line that names the port; until that is parsed, port_ is
 * 0 and running() is false. Output is read only in read_output(), which log() calls, so log_text()
 * and wait_for_log() also see what has just arrived. The destructor ends the child and reaps it
 * before closing the pipes.
 */
#include "server_process.h"

#include "loopback_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace duel::test {

ServerProcess::ServerProcess(const std::string& binary, std::vector<std::string> extra_args) {
    int out[2], in[2];
    // Close-on-exec keeps these ends out of the child, and out of other servers a test spawns; the
    // dup2 copies on 0 and 1 stay open.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {binary,     "--port",          "0",         "--db",
                                     ":memory:", "--bind",          "127.0.0.1", "--hash-cost",
                                     "min",      "--operator-stdin"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    out_fd_ = out[0];
    in_fd_ = in[1];
    // pid_ stays -1 after a failed spawn, and the `pid_ > 0` checks matter: kill(-1, ...) would
    // signal every process it may.
    if (rc != 0) return;
    pid_ = pid;
    ::fcntl(out_fd_, F_SETFL, ::fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
    const std::string marker = "Listening on 127.0.0.1:";
    if (!wait_for_log(marker, kEventWaitMs)) return;
    for (const std::string& line : lines_)
        if (line.rfind(marker, 0) == 0) port_ = std::stoi(line.substr(marker.size()));
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10'000);
        // If the loop already reaped the child, waitpid returns -1 here, not 0, so no SIGKILL goes
        // to a process id that may have been reused.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (in_fd_ >= 0) ::close(in_fd_);
}

void ServerProcess::read_output() {
    char chunk[4096];
    for (;;) {
        // The pipe is non-blocking, so an empty one ends the loop with an error instead of hanging
        // the test.
        ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
        if (n > 0) {
            pending_.append(chunk, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    size_t at;
    // An unfinished line waits in pending_: "ab\ncd" yields "ab" and keeps "cd" until its newline
    // arrives.
    while ((at = pending_.find('\n')) != std::string::npos) {
        lines_.push_back(pending_.substr(0, at));
        pending_.erase(0, at + 1);
    }
}

const std::vector<std::string>& ServerProcess::log() {
    read_output();
    return lines_;
}

std::string ServerProcess::log_text() {
    std::string text;
    for (const std::string& line : log()) text += line + "\n";
    return text;
}

bool ServerProcess::wait_for_log(const std::string& text, int timeout_ms) {
    return wait_until(
        [&] {
            for (const std::string& line : log())
                if (line.find(text) != std::string::npos) return true;
            return false;
        },
        timeout_ms, out_fd_);
}

bool ServerProcess::command(const std::string& line) {
    const std::string bytes = line + "\n";
    return in_fd_ >= 0 && ::write(in_fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

void ServerProcess::send_signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

}  // namespace duel::test
