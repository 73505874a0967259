#pragma once
// Where the game server is: `--server HOST[:PORT]` on the command line, else the environment
// variable DUEL_SERVER in the same form, else the loopback address in a debug build, else the
// production host. The port is 16969 unless given.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Picks the server from the arguments (program name first), the value of DUEL_SERVER (null
// when unset) and the debug flag. A malformed value is logged and skipped.
ServerAddress choose_server_address(const std::vector<std::string>& args, const char* env_value,
                                    bool debug);

// The same, from main's arguments and the process environment.
ServerAddress server_address_from_command_line(int argc, char** argv, bool debug);

}  // namespace duel
