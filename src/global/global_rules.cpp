// `global`'s rule sets: the built-in one, a newer saved one, and those the server sends.
#include "global/global.h"

#include "global/backend.h"
#include "global/data_dir.h"
#include "platform/json.h"
#include "platform/log.h"

#include "rules/game_rules.h"

#include <filesystem>

namespace duel {

namespace {

constexpr const char* kBuiltinRules = "data/rules.json";

}  // namespace

std::optional<std::string> Global::builtin_rules_text() const {
    std::optional<std::string> text = read_whole_file(res_dir_ / kBuiltinRules);
    if (!text) log_line(std::string("Could not read the built-in rule set ") + kBuiltinRules);
    return text;
}

std::shared_ptr<GameRules> Global::get_rules() const {
    if (backend && backend->rules) return backend->rules;
    return get_default_rules();
}

std::shared_ptr<GameRules> Global::get_default_rules() const {
    return rules.empty() ? nullptr : rules.back();
}

std::shared_ptr<GameRules> Global::rules_of_version(const Version& version) {
    for (size_t i = rules.size(); i-- > 0;)
        if (rules[i] && rules[i]->is_loaded() && rules[i]->get_version() == version)
            return rules[i];
    auto [kept, added] = kept_rules_.try_emplace(version);
    if (!added) return kept->second;
    const std::string name = "data/rules-" + version_to_string(version) + ".json";
    std::optional<std::string> text;
    if (std::filesystem::exists(res_dir_ / name)) text = read_whole_file(res_dir_ / name);
    auto set = std::make_shared<GameRules>();
    if (!text) return nullptr;  // this client never played that version
    if (!set->load_json_string(*text) || set->get_version() != version) {
        log_line("Could not load the kept rule set " + name);
        return nullptr;
    }
    kept->second = std::move(set);
    return kept->second;
}

bool Global::update_rules(const std::string& json_string) {
    auto loaded_rules = std::make_shared<GameRules>();
    if (!loaded_rules->load_json_string(json_string)) {
        log_line("Could not load the rule set from the server");
        return false;
    }
    // The set in force again (a repeated handshake) changes and saves nothing.
    if (newest_rules_text() == to_text(loaded_rules->as_json()) ||
        (loaded_rules->data() && loaded_rules->data()->source &&
         newest_rules_text() == to_text(*loaded_rules->data()->source)))
        return true;
    // One entry per version (the built-in set stays first).
    const Version version = loaded_rules->get_version();
    for (size_t i = rules.size(); i-- > 1;)
        if (rules[i] && compare_versions(rules[i]->get_version(), version) == 0)
            rules.erase(rules.begin() + std::ptrdiff_t(i));
    rules.push_back(std::move(loaded_rules));
    save();
    return true;
}

void Global::load_builtin_rules() {
    rules.clear();
    app_version.reset();
    auto builtin = std::make_shared<GameRules>();
    std::optional<std::string> text = builtin_rules_text();
    if (text && builtin->load_json_string(*text)) {
        app_version = builtin->get_version();
    } else if (text) {
        log_line(std::string("Could not load the built-in rule set ") + kBuiltinRules);
    }
    rules.push_back(std::move(builtin));
}

void Global::load_saved_rules(const Json& saved_rules) {
    if (saved_rules.is_null() || !app_version) return;
    auto saved = std::make_shared<GameRules>();
    if (!saved->load_json_string(to_text(saved_rules))) return;
    // Only a strictly newer set is kept; the next save writes the built-in one in its place.
    if (compare_versions(*app_version, saved->get_version()) == -1)
        rules.push_back(std::move(saved));
}

std::string Global::newest_rules_text() const {
    std::shared_ptr<GameRules> newest = get_default_rules();
    if (!newest || !newest->is_loaded()) return "null";
    // The loaded set's own JSON, written without a copy of it.
    const std::shared_ptr<const RuleData>& data = newest->data();
    if (data && data->source) return to_text(*data->source);
    return to_text(newest->as_json());
}

}  // namespace duel
