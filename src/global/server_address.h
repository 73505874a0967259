#pragma once
// Where the game server is: `--server HOST[:PORT]` on the command line (a row of the
// services' options), else the environment variable DUEL_SERVER in the same form, else the
// loopback address in a debug build, else the production host. The port is 16969 unless given.
#include <optional>
#include <string>
#include <string_view>

namespace duel {

struct ServerAddress {
    std::string host;
    int port = 16969;
    bool operator==(const ServerAddress&) const = default;
};

inline constexpr int default_server_port = 16969;
// FIXME: the name of the deployed game server; until there is one, it never resolves.
inline constexpr std::string_view production_server_host = "play.duel.invalid";
inline constexpr std::string_view loopback_server_host = "127.0.0.1";

// "HOST", "HOST:PORT", "[IPv6]" or "[IPv6]:PORT"; nullopt for an empty host or a port that
// is not a number from 1 to 65535.
std::optional<ServerAddress> parse_server_address(std::string_view text);

// The server when the command line names none: the value of DUEL_SERVER (null when unset),
// else the loopback address in a debug build, else the production host. A malformed value
// is logged and skipped.
ServerAddress default_server_address(const char* env_value, bool debug);

}  // namespace duel
