#pragma once
// The server's narrow view of the rules library: a rule set it plays, and one running duel.
// Everything the server needs of the library goes through here.
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rules/game_state.h"

namespace duel::server {

using duel::Action;

class RuleSet {
public:
    // Null, with a log line, when the text is not a loadable rule set.
    static std::shared_ptr<RuleSet> load(const std::string& json_text);
    // The set in `path`, with every earlier set kept beside it in the same folder
    // (rules-MAJOR.MINOR.PATCH.json): each duel is judged by the rules of its own version. Null,
    // with a log line, when the set in `path` does not load; an earlier set that does not is
    // logged and left out.
    static std::shared_ptr<RuleSet> load_file(const std::string& path);
    // This set when `version` is its own, else the kept earlier set of that version; null when
    // there is none.
    const RuleSet* of_version(const std::vector<int>& version) const;
    // The same as a shared handle, for a duel that keeps its set.
    std::shared_ptr<const RuleSet> shared_of_version(const std::shared_ptr<const RuleSet>& self,
                                                     const std::vector<int>& version) const;
    ~RuleSet();

    const std::vector<int>& version() const { return version_; }
    std::string version_text() const;
    const nlohmann::ordered_json& as_json() const { return *json_; }
    // One to three distinct book ids of this set.
    bool valid_books(const std::vector<std::string>& books) const;
    const RulesPtr& rules() const { return rules_; }

private:
    RuleSet() = default;
    RulesPtr rules_;
    std::unique_ptr<nlohmann::ordered_json> json_;
    std::vector<int> version_;
    std::vector<std::shared_ptr<const RuleSet>> earlier_;
};

class Duel {
public:
    static std::unique_ptr<Duel> start(std::shared_ptr<const RuleSet> rules,
                                       const std::vector<std::string>& books0,
                                       const std::vector<std::string>& books1);
    // From a stored state's JSON text, under the rules of the state's own version (`rules` or
    // one it keeps; `rules` for a state without one); null when it does not load.
    static std::unique_ptr<Duel> restore(std::shared_ptr<const RuleSet> rules,
                                         const std::string& state_text);
    ~Duel();

    bool is_valid_action(int player, const Action& action) const;
    // Resolves one turn; returns the turn's event records (a JSON array, as text).
    std::string resolve(const Action& action0, const Action& action1);
    bool ended() const;
    std::vector<int> winners() const;
    int turn_number() const;  // 1 in the first turn
    nlohmann::ordered_json view_json(int player) const;
    nlohmann::ordered_json state_json() const;
    // The same as text, written directly (no JSON tree): what each turn stores and pushes. A
    // view's text can come from the state's, written once for storage and both players.
    std::string view_text(int player) const;
    static std::string view_text(const std::string& state_text, int player);
    std::string state_text() const;
    const RuleSet& rule_set() const { return *rules_; }

    // Checks that a finished single-player state is genuine: it loads, has winners and replays
    // from its own books and history to the same result. Gives the state as the library writes
    // it (unknown fields dropped), or nothing with the reason in `why`.
    static std::optional<std::string> check_finished_state(const RuleSet& rules,
                                                           const nlohmann::ordered_json& state,
                                                           std::string* why);

private:
    Duel() = default;
    std::shared_ptr<const RuleSet> rules_;
    std::unique_ptr<GameState> state_;
};

}  // namespace duel::server
