/*
 * Parses JSON text into an ordered document in one forward pass, with limits on nesting, on
 * members per object and, if asked, on repeated keys. The functions of Reader share one cursor,
 * p_, and call each other by recursion; a false return goes straight up to the caller and ends the
 * read, so nothing is rewound. read_bounded_json turns the outcome into a JsonRead, and
 * read_message_object narrows it to an object or nothing.
 */
#include "rules/bounded_json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace duel {

namespace {

using Json = nlohmann::ordered_json;

// Objects of up to this many members find a repeated key by a scan; larger ones by an index,
// so that a line costs time linear in its size whatever its shape.
constexpr size_t kScannedMembers = 16;

// A recursive-descent reader over one text. Every function returns false at the first
// byte that cannot continue a valid document, or at the first limit passed (`failure`).
class Reader {
public:
    Reader(const char* begin, const char* end, const JsonLimits& limits)
        : p_(begin), end_(end), limits_(limits) {}
    JsonRead failure() const { return failure_; }

    bool document(Json& out) {
        // A UTF-8 byte order mark at the very start is skipped, as the general parser does.
        if (end_ - p_ >= 3 && p_[0] == '\xEF' && p_[1] == '\xBB' && p_[2] == '\xBF') p_ += 3;
        if (!value(out)) return false;
        skip_space();
        // Anything but white space after the value is refused, so "1 2" is malformed.
        return p_ == end_;
    }

private:
    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // Picks the reader from the first byte, without consuming it; object, array and string
    // therefore start by stepping over their own opening character. A byte that starts no other
    // kind goes to number, which refuses it unless it is a minus or a digit.
    bool value(Json& out) {
        skip_space();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out);
            case '[': return array(out);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            // The comma expression stores the value and then yields true, so that storing false or
            // null still counts as success.
            case 't': return literal("true", 4) && (out = true, true);
            case 'f': return literal("false", 5) && (out = false, true);
            case 'n': return literal("null", 4) && (out = nullptr, true);
            default: return number(out);
        }
    }

    bool literal(const char* word, size_t size) {
        if (size_t(end_ - p_) < size || std::char_traits<char>::compare(p_, word, size) != 0)
            return false;
        p_ += size;
        return true;
    }

    // Counts the container being opened, the outermost as 1. With max_depth at 2, [[1]] is read
    // and [[[1]]] is refused at its third bracket. This also bounds the recursion. The count goes
    // down only where a container closes properly, which is enough because a failure ends the
    // whole read.
    bool too_deep() {
        if (++depth_ <= limits_.max_depth) return false;
        failure_ = JsonRead::too_deep;
        return true;
    }

    bool object(Json& out) {
        if (too_deep()) return false;
        ++p_;
        out = Json::object();
        // The ordered map is a vector of pairs; indexed as one.
        auto& members = static_cast<Json::object_t::Container&>(*out.get_ptr<Json::object_t*>());
        members.reserve(4);  // messages are mostly small objects: one allocation, not three
        std::unordered_map<std::string, size_t> index;  // only for large objects
        skip_space();
        // The empty object is settled before the loop, so inside it a key must follow every comma
        // and {"a":1,} is refused.
        if (p_ < end_ && *p_ == '}') return ++p_, --depth_, true;
        for (;;) {
            skip_space();
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            // Checked before the key is compared with the others, so once an object is full even a
            // repeated key reports too_many_members.
            if (members.size() >= limits_.max_members) {
                failure_ = JsonRead::too_many_members;
                return false;
            }
            skip_space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            // Read into a local first, because only afterwards is it known whether it is appended
            // or replaces an earlier value.
            Json member;
            if (!value(member)) return false;
            // A repeated key keeps its first place and takes the last value, or is refused.
            size_t at = members.size();
            // With repeats allowed, {"a":1,"b":2,"a":3} becomes a = 3, b = 2.
            if (members.size() < kScannedMembers) {
                for (size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == key) at = i;
            } else {
                // The index is built once, when the object already holds kScannedMembers members,
                // and kept up to date from then on.
                if (index.empty())
                    for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
                // A new key is recorded at members.size(), the very place emplace_back gives it
                // below. The key is copied here, since it is moved into the members afterwards.
                auto [it, added] = index.emplace(key, members.size());
                if (!added) at = it->second;
            }
            if (at < members.size() && limits_.unique_keys) {
                failure_ = JsonRead::repeated_key;
                return false;
            }
            if (at < members.size())
                members[at].second = std::move(member);
            else
                members.emplace_back(std::move(key), std::move(member));
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            --depth_;
            return true;
        }
    }

    bool array(Json& out) {
        if (too_deep()) return false;
        ++p_;
        out = Json::array();
        auto& items = *out.get_ptr<Json::array_t*>();
        skip_space();
        if (p_ < end_ && *p_ == ']') return ++p_, --depth_, true;
        for (;;) {
            // The item is parsed in place. The reference stays valid because nested values grow
            // their own containers, not this one.
            items.emplace_back();
            if (!value(items.back())) return false;
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            --depth_;
            return true;
        }
    }

    static bool continuation(unsigned char c, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return c >= lo && c <= hi;
    }

    // One UTF-8 sequence starting at a byte from 0x80 up: the same ranges the general parser
    // accepts (no overlong forms, no surrogates, nothing above U+10FFFF).
    bool utf8_sequence(std::string& out) {
        const auto* s = reinterpret_cast<const unsigned char*>(p_);
        const size_t left = size_t(end_ - p_);
        const unsigned char c = s[0];
        size_t size = 0;
        bool ok = false;
        // Lead bytes 0x80 to 0xC1 and 0xF5 and above match no branch, so ok stays false. The
        // length test comes first in each condition, which keeps the reads of s[1] to s[3] inside
        // the text.
        if (c >= 0xC2 && c <= 0xDF) {
            size = 2;
            ok = left >= 2 && continuation(s[1]);
        } else if (c >= 0xE0 && c <= 0xEF) {
            size = 3;
            // The narrowed second byte does the range work: 0xE0 with 0xA0 starts at U+0800, and
            // 0xED with at most 0x9F stops at U+D7FF, just below the surrogates.
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            ok = left >= 3 && continuation(s[1], lo, hi) && continuation(s[2]);
        } else if (c >= 0xF0 && c <= 0xF4) {
            size = 4;
            // In the same way 0xF0 with 0x90 starts at U+10000, and 0xF4 with at most 0x8F ends at
            // U+10FFFF.
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            ok =
                left >= 4 && continuation(s[1], lo, hi) && continuation(s[2]) && continuation(s[3]);
        }
        if (!ok) return false;
        out.append(p_, size);
        p_ += size;
        return true;
    }

    // Reads exactly four hex digits of either case. The cursor may have moved when it fails, which
    // does no harm since the read ends there.
    bool hex4(unsigned& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = unsigned(c - 'A' + 10);
            else
                return false;
            out = out * 16 + digit;
        }
        return true;
    }

    // Encodes a code point as one to four bytes of UTF-8: 0xE9 gives 0xC3 0xA9. The caller has
    // already ruled out surrogates, and a joined pair reaches at most 0x10FFFF.
    static void append_code_point(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    bool escape(std::string& out) {
        if (p_ == end_) return false;
        switch (*p_++) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        unsigned cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_code_point(out, cp);
        return true;
    }

    bool string(std::string& out) {
        ++p_;  // the opening quote
        for (;;) {
            // Plain ASCII is copied as a whole run; the loop stops at a quote, a backslash, a
            // control character or a byte from 0x80 up, and the code below handles that one before
            // the next run starts.
            const char* run = p_;
            while (p_ < end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            out.append(run, size_t(p_ - run));
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (!escape(out)) return false;
            } else if (c < 0x20) {
                // Raw control characters, line breaks included, are refused; they have to be
                // written as escapes.
                return false;
            } else if (!utf8_sequence(out)) {
                return false;
            }
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Checks the grammar by hand before converting, because from_chars would also take forms that
    // JSON forbids, such as 007 or a bare "1.".
    bool number(Json& out) {
        const char* start = p_;
        const bool negative = p_ < end_ && *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // A leading zero stands alone: in 01 the number ends after the 0, and the caller then
        // refuses the 1.
        if (*p_ == '0')
            ++p_;
        else
            while (p_ < end_ && digit(*p_)) ++p_;
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        // 18446744073709551615 still fits the unsigned type, while one more falls through to the
        // double below. -0 becomes the integer 0, whereas -0.0 is read as a double.
        if (integer) {
            // Non-negative integers are unsigned, negative ones signed; too large: a double.
            if (negative) {
                int64_t v;
                auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) return out = v, true;
            } else {
                uint64_t v;
                auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) return out = v, true;
            }
        }
        double v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) return out = v, true;
        // Out of range: too small reads as what strtod gives (zero or a subnormal); too
        // large is refused, as the general parser refuses an infinite number.
        v = std::strtod(std::string(start, p_).c_str(), nullptr);
        if (!std::isfinite(v)) return false;
        out = v;
        return true;
    }

    const char* p_;
    const char* end_;
    const JsonLimits& limits_;
    int depth_ = 0;
    // Malformed is the default, so only the places that meet a limit have to set a reason before
    // they return false.
    JsonRead failure_ = JsonRead::malformed;
};

}  // namespace

// Malformed text leaves out as a discarded value. After a limit, out keeps what had been built so
// far, so the result must be checked before out is used.
JsonRead read_bounded_json(std::string_view text, Json& out, const JsonLimits& limits) {
    out = Json();
    Reader reader(text.data(), text.data() + text.size(), limits);
    if (reader.document(out)) return JsonRead::ok;
    if (reader.failure() == JsonRead::malformed) out = Json(Json::value_t::discarded);
    return reader.failure();
}

// Runs with the default limits, and gives nullopt alike for malformed text, a passed limit and a
// valid document that is not an object.
std::optional<Json> read_message_object(std::string_view text) {
    Json value;
    if (read_bounded_json(text, value) != JsonRead::ok || !value.is_object()) return std::nullopt;
    return value;
}

}  // namespace duel
