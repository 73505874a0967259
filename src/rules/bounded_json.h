#pragma once
// JSON text from outside (a request line, a stored state, a rule set, a saved file), read with a
// bound on its nesting. The bound is checked while the text is parsed: no value deeper than it
// is ever built, and so never copied, compared or written out, each of which recurses once a
// level and would overflow the stack on a text of a few hundred kilobytes.
#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace duel {

// The deepest message of the game itself nests 11 levels (a rejoin push, which carries the rule
// set inside an update); the bound leaves more than five times that.
inline constexpr int max_json_depth = 64;

enum class JsonRead { ok, malformed, too_deep };

// Parses the whole text as one JSON value into `out`. When it is malformed `out` is discarded;
// when it nests deeper than `max_depth`, `out` keeps what was read before that point (shallow
// members such as a call's name), and the rest of the text is not read.
JsonRead read_bounded_json(std::string_view text, nlohmann::ordered_json& out,
                           int max_depth = max_json_depth);

}  // namespace duel
