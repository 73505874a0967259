#include "global/server_address.h"

#include "platform/log.h"

#include <charconv>
#include <cstdlib>

namespace duel {

std::optional<ServerAddress> parse_server_address(std::string_view text) {
    ServerAddress out;
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::nullopt;
            port = rest.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // More than one colon without brackets is a bare IPv6 address.
        if (text.find(':') == colon) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
    }
    if (host.empty()) return std::nullopt;
    out.host = std::string(host);
    if (!port.empty()) {
        int value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return std::nullopt;
        out.port = value;
    }
    return out;
}

ServerAddress choose_server_address(const std::vector<std::string>& args, const char* env_value,
                                    bool debug) {
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view value;
        if (args[i] == "--server" && i + 1 < args.size())
            value = args[i + 1];
        else if (args[i].starts_with("--server="))
            value = std::string_view(args[i]).substr(9);
        else
            continue;
        if (auto parsed = parse_server_address(value)) return *parsed;
        log_line("Ignoring --server \"" + std::string(value) + "\": expected HOST[:PORT].");
        break;
    }
    if (env_value && *env_value) {
        if (auto parsed = parse_server_address(env_value)) return *parsed;
        log_line("Ignoring DUEL_SERVER \"" + std::string(env_value) + "\": expected HOST[:PORT].");
    }
    return ServerAddress{std::string(debug ? loopback_server_host : production_server_host),
                         default_server_port};
}

ServerAddress server_address_from_command_line(int argc, char** argv, bool debug) {
    std::vector<std::string> args(argv, argv + argc);
    return choose_server_address(args, std::getenv("DUEL_SERVER"), debug);
}

}  // namespace duel
