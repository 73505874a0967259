/*
 * Keeps rule sets by version and runs duels under them. The set loaded from the main file owns the
 * earlier ones found beside it, and Duel::restore() picks among them by the version written in the
 * stored state. A Duel is handed out only after its GameState accepted the input, which is why its
 * methods use state_ without a check. It also shares ownership of its set, so the rules live as
 * long as the duel does.
 */
#include "duel_rules.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "rules/bounded_json.h"
#include "rules/game_view.h"
#include "server_log.h"

namespace duel::server {

using Json = nlohmann::ordered_json;

std::shared_ptr<RuleSet> RuleSet::load(const std::string& json_text) {
    std::shared_ptr<RuleSet> set(new RuleSet());
    set->rules_ = std::make_shared<GameRules>();
    if (!set->rules_->load_json_string(json_text)) {
        log_line("The rule set does not load.");
        return nullptr;
    }
    // Taken from the loaded rules rather than the input text, so as_json() gives the library's own
    // form of the set.
    set->json_ = std::make_unique<Json>(set->rules_->as_json());
    const Version v = set->rules_->get_version();
    set->version_ = {v[0], v[1], v[2]};
    return set;
}

std::shared_ptr<RuleSet> RuleSet::load_file(const std::string& path) {
    auto read = [](const std::filesystem::path& file, std::string& text) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        // A stream that failed to open stays failed, which tells a missing file from an empty one.
        return bool(in);
    };
    std::string text;
    std::shared_ptr<RuleSet> newest = read(path, text) ? load(text) : nullptr;
    if (!newest) return nullptr;
    // With an error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the newest set is still returned.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name such as rules.json has an empty parent path, so the current folder is named
    // explicitly.
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        const std::string name = entry.path().filename().string();
        // The hyphen keeps rules.json itself out. The name only selects candidates; the version
        // comes from the file's content.
        if (name.rfind("rules-", 0) != 0 || entry.path().extension() != ".json") continue;
        std::shared_ptr<RuleSet> earlier = read(entry.path(), text) ? load(text) : nullptr;
        if (!earlier) {
            log_line("The earlier rule set " + name +
                     " does not load; its duels cannot be judged.");
            continue;
        }
        // Also looks through the earlier sets kept so far, so of two files with one version the
        // first one visited stays, and the directory order is unspecified.
        if (newest->of_version(earlier->version_)) continue;  // the newest, or a copy
        newest->earlier_.push_back(std::move(earlier));
    }
    if (error) log_line("Could not look for earlier rule sets beside " + path + ".");
    return newest;
}

const RuleSet* RuleSet::of_version(const std::vector<int>& version) const {
    // The result is a plain pointer into this set or its earlier ones, valid only while this set
    // lives.
    if (version == version_) return this;
    for (const auto& set : earlier_)
        if (set->version_ == version) return set.get();
    return nullptr;
}

// `self` must be the handle that owns this object, since a shared handle cannot be made from
// `this` here. An earlier set is returned under its own ownership and does not keep the newest one
// alive.
std::shared_ptr<const RuleSet> RuleSet::shared_of_version(
    const std::shared_ptr<const RuleSet>& self, const std::vector<int>& version) const {
    if (version == version_) return self;
    for (const auto& set : earlier_)
        if (set->version_ == version) return set;
    return nullptr;
}

// Defined here because json_ needs the complete JSON type to delete it, and json_fwd.hpp only
// declares that type.
RuleSet::~RuleSet() = default;

std::string RuleSet::version_text() const {
    return std::to_string(version_[0]) + "." + std::to_string(version_[1]) + "." +
           std::to_string(version_[2]);
}

bool RuleSet::valid_books(const std::vector<std::string>& books) const {
    if (books.empty() || books.size() > 3) return false;
    const std::set<std::string> distinct(books.begin(), books.end());
    // A repeated id shrinks the set: two equal ids leave one entry against a size of two.
    if (distinct.size() != books.size()) return false;
    for (const std::string& id : books)
        if (!rules_->get_book(id)) return false;
    return true;
}

std::unique_ptr<Duel> Duel::start(std::shared_ptr<const RuleSet> rules,
                                  const std::vector<std::string>& books0,
                                  const std::vector<std::string>& books1) {
    std::unique_ptr<Duel> duel(new Duel());
    duel->state_ = std::make_unique<GameState>();
    if (!duel->state_->init(rules->rules(), {books0, books1})) return nullptr;
    // Moved only after init() has used it.
    duel->rules_ = std::move(rules);
    return duel;
}

std::unique_ptr<Duel> Duel::restore(std::shared_ptr<const RuleSet> rules,
                                    const std::string& state_text) {
    Json object;
    if (read_bounded_json(state_text, object) != JsonRead::ok) return nullptr;
    auto version = object.is_object() ? object.find("rules_version") : object.end();
    if (object.is_object() && version != object.end()) {
        std::vector<int> v;
        // A malformed version leaves fewer than three numbers, for example [1, "x", 2] gives {1,
        // 2}. That matches no set, so the state is refused instead of falling back to the newest
        // rules.
        if (version->is_array() && version->size() == 3)
            for (const Json& n : *version)
                if (n.is_number_integer()) v.push_back(n.get<int>());
        std::shared_ptr<const RuleSet> own = rules->shared_of_version(rules, v);
        if (!own) {
            log_line("A stored duel has a rule set version the server does not keep.");
            return nullptr;
        }
        rules = std::move(own);
    }
    std::unique_ptr<Duel> duel(new Duel());
    duel->state_ = std::make_unique<GameState>();
    // JSON that is not an object skipped the version lookup above and is turned away here.
    if (!object.is_object() || !duel->state_->init_json(rules->rules(), object)) return nullptr;
    duel->rules_ = std::move(rules);
    return duel;
}

Duel::~Duel() = default;

bool Duel::is_valid_action(int player, const Action& action) const {
    return state_->is_valid_action(player, action);
}

// Advances the state in place, so views and state text taken afterwards show the duel after this
// turn.
std::string Duel::resolve(const Action& action0, const Action& action1) {
    return state_->simulate_events_text({action0, action1});
}

bool Duel::ended() const { return !state_->winners().empty(); }
std::vector<int> Duel::winners() const { return state_->winners(); }
int Duel::turn_number() const { return state_->turn_number(); }

Json Duel::view_json(int player) const {
    GameView view;
    // A view that cannot be built becomes an empty object, not an error.
    if (!view.init(*state_, player)) return Json::object();
    return view.as_json();
}

Json Duel::state_json() const { return state_->as_json(); }

std::string Duel::view_text(int player) const { return GameView::text_of(*state_, player); }

std::string Duel::view_text(const std::string& state_text, int player) {
    return GameView::text_of_state_text(state_text, player);
}

std::string Duel::state_text() const { return state_->as_json_text(); }

// `why` must not be null; it is written on every refusal and left untouched on success.
std::optional<std::string> Duel::check_finished_state(const RuleSet& rules, const Json& state,
                                                      std::string* why) {
    GameState claimed;
    if (!claimed.init_json(rules.rules(), state)) {
        *why = "the state does not load";
        return std::nullopt;
    }
    // Checked before the replay, so an unfinished duel is refused without resolving its turns
    // again.
    if (claimed.winners().empty()) {
        *why = "the duel has not ended";
        return std::nullopt;
    }
    // Replay the duel from its books with its own history: a forged result does not survive.
    GameState replay;
    switch (replay.replay(rules.rules(), claimed)) {
        case GameState::Replay::books_refused:
            *why = "the books are not valid";
            return std::nullopt;
        case GameState::Replay::turn_invalid:
            *why = "the history does not replay";
            return std::nullopt;
        case GameState::Replay::ok: break;
    }
    // A valid history attached to an altered final state replays without complaint and is caught
    // only by this comparison.
    if (!(replay.core() == claimed.core()) || replay.winners() != claimed.winners()) {
        *why = "the history does not lead to this state";
        return std::nullopt;
    }
    // The replace handler substitutes invalid UTF-8, where the default would throw; -1 keeps the
    // text on one line.
    return claimed.as_json().dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace duel::server
