#pragma once
// Where the game server is and how to speak to it: `--server [SCHEME://]HOST[:PORT]` on the
// command line (a row of the services' options), else the environment variable DUEL_SERVER in the
// same form, else the loopback address in a debug build, else the production host. The port is
// 16969 unless given. `tls://` is TLS with the server's certificate checked (against the system's
// trusted certificates, or those of `--ca-file FILE`), `tcp://` plain text; without a scheme, plain
// text to a loopback host and TLS to any other.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duel {

struct ServerAddress {
    ServerAddress() = default;
    ServerAddress(std::string host_name, int port_number, bool use_tls = false,
                  std::string ca_file_path = {})
        : host(std::move(host_name)),
          port(port_number),
          tls(use_tls),
          ca_file(std::move(ca_file_path)) {}

    std::string host;
    int port = 16969;
    bool tls = false;     // plain text when false
    std::string ca_file;  // for TLS: the trusted certificates (PEM); empty: the system's
    bool operator==(const ServerAddress&) const = default;
};

inline constexpr int default_server_port = 16969;
// FIXME: the name of the deployed game server; until there is one, it never resolves.
inline constexpr std::string_view production_server_host = "play.duel.invalid";
inline constexpr std::string_view loopback_server_host = "127.0.0.1";

// "HOST", "HOST:PORT", "[IPv6]" or "[IPv6]:PORT", each with "tls://" or "tcp://" before it
// or none; nullopt for another scheme, an empty host or a port that is not a number from 1 to
// 65535.
std::optional<ServerAddress> parse_server_address(std::string_view text);

// "localhost" and the loopback addresses (127.0.0.0/8, ::1): the traffic stays on the machine.
bool is_loopback_host(std::string_view host);

// The server when the command line names none: the value of DUEL_SERVER (null when unset),
// else the loopback address in a debug build (plain text), else the production host (TLS). A
// malformed value is logged and skipped.
ServerAddress default_server_address(const char* env_value, bool debug);

}  // namespace duel
