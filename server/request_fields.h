#pragma once
// Typed reads of request fields: a missing field or one of another type reads as nothing, and
// the caller answers 400.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace duel::server {

const std::string* text_field(const nlohmann::ordered_json& message, const char* key);
std::optional<bool> bool_field(const nlohmann::ordered_json& message, const char* key);
// An array whose every element is a text.
std::optional<std::vector<std::string>> text_list_field(const nlohmann::ordered_json& message,
                                                        const char* key, size_t max_items);
// Three integers, as in [1, 0, 0].
std::optional<std::vector<int>> version_field(const nlohmann::ordered_json& message,
                                              const char* key);
// "1.2.3" into its three numbers; nothing for any other text.
std::optional<std::vector<int>> parse_version_text(const std::string& text);

// A user name with surrounding spaces trimmed: 1 to 32 characters, no control characters.
std::optional<std::string> clean_user_name(const std::string& name);

}  // namespace duel::server
