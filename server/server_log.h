#pragma once
// The server's log: plain lines on standard output, flushed at once so a supervisor (or a
// test reading the pipe) sees each line as it happens; any thread may log. Never given a
// password or request text.
#include <functional>
#include <string_view>

namespace duel::server {

void log_line(std::string_view text);

// Tests that drive the core in-process read the lines here instead; null restores stdout.
using LogSink = std::function<void(std::string_view)>;
void set_log_sink(LogSink sink);

}  // namespace duel::server
