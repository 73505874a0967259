/*
 * Turns text into JSON values and back: the parser is told to return a discarded value for
 * malformed text instead of throwing, and that becomes nullopt. parse_object adds a check of the
 * kind on top of parse_json, and the field readers test the kind before they convert.
 */
#include "platform/json.h"

namespace duel {

std::optional<Json> parse_json(std::string_view text, std::string* error) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        if (error) *error = "malformed JSON";
        return std::nullopt;
    }
    return value;
}

std::optional<Json> parse_object(std::string_view text, std::string* error) {
    auto value = parse_json(text, error);
    if (!value) return std::nullopt;
    if (!value->is_object()) {
        if (error) *error = "not an object";
        return std::nullopt;
    }
    return value;
}

std::string to_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string string_field(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int int_field(const Json& object, const char* key, int fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    // A number written as 3.0 is not an integer to the library, so it gives the fallback.
    return it != object.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

}  // namespace duel
