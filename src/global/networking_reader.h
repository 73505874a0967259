#pragma once
// The reader of incoming message lines. It accepts the same JSON as the general parser
// (parse_object) and gives the same values, keys in their order, a repeated key keeping its
// first place and its last value, but several times faster on the many small objects one
// frame can bring. Nesting deeper than `max_message_depth` is refused while reading, as the
// server refuses it: no deeper value is built.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

#include "rules/bounded_json.h"

namespace duel {

using Json = nlohmann::ordered_json;

inline constexpr int max_message_depth = max_json_depth;

// The JSON object in the text, or nullopt when the text is anything else.
std::optional<Json> read_message_object(std::string_view text);

}  // namespace duel
