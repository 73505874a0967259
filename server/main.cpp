// duel_server: accounts, matchmaking, duels, friends and history for the duel client.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "credentials.h"
#include "game_server.h"

namespace {

using namespace duel::server;

// Goes to standard error whenever parse_options() fails. The defaults quoted here are plain text,
// not read from the option structs, so a changed default or a new option has to be edited here
// too.
const char* const kUsage =
    "usage: duel_server [--port N] [--reuse-port] [--bind ADDRESS]\n"
    "                   [--db FILE|:memory:|postgresql://...]\n"
    "                   [--rules FILE] [--tls-cert FILE --tls-key FILE]\n"
    "                   [--operator-stdin] [--turn-seconds S] [--grace-seconds S]\n"
    "                   [--hash-cost interactive|moderate|min] [--max-line-bytes N]\n"
    "                   [--max-input-kib-per-second N] [--max-input-mib N] [--max-output-mib N]\n"
    "                   [--max-connections N] [--max-connections-per-address N]\n"
    "                   [--login-seconds S] [--max-login-failures N]\n"
    "                   [--login-failure-seconds S] [--max-login-checks-per-minute N]\n"
    "                   [--max-accounts-per-source N] [--max-accounts-in-all N]\n"
    "                   [--account-window-seconds S] [--max-single-player-games-per-day N]\n"
    "                   [--presence-seconds S]\n"
    "  --turn-seconds and --grace-seconds take fractions (0.2); 60 and 15 by default.\n"
    "  --max-line-bytes: longer lines close the connection (32768 by default).\n"
    "  --max-input-kib-per-second: read from one connection (64 by default).\n"
    "  --max-input-mib: input held for all connections together (64 by default).\n"
    "  --max-output-mib: unsent replies of all connections together (64 by default).\n"
    "  --max-connections, --max-connections-per-address: past either, new connections are\n"
    "      closed at once (10000 and 1000 by default).\n"
    "  --login-seconds: before its login a connection sends a line this often and logs in\n"
    "      within this time (30 by default).\n"
    "  --max-login-failures: failed logins of an account from one source within\n"
    "      --login-failure-seconds after which that source is refused unchecked (5 in 300).\n"
    "  --max-login-checks-per-minute: checks of one account a minute, for familiar sources\n"
    "      and for the others apart (30 by default).\n"
    "  --max-accounts-per-source: new accounts from one /24 or /64 network within\n"
    "      --account-window-seconds (100 in 3600 by default); --max-accounts-in-all: from\n"
    "      everywhere (5000 by default).\n"
    "  --max-single-player-games-per-day: stored for one account (200 by default).\n"
    "  --db: an SQLite file (duel_server.sqlite by default), or a PostgreSQL connection URI\n"
    "      that several servers can share; its password only in PGPASSWORD or a pgpass file.\n"
    "  --tls-cert FILE --tls-key FILE: speak TLS 1.2 or later only, with this certificate\n"
    "      chain (PEM, the server's own certificate first) and its key; SIGHUP reads both\n"
    "      again. Without them the port speaks plain text (for loopback).\n"
    "  --reuse-port: several servers (each started with it) listen on one port, and the\n"
    "      kernel spreads new connections among them; give them one PostgreSQL database.\n"
    "  --presence-seconds: with a shared database, a player of a server that died shows\n"
    "      offline after at most this long (30 by default).\n"
    "  --port 0 picks a free port; the log line \"Listening on ADDRESS:PORT\" names it.\n"
    "  --operator-stdin reads operator commands from standard input:\n"
    "      notify <rich text>   sends push_notifications to every logged-in player\n";

// The whole text must be one decimal number within [lo, hi]: "80x" fails at the x, and "" fails
// because nothing was read. A number too large for long is clamped by strtol to its maximum, which
// lies above the upper bounds used below. `*out` is left alone on failure.
bool parse_int(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || end == text || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Seconds with an optional fraction ("60", "0.25"), into milliseconds.
bool parse_seconds(const char* text, double lo, double hi, int64_t* out_ms) {
    // Adding 0.5 before the cut to an integer rounds to the nearest millisecond: "0.0126" gives
    // 12.6 + 0.5 = 13.1, stored as 13.
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The range test is written as a negation so that "nan", which strtod accepts, is refused:
    // comparisons with it are false.
    if (!end || *end || end == text || !(v >= lo && v <= hi)) return false;
    *out_ms = int64_t(v * 1000.0 + 0.5);
    return true;
}

// Fields whose option is absent keep the defaults of `ServerOptions`, and a repeated option
// overwrites the earlier one. On false, `*o` may be partly filled and must not be used.
bool parse_options(int argc, char** argv, ServerOptions* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option with a value reads it through `++i`, which also makes the loop step over it.
        // In "--port 0 --reuse-port" the value at index 2 is consumed there and the loop goes on
        // at 3.
        const bool has_value = i + 1 < argc;
        long v = 0;
        if (arg == "--operator-stdin") {
            o->operator_input = true;
        } else if (arg == "--reuse-port") {
            o->reuse_port = true;
        } else if (!has_value) {
            // The options without a value are matched above, so they may come last. From here on a
            // next argument exists, which keeps every `argv[++i]` below in range.
            return false;
        } else if (arg == "--port") {
            if (!parse_int(argv[++i], 0, 65535, &v)) return false;
            o->port = int(v);
        } else if (arg == "--bind") {
            o->bind = argv[++i];
        } else if (arg == "--db") {
            o->db = argv[++i];
        } else if (arg == "--tls-cert") {
            o->tls_cert = argv[++i];
        } else if (arg == "--tls-key") {
            o->tls_key = argv[++i];
        } else if (arg == "--rules") {
            o->rules_file = argv[++i];
        } else if (arg == "--turn-seconds") {
            // The smallest turn is 10 ms, so a tiny value cannot round down to a turn of no
            // length; the grace time below may be zero.
            if (!parse_seconds(argv[++i], 0.01, 86400, &o->core.turn_ms)) return false;
        } else if (arg == "--grace-seconds") {
            if (!parse_seconds(argv[++i], 0, 86400, &o->core.grace_ms)) return false;
        } else if (arg == "--max-line-bytes") {
            if (!parse_int(argv[++i], 1024, 64 << 20, &v)) return false;
            o->net.max_line = size_t(v);
        } else if (arg == "--max-output-mib") {
            if (!parse_int(argv[++i], 1, 1 << 16, &v)) return false;
            // Widened to size_t before the shift, as the largest value, 65536 MiB, is 2^36 bytes
            // and would not fit an int. This bounds all connections together; the bound for a
            // single connection has no option here.
            o->net.max_total_pending_output = size_t(v) << 20;
        } else if (arg == "--max-input-kib-per-second") {
            // Zero has to stay out: the loop divides by this rate to work out when a paused
            // connection may be read again. A low rate still lets a longest line through, because
            // the loop's burst allowance is at least `max_line` + 1 bytes.
            if (!parse_int(argv[++i], 1, 1 << 20, &v)) return false;
            o->net.max_input_bytes_per_second = size_t(v) << 10;
        } else if (arg == "--max-input-mib") {
            if (!parse_int(argv[++i], 1, 1 << 16, &v)) return false;
            o->net.max_total_input = size_t(v) << 20;
        } else if (arg == "--max-connections") {
            // The loop sizes its event array by the open connections and passes that size to
            // epoll_wait as an int, which 2^24 plus a few fits well.
            if (!parse_int(argv[++i], 1, 1 << 24, &v)) return false;
            o->net.max_connections = size_t(v);
        } else if (arg == "--max-connections-per-address") {
            if (!parse_int(argv[++i], 1, 1 << 24, &v)) return false;
            o->net.max_connections_per_address = size_t(v);
        } else if (arg == "--login-seconds") {
            // Also caps the TLS handshake, whose limit in the loop is the smaller of its own and
            // this one.
            if (!parse_seconds(argv[++i], 0.1, 86400, &o->net.login_ms)) return false;
        } else if (arg == "--max-login-checks-per-minute") {
            if (!parse_int(argv[++i], 1, 1 << 30, &v)) return false;
            // The upper bound of 2^30 stays below the largest 32-bit int, so the narrowing keeps
            // the value here and in the other counts.
            o->core.max_login_checks_per_minute = int(v);
        } else if (arg == "--max-accounts-in-all") {
            if (!parse_int(argv[++i], 1, 1 << 30, &v)) return false;
            o->core.max_accounts_in_all = int(v);
        } else if (arg == "--max-single-player-games-per-day") {
            if (!parse_int(argv[++i], 1, 1 << 30, &v)) return false;
            o->core.max_single_player_games_per_day = int(v);
        } else if (arg == "--max-login-failures") {
            if (!parse_int(argv[++i], 1, 1 << 30, &v)) return false;
            o->core.max_login_failures = int(v);
        } else if (arg == "--login-failure-seconds") {
            // Thirty days at most, which is 2,592,000,000 ms: more than a 32-bit int holds, hence
            // the int64_t fields.
            if (!parse_seconds(argv[++i], 0, 86400 * 30, &o->core.login_failure_window_ms))
                return false;
        } else if (arg == "--max-accounts-per-source") {
            if (!parse_int(argv[++i], 1, 1 << 30, &v)) return false;
            o->core.max_accounts_per_source = int(v);
        } else if (arg == "--account-window-seconds") {
            if (!parse_seconds(argv[++i], 0, 86400 * 30, &o->core.account_window_ms)) return false;
        } else if (arg == "--presence-seconds") {
            if (!parse_seconds(argv[++i], 0.1, 86400, &o->core.presence_ms)) return false;
        } else if (arg == "--hash-cost") {
            const auto cost = parse_hash_cost(argv[++i]);
            // A name that parse_hash_cost() does not know is a usage error rather than a silent
            // fall back to the default cost.
            if (!cost) return false;
            o->core.hash_cost = *cost;
        } else {
            return false;
        }
    }
    // A certificate without its key, or a key alone, is a mistake to say at once.
    return o->tls_cert.empty() == o->tls_key.empty();
}

// Every connection is a descriptor: take what the hard limit allows.
void raise_descriptor_limit() {
    // Best effort: if either call fails the server starts with the limit it was given, and the
    // accept loop refuses connections once descriptors run out.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

// Exits with 2 for a bad command line, 1 when the server could not start or its loop failed, and 0
// after a stop signal.
int main(int argc, char** argv) {
    ServerOptions options;
    if (!parse_options(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Checked before anything is opened. The default database is an SQLite file, so --reuse-port
    // without --db is refused as well.
    if (options.reuse_port && !Store::is_postgresql(options.db)) {
        std::fputs(
            "duel_server: --reuse-port needs a database that the servers share: "
            "--db postgresql://...\n",
            stderr);
        return 2;
    }
    raise_descriptor_limit();
    // Past a file-size limit a write then fails with EFBIG, which the store reports, instead of
    // the signal's default of killing the process.
    ::signal(SIGXFSZ, SIG_IGN);
    auto server = GameServer::open(options);
    if (!server) return 1;
    // The server is destroyed on the way out, after run() has given its result. That joins the
    // hash workers, so the exit waits for a hash still being computed, while queued ones are
    // dropped.
    return server->run() ? 0 : 1;
}
