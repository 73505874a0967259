#pragma once
// The reader of incoming message lines. It accepts the same JSON as the general parser
// (parse_object) and gives the same values, keys in their order, a repeated key keeping its
// first place and its last value, but several times faster on the many small objects one
// frame can bring. Nesting deeper than `max_message_depth` is refused instead of recursing
// without bound.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace duel {

using Json = nlohmann::ordered_json;

inline constexpr int max_message_depth = 512;

// The JSON object in the text, or nullopt when the text is anything else.
std::optional<Json> read_message_object(std::string_view text);

}  // namespace duel
