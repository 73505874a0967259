/*
 * Loads rule sets, starts duels and collects log lines for the rules tests. A set comes from the
 * rules.json resource or from a Json value, and new_duel starts a state on it. A failed load or
 * start is an EXPECT failure, so the test still gets the object and runs on.
 */
#include "rules_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>

#include "rules/resolve.h"

namespace duel {
void PrintTo(const Ev& e, std::ostream* out) { *out << ev_to_json(e, nullptr).dump(); }
}  // namespace duel

namespace duel::test {

Json builtin_json() {
    std::ifstream in(std::string(DUEL_TEST_RES_DIR) + "/data/rules.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

RulesPtr builtin_rules() {
    // Loading happens on the first call, so a load failure is reported in whichever test calls
    // first.
    static RulesPtr rules = [] {
        auto r = std::make_shared<GameRules>();
        std::ifstream in(std::string(DUEL_TEST_RES_DIR) + "/data/rules.json");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(r->load_json_string(text.str()));
        return r;
    }();
    return rules;
}

RulesPtr rules_from(const Json& set) {
    auto r = std::make_shared<GameRules>();
    EXPECT_TRUE(r->load_json_string(set.dump()));
    return r;
}

RulesLogCapture::RulesLogCapture() {
    // The sink holds this object's address, so the destructor must unset it. It sets null and not
    // the previous sink, so captures do not nest.
    set_rules_log_sink([this](std::string_view line) { lines_.emplace_back(line); });
}
RulesLogCapture::~RulesLogCapture() { set_rules_log_sink(nullptr); }

GameState new_duel(const RulesPtr& rules, std::vector<std::string> books0,
                   std::vector<std::string> books1) {
    GameState s;
    EXPECT_TRUE(s.init(rules, {std::move(books0), std::move(books1)}));
    return s;
}

}  // namespace duel::test
