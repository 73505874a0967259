// Any text as a rule set: it loads or is refused, the previous set stays, and a set that
// loads gives back a JSON form that loads again to the same set.
#include "fuzz_common.h"

using namespace duel;
using fuzz::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RulesPtr& builtin = fuzz::builtin_rules();
    GameRules rules = *builtin;
    if (!rules.load_json_string(fuzz::as_text(data, size))) {
        if (rules.as_json() != builtin->as_json())
            fuzz::broken("a refused set replaced the one before");
        return 0;
    }
    GameRules again;
    if (!again.load_json_string(rules.as_json().dump()))
        fuzz::broken("a loaded set does not load again");
    if (again.as_json() != rules.as_json()) fuzz::broken("a loaded set changes on its way round");
    // A duel of the set's first book on both sides resolves an idle turn.
    auto shared = std::make_shared<GameRules>(rules);
    GameState s;
    if (!s.init(shared, {std::vector<std::string>{rules.get_books().front().get_id()},
                         std::vector<std::string>{rules.get_books().front().get_id()}})) {
        fuzz::broken("a loaded set cannot start a duel");
    }
    s.simulate_events({});
    return 0;
}
