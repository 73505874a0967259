#pragma once
// Checks a text against a shape, one character each: 'd' a digit, 'h' a lower-case hexadecimal
// digit, 'C' a friend-code letter; any other character stands for itself.
#include <string>
#include <string_view>

namespace duel::test {

inline bool has_shape(std::string_view text, std::string_view shape) {
    static constexpr std::string_view code_letters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (shape[i]) {
            case 'd':
                if (c < '0' || c > '9') return false;
                break;
            case 'h':
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
                break;
            case 'C':
                if (code_letters.find(c) == std::string_view::npos) return false;
                break;
            default:
                if (c != shape[i]) return false;
        }
    }
    return true;
}

constexpr std::string_view kDateTimeShape = "dddd-dd-dd dd:dd:dd";
constexpr std::string_view kUuidShape = "hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh";
constexpr std::string_view kFriendCodeShape = "CCCCCCCC";
constexpr std::string_view kGameUidShape = "ghhhhhhhhhhhhhhhh";

}  // namespace duel::test
