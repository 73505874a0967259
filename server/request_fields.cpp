#include "request_fields.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace duel::server {

const std::string* text_field(const nlohmann::ordered_json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

std::optional<bool> bool_field(const nlohmann::ordered_json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::vector<std::string>> text_list_field(const nlohmann::ordered_json& message,
                                                        const char* key, size_t max_items) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_array() || it->size() > max_items) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *it) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<std::vector<int>> version_field(const nlohmann::ordered_json& message,
                                              const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_array() || it->size() != 3) return std::nullopt;
    std::vector<int> out;
    for (const auto& item : *it) {
        if (!item.is_number_integer()) return std::nullopt;
        const auto v = item.get<long long>();
        if (v < 0 || v > 1'000'000) return std::nullopt;
        out.push_back(int(v));
    }
    return out;
}

std::optional<std::vector<int>> parse_version_text(const std::string& text) {
    std::vector<int> out;
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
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
    for (unsigned char c : trimmed) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if ((c & 0xC0) != 0x80) ++characters;  // count UTF-8 lead bytes only
    }
    if (characters > 32) return std::nullopt;
    return trimmed;
}

}  // namespace duel::server
