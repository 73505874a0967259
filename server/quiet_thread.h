#pragma once
// A thread that takes no signals: the loop reads its stop signals through a signalfd, which
// only works when no thread leaves them unblocked (else one may land on a helper thread and
// end the process). A new thread inherits the mask of the one that starts it.
#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace duel::server {

template <typename F>
std::thread start_quiet_thread(F&& body) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread thread(std::forward<F>(body));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

}  // namespace duel::server
