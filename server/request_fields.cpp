/*
 * Both checks return the parsed or trimmed value, or nullopt at the first rule the text breaks.
 */
#include "request_fields.h"

#include <charconv>

namespace duel::server {

std::optional<std::vector<int>> parse_version_text(const std::string& text) {
    std::vector<int> out;
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        // from_chars reads a minus sign, hence the v < 0 test; a number too big for int sets ec.
        if (ec != std::errc() || next == p || v < 0) return std::nullopt;
        out.push_back(v);
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    return out;
}

std::optional<std::string> clean_user_name(const std::string& name) {
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const size_t last = name.find_last_not_of(' ');
    std::string trimmed = name.substr(first, last - first + 1);
    size_t characters = 0;
    // Unsigned, since a negative char from a UTF-8 byte would count as below 0x20.
    for (unsigned char c : trimmed) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if ((c & 0xC0) != 0x80) ++characters;  // count UTF-8 lead bytes only
    }
    // 32 two-byte letters, 64 bytes, still pass.
    if (characters > 32) return std::nullopt;
    return trimmed;
}

}  // namespace duel::server
