#pragma once
// The one reader of JSON text from outside (a request line, an incoming message, a stored
// state, a rule set, a saved file), for the server and the client alike. It accepts the same
// JSON as the library's parser and gives the same values, keys in their order, a repeated key
// keeping its first place and its last value; its time is linear in the text whatever its
// shape (large objects are indexed while they are read). Its bounds are checked while the
// text is read: no value deeper than the bound is ever built, and so never copied, compared or
// written out, each of which recurses once a level and would overflow the stack on a text of
// a few hundred kilobytes.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace duel {

// The deepest message of the game itself nests 11 levels (a rejoin push, which carries the rule
// set inside an update); the bound leaves more than five times that.
inline constexpr int max_json_depth = 64;
inline constexpr int max_message_depth = max_json_depth;

struct JsonLimits {
    int max_depth = max_json_depth;
    // For requests: objects of more members, or with a repeated key, are refused. Stored files
    // and rule sets are read without these (a rule set's spell table is larger).
    size_t max_members = std::numeric_limits<size_t>::max();
    bool unique_keys = false;
};

enum class JsonRead { ok, malformed, too_deep, too_many_members, repeated_key };

// Parses the whole text as one JSON value into `out`. When it is malformed `out` is discarded;
// when it passes a limit, `out` keeps what was read before that point (shallow members such as
// a call's name), and the rest of the text is not read.
JsonRead read_bounded_json(std::string_view text, nlohmann::ordered_json& out,
                           const JsonLimits& limits = {});

// The JSON object in the text (an incoming message line), or nullopt when the text is
// anything else or nests deeper than `max_message_depth`.
std::optional<nlohmann::ordered_json> read_message_object(std::string_view text);

}  // namespace duel
