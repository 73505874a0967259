// duel_server: accounts, matchmaking, duels, friends and history for the duel client.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "credentials.h"
#include "game_server.h"

namespace {

using namespace duel::server;

const char* const kUsage =
    "usage: duel_server [--port N] [--bind ADDRESS] [--db FILE|:memory:] [--rules FILE]\n"
    "                   [--operator-stdin] [--turn-seconds S] [--grace-seconds S]\n"
    "                   [--hash-cost interactive|moderate|min] [--max-line-bytes N]\n"
    "                   [--max-output-mib N]\n"
    "  --turn-seconds and --grace-seconds take fractions (0.2); 60 and 15 by default.\n"
    "  --max-line-bytes: longer lines close the connection (32768 by default).\n"
    "  --max-output-mib: unread replies of all connections together (64 by default).\n"
    "  --port 0 picks a free port; the log line \"Listening on ADDRESS:PORT\" names it.\n"
    "  --operator-stdin reads operator commands from standard input:\n"
    "      notify <rich text>   sends push_notifications to every logged-in player\n";

bool parse_int(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end || end == text || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Seconds with an optional fraction ("60", "0.25"), into milliseconds.
bool parse_seconds(const char* text, double lo, double hi, int64_t* out_ms) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (!end || *end || end == text || !(v >= lo && v <= hi)) return false;
  *out_ms = int64_t(v * 1000.0 + 0.5);
  return true;
}

bool parse_options(int argc, char** argv, ServerOptions* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    long v = 0;
    if (arg == "--operator-stdin") {
      o->operator_input = true;
    } else if (!has_value) {
      return false;
    } else if (arg == "--port") {
      if (!parse_int(argv[++i], 0, 65535, &v)) return false;
      o->port = int(v);
    } else if (arg == "--bind") {
      o->bind = argv[++i];
    } else if (arg == "--db") {
      o->db = argv[++i];
    } else if (arg == "--rules") {
      o->rules_file = argv[++i];
    } else if (arg == "--turn-seconds") {
      if (!parse_seconds(argv[++i], 0.01, 86400, &o->core.turn_ms)) return false;
    } else if (arg == "--grace-seconds") {
      if (!parse_seconds(argv[++i], 0, 86400, &o->core.grace_ms)) return false;
    } else if (arg == "--max-line-bytes") {
      if (!parse_int(argv[++i], 1024, 64 << 20, &v)) return false;
      o->net.max_line = size_t(v);
    } else if (arg == "--max-output-mib") {
      if (!parse_int(argv[++i], 1, 1 << 16, &v)) return false;
      o->net.max_total_pending_output = size_t(v) << 20;
    } else if (arg == "--hash-cost") {
      const auto cost = parse_hash_cost(argv[++i]);
      if (!cost) return false;
      o->core.hash_cost = *cost;
    } else {
      return false;
    }
  }
  return true;
}

// Every connection is a descriptor: take what the hard limit allows.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  if (!parse_options(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  raise_descriptor_limit();
  // Past a file-size limit a write then fails with EFBIG, which the store reports, instead of
  // the signal's default of killing the process.
  ::signal(SIGXFSZ, SIG_IGN);
  auto server = GameServer::open(options);
  if (!server) return 1;
  return server->run() ? 0 : 1;
}
