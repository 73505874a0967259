#pragma once
// JSON for the client: nlohmann's ordered_json, which keeps the insertion order of keys.
// Headers that only pass JSON around include <nlohmann/json_fwd.hpp> instead: the full
// header is heavy to compile.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace duel {

using Json = nlohmann::ordered_json;

// Parses text that must hold one JSON object. Never throws: anything else (malformed text,
// an array, a number...) yields nullopt, and `error` (when given) says why.
std::optional<Json> parse_object(std::string_view text, std::string* error = nullptr);

// Parses any JSON value; nullopt on malformed text.
std::optional<Json> parse_json(std::string_view text, std::string* error = nullptr);

// Compact one-line text of a value; invalid UTF-8 is replaced rather than thrown on.
std::string to_text(const Json& value);

// The text under `key` of an object: "" when absent, of another kind, or not an object.
std::string string_field(const Json& object, const char* key);
// The integer under `key` of an object: `fallback` when absent or of another kind.
int int_field(const Json& object, const char* key, int fallback);

}  // namespace duel
