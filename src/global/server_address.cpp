#include "global/server_address.h"

#include "platform/log.h"

#include <charconv>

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

ServerAddress default_server_address(const char* env_value, bool debug) {
    if (env_value && *env_value) {
        if (auto parsed = parse_server_address(env_value)) return *parsed;
        log_line("Ignoring DUEL_SERVER \"" + std::string(env_value) + "\": expected HOST[:PORT].");
    }
    return ServerAddress{std::string(debug ? loopback_server_host : production_server_host),
                         default_server_port};
}

}  // namespace duel
