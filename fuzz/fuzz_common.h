#pragma once
// What the fuzz targets share: the built-in rule set, a duel in progress, a silent log.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

#include "rules/game_state.h"

namespace duel::fuzz {

using Json = nlohmann::ordered_json;

// Silences the rules log (every refused input logs a line) and loads the built-in set once.
const RulesPtr& builtin_rules();

// A duel of three turns with stickies on both sides: a state records can apply to.
const GameState& mid_duel();

// Stops the run: a property that must hold did not.
[[noreturn]] void broken(const char* what);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace duel::fuzz
