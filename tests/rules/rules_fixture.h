#pragma once
// Shared helpers of the rules tests: the built-in rule set, small hand-made sets, log capture.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "rules/event.h"
#include "rules/game_rules.h"
#include "rules/game_state.h"
#include "rules/rules_log.h"

namespace duel {
// Failures show an event as its record.
void PrintTo(const Ev& e, std::ostream* out);
}  // namespace duel

namespace duel::test {

using Json = nlohmann::ordered_json;

// The built-in rule set, loaded once per process (tests only read it).
RulesPtr builtin_rules();
Json builtin_json();

// A rule set from JSON text; fails the test when it does not load.
RulesPtr rules_from(const Json& set);

// Lines the rules library logs while this object lives.
class RulesLogCapture {
public:
    RulesLogCapture();
    ~RulesLogCapture();
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

GameState new_duel(const RulesPtr& rules, std::vector<std::string> books0,
                   std::vector<std::string> books1);

}  // namespace duel::test
