#pragma once
// Checks of request fields beyond their types (the call table reads the types).
#include <optional>
#include <string>
#include <vector>

namespace duel::server {

// "1.2.3" into its three numbers; nothing for any other text.
std::optional<std::vector<int>> parse_version_text(const std::string& text);

// A user name with surrounding spaces trimmed: 1 to 32 characters, no control characters.
std::optional<std::string> clean_user_name(const std::string& name);

}  // namespace duel::server
