#include "server_log.h"

#include <cstdio>

namespace duel::server {
namespace {
LogSink& sink() {
  static LogSink s;
  return s;
}
}  // namespace

void log_line(std::string_view text) {
  if (sink()) return sink()(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void set_log_sink(LogSink s) { sink() = std::move(s); }

}  // namespace duel::server
