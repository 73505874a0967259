#pragma once
// `global`: the application state every screen shares, the saved data file and rule-set
// versions, and the meeting point of the application-wide services.
//
// Index: the accessor `global()`; versions; the services; application state; saved fields;
// rule sets; saving and loading; the backend and tutorial slots.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duel {

using Json = nlohmann::ordered_json;

class GameRules;
class Backend;
class Networking;
class SceneLoader;
class DragDrop;
class Sound;
class Node;

// Major, minor and patch, compared position by position; text form "%d.%d.%d".
using Version = std::array<int, 3>;

// One AI duel that ended while offline: the client's version text and the final state.
struct UnsubmittedGame {
    std::string version;
    std::shared_ptr<const Json> state;  // a JSON object, never null
};

class Global {
public:
    // Where the saved data file lives and where the built-in resources are read from.
    Global(std::filesystem::path data_dir, std::filesystem::path res_dir);
    ~Global();
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    // Versions.
    static int compare_versions(const Version& a, const Version& b);  // -1, 0 or 1
    // Nullopt unless the text is exactly three dot-separated non-negative integers.
    static std::optional<Version> string_to_version(std::string_view text);
    static std::string version_to_string(const Version& version);

    // The dictionary's value for the key when present (even a null value), else `default_value`.
    static Json dict_has(const Json& dict, const std::string& key, const Json& default_value);

    // The application-wide services; set by the start-up before any of them begins work.
    SceneLoader* scene_loader = nullptr;
    Networking* network = nullptr;
    DragDrop* drag_drop = nullptr;
    Sound* sound = nullptr;

    // Application state.
    std::optional<Version> app_version;  // the built-in rule set's version, set by `load`
    bool loaded = false;                 // set by the title screen before its one `load`
    std::unique_ptr<Backend> backend;    // the current duel's backend, or null
    Node* tutorial_overlay = nullptr;    // owned by the element tree it is attached to
    std::vector<std::shared_ptr<GameRules>> rules;  // loaded this run; the last is the newest

    // Saved fields, each under the key of the same name in the saved data file.
    std::optional<std::string> auth_uuid;
    std::optional<std::string> auth_pwd;
    bool first_play = true;
    std::optional<std::string> user_name;
    std::optional<std::string> friend_code;
    std::optional<long long> multiplayer_wins;
    std::vector<UnsubmittedGame> unsubmitted_games;
    bool music_muted = false;
    bool sfx_muted = false;

    // The backend's rule set while a backend is held, else the newest; null before `load`.
    std::shared_ptr<GameRules> get_rules() const;
    // The newest rule set whether or not a backend is held; null before `load`.
    std::shared_ptr<GameRules> get_default_rules() const;
    // Loads the text into a new rule set, appends it (whatever its version) and saves.
    // A text the rules library refuses is not appended; false then.
    bool update_rules(const std::string& json_string);

    // Writes the whole saved data file atomically (temporary file, flush, rename; mode 0600).
    // False, with one log line, when it cannot; the old file and the fields stay as they are.
    bool save();
    // Loads the built-in rule set, then the saved fields and a newer saved rule set.
    void load();

    // The one line `save` writes (without its line end), from the current fields.
    std::string saved_data_text() const;

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& res_dir() const { return res_dir_; }
    std::filesystem::path saved_data_path() const;

    // Releases the backend, when one is held.
    void remove_backend();

private:
    void apply_saved_fields(const Json& saved);
    void load_builtin_rules();
    void load_saved_rules(const Json& saved_rules);
    Json newest_rules_json() const;

    std::filesystem::path data_dir_;
    std::filesystem::path res_dir_;
};

// The one `Global` of the running client (or of the running test). It must exist.
Global& global();
// True while a `Global` exists.
bool has_global();

}  // namespace duel
