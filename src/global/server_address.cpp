/*
 * Turns the text form of a server address into host, port and TLS choice, and picks an address
 * when the command line names none. The parser takes the scheme off the front, splits host from
 * port, and consults the loopback test only when no scheme decided on TLS. The environment value
 * goes through the same parser before the built-in hosts are considered. Nothing is looked up on
 * the network, and no state is kept between calls.
 */
#include "global/server_address.h"

#include "platform/log.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace duel {

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "localhost.") return true;
    const std::string h(host);
    unsigned char raw[16];
    if (inet_pton(AF_INET, h.c_str(), raw) == 1) return raw[0] == 127;
    if (inet_pton(AF_INET6, h.c_str(), raw) != 1) return false;
    static const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(raw, loopback6, 16) == 0 ||
           (std::memcmp(raw, mapped4, 12) == 0 && raw[12] == 127);
}

std::optional<ServerAddress> parse_server_address(std::string_view text) {
    ServerAddress out;
    std::optional<bool> tls;
    if (size_t sep = text.find("://"); sep != std::string_view::npos) {
        const std::string_view scheme = text.substr(0, sep);
        if (scheme == "tls")
            tls = true;
        else if (scheme == "tcp")
            tls = false;
        else
            return std::nullopt;
        text.remove_prefix(sep + 3);
    }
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
            // "host:80" splits here. "::1" has its first colon at 0 and its last at 1, so it stays
            // whole as the host.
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
        // from_chars stops at the first non-digit, so "80x" is caught by the end check and a
        // number too big for int by the error code.
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return std::nullopt;
        out.port = value;
    }
    out.tls = tls.value_or(!is_loopback_host(out.host));
    return out;
}

ServerAddress default_server_address(const char* env_value, bool debug) {
    if (env_value && *env_value) {
        if (auto parsed = parse_server_address(env_value)) return *parsed;
        log_line("Ignoring DUEL_SERVER \"" + std::string(env_value) +
                 "\": expected [tls://|tcp://]HOST[:PORT].");
    }
    if (debug) return ServerAddress{std::string(loopback_server_host), default_server_port};
    return ServerAddress{std::string(production_server_host), default_server_port, /*tls=*/true};
}

}  // namespace duel
