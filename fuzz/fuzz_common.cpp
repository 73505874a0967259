/*
 * Builds the fuzz fixtures once per process and hands out const references to them, so a target
 * that wants to change a state works on a copy. mid_duel() gets its rules through builtin_rules(),
 * which means the log is already silent when its turns resolve. Any setup failure ends in
 * broken(), which aborts so that the fuzzer sees a crash.
 */
#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "rules/rules_log.h"

namespace duel::fuzz {

const RulesPtr& builtin_rules() {
    static const RulesPtr rules = [] {
        set_rules_log_sink([](std::string_view) {});
        auto r = std::make_shared<GameRules>();
        std::ifstream in(std::string(DUEL_FUZZ_RES_DIR) + "/data/rules.json");
        std::stringstream text;
        text << in.rdbuf();
        if (!r->load_json_string(text.str())) broken("the built-in rule set does not load");
        return r;
    }();
    return rules;
}

const GameState& mid_duel() {
    static const GameState state = [] {
        GameState s;
        if (!s.init(builtin_rules(),
                    {std::vector<std::string>{"bloodlust", "regulation", "enticement"},
                     std::vector<std::string>{"conjuration", "tricks", "contrition"}})) {
            broken("the fuzz duel does not start");
        }
        // Each call resolves one turn, with player 0's action first and player 1's second.
        s.simulate(
            {Action{"bloodlust_tech", "bloodlust_1"}, Action{"conjuration_tech", "conjuration_1"}});
        s.simulate({Action{"enticement_tech", "enticement_1"}, Action{"tricks_tech", "tricks_1"}});
        s.simulate({Action{"regulation_tech", "regulation_1", "bloodlust_1"},
                    Action{"contrition_tech", "conjuration_1"}});
        return s;
    }();
    return state;
}

void broken(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace duel::fuzz
