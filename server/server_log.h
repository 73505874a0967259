#pragma once
// The server's log: plain lines on standard output, flushed at once so a supervisor (or a
// test reading the pipe) sees each line as it happens. Never given a password or request text.
#include <string_view>

namespace duel::server {

void log_line(std::string_view text);

}  // namespace duel::server
