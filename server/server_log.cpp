#include "server_log.h"

#include <cstdio>
#include <mutex>

namespace duel::server {
namespace {
// The helper threads (checkpoints) log too: one line at a time, whole.
std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void log_line(std::string_view text) {
    std::lock_guard lock(log_mutex());
    if (sink()) return sink()(text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void set_log_sink(LogSink s) {
    std::lock_guard lock(log_mutex());
    sink() = std::move(s);
}

}  // namespace duel::server
