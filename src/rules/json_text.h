#pragma once
// JSON text written directly, exactly as the JSON library's compact dump writes the same
// values (UTF-8 kept as it is): the server writes states, views and records every turn, and
// building a tree only to print it is most of that cost.
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace duel::detail {

inline void put_int(std::string& out, long long v) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

inline void put_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;  // start of the characters not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    out.append(s, run, s.size() - run);
    out += '"';
}

// `"key":` after a comma unless it is the object's first member.
inline void put_key(std::string& out, const char* key, bool first) {
    if (!first) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

}  // namespace duel::detail
