#pragma once
// `global`: the application state every screen shares, the saved data file and rule-set
// versions, and the meeting point of the application-wide services.
//
// Index: the accessor `global()`; versions; the services; application state; saved fields;
// rule sets; saving and loading; the backend and tutorial slots; asset lookup
// (global_assets.cpp); `tween`. The list and tree helpers are in list_helpers.h and
// tree_helpers.h, the start-up in services.h. The rules library's classes and enumerations
// are reached through its own headers (rules/...), which every layer above it may include.
//
// What `global` raises on screen is declared here and built a floor higher, by what it
// builds: the tooltip, popups, value deltas and notifications in shell/global_overlays.cpp,
// the spell buttons in components/global_spell_buttons.cpp (tools/floors lists the floors).
#include "platform/draw_geometry.h"
#include "platform/object.h"
#include "platform/signal.h"
#include "platform/task.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
class Control;
class Texture;
class Tweener;
class Spell;
class SpellButton;
class Sticky;
class Tooltip;
class ConfirmPopup;
class TextEntryPopup;

// A predicate on a spell (castable now, learned, learnable now); empty means no filter.
using SpellFilter = std::function<bool(const Spell&)>;

// Major, minor and patch, compared position by position; text form "%d.%d.%d".
using Version = std::array<int, 3>;

// One AI duel that ended while offline: the client's version text and the final state.
struct UnsubmittedGame {
    std::string version;
    std::shared_ptr<const Json> state;  // a JSON object, never null
    // Random, made when the game is queued: the server stores a game of one id once.
    std::string game_id = new_game_id();
    static std::string new_game_id();
};

class Global {
public:
    // Where the saved data file lives and where the built-in resources are read from.
    Global(std::filesystem::path data_dir, std::filesystem::path res_dir);
    ~Global();
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;
    // Makes this the `global()` of the running code (a test running two clients in one
    // process switches between them).
    void make_current();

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
    WeakRef<Node> tutorial_overlay;      // owned by the element tree it is attached to
    std::vector<std::shared_ptr<GameRules>> rules;  // loaded this run; the last is the newest
    // The seed of the AI's random choices (`--seed`, and every test); unset in play, where
    // each duel seeds them from the clock.
    std::optional<uint64_t> seed;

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
    std::string ai_difficulty = "normal";  // the AI's level: "easy", "normal" or "hard"

    // The backend's rule set while a backend is held, else the newest; null before `load`.
    std::shared_ptr<GameRules> get_rules() const;
    // The newest rule set whether or not a backend is held; null before `load`.
    std::shared_ptr<GameRules> get_default_rules() const;
    // The rule set of `version`: one loaded this run (the newest of that version), else the
    // kept earlier set "data/rules-MAJOR.MINOR.PATCH.json" of the resource tree (read once);
    // null when the client has none. Stored duels are read and replayed under their own set.
    std::shared_ptr<GameRules> rules_of_version(const Version& version);
    // Loads the text into a new rule set, appends it (whatever its version, replacing an entry
    // of the same version) and saves; a set identical to the newest changes nothing.
    // A text the rules library refuses is not appended; false then.
    bool update_rules(const std::string& json_string);

    // Writes the whole saved data file atomically (temporary file, flush, rename; mode 0600).
    // False, with one log line, when it cannot; the old file and the fields stay as they are.
    // Never writes in a run whose unreadable file could not be moved aside.
    bool save();
    // Loads the built-in rule set, then the saved fields and a newer saved rule set.
    void load();

    // The whole text of the built-in rule set "data/rules.json"; nullopt, with a log line,
    // when it cannot be read.
    std::optional<std::string> builtin_rules_text() const;

    // The one line `save` writes (without its line end), from the current fields.
    std::string saved_data_text() const;

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& res_dir() const { return res_dir_; }
    std::filesystem::path saved_data_path() const;

    // Releases the backend, when one is held.
    void remove_backend();
    // Detaches a running tutorial overlay from its parent (which ends it and its lessons),
    // forgets it and sets the tooltip minimum open time back to 0.
    void remove_tutorial_overlay();
    // Tooltips (shell/global_overlays.cpp). At most one is open: `tooltip`, cleared at the very
    // start of a close. An unforced close is refused while fewer than
    // `tooltip_min_open_time` ms have passed since `tooltip_open_time` (the latest summon).
    WeakRef<Tooltip> tooltip;
    uint64_t tooltip_open_time = 0;
    uint64_t tooltip_min_open_time = 0;
    // Once for every tooltip closed, with the rich text it showed.
    Signal<const std::string&> tooltip_closed;
    // Closes any open tooltip (forced) and opens one above or below the target; the task
    // finishes when it has appeared (or its appearing was cut short by a close).
    Task<> summon_tooltip(Control* target, std::string text);
    void close_tooltip(bool force = false);
    // "[b]name[/b]\ntext" of the spell or sticky; nothing to wait on. A note (why a spell is
    // locked) comes last, on a line of its own.
    void summon_spell_tooltip(Control* target, const Spell& spell, const std::string& note = "");
    void summon_sticky_tooltip(Control* target, const Sticky& sticky);

    // Notifications and popups (shell/global_overlays.cpp). A popup is on top of everything,
    // removes itself when answered and then reports `popup_closed`, which a sequence can
    // co_await.
    // A notification with an action names its `kind`: a newer one of the kind replaces it.
    void summon_notification(std::string text, bool sticky = false,
                             std::function<void()> on_click = {}, std::string kind = {});
    ConfirmPopup* summon_confirm(std::string text);
    TextEntryPopup* summon_text_entry(std::optional<std::string> text,
                                      std::optional<std::string> default_text);
    // A "+N" / "-N" label floating next to the target in the colour; nothing to wait on.
    void summon_delta(Control* target, int value, Color color);
    // Text from outside (a player's name, a server message) for use inside rich text: its
    // characters show as they are, tags included.
    static std::string escape_rich_text(std::string_view text);
    // A name or code from outside inside a sentence of rich text (a popup, the banner, a
    // row): elided to `width` pixels at `font_size`, then escaped, so the sentence keeps its
    // shape whatever the server sends. The default holds 32 usual characters at the popups'
    // size.
    static constexpr float name_width = 480;
    static constexpr int name_font_size = 26;
    static std::string outside_name(std::string_view name, float width = name_width,
                                    int font_size = name_font_size);

    // Asset lookup. A resource path that does not load falls back to the default path.
    static std::shared_ptr<Texture> load_or(const std::string& path,
                                            const std::string& default_path);
    // "art-built/<type>/<id>.png", else the type's placeholder; an id with any character but
    // ASCII letters, digits, "_" and "-" never becomes part of a path.
    static std::shared_ptr<Texture> get_thing_texture(const std::string& type,
                                                      const std::string& id);
    static std::shared_ptr<Texture> get_book_texture(const std::string& id);
    static std::shared_ptr<Texture> get_spell_texture(const std::string& id);
    static std::shared_ptr<Texture> get_sticky_texture(const std::string& id);
    static bool is_safe_asset_id(std::string_view id);
    // True when the spell of the rule set in force is not its book's tech spell (false for
    // an unknown spell).
    bool is_not_tech_spell(const std::string& spell_id) const;

    // Spell buttons (components/global_spell_buttons.cpp). One new button per spell id, in
    // order, not yet on screen, each set up as by update_spell_buttons with the same arguments.
    std::vector<std::unique_ptr<SpellButton>> make_spell_buttons(
        const std::vector<std::string>& spells, bool show_stats = false, bool appear_anim = false,
        const SpellFilter& enabled_filter = nullptr, const SpellFilter& unlocked_filter = nullptr,
        const SpellFilter& unlockable_filter = nullptr);
    // Updates the buttons in place, pairwise with the spells; spells beyond the buttons are
    // ignored, and fewer spells than buttons is logged.
    void update_spell_buttons(const std::vector<SpellButton*>& buttons,
                              const std::vector<std::string>& spells, bool show_stats = false,
                              bool appear_anim = false, const SpellFilter& enabled_filter = nullptr,
                              const SpellFilter& unlocked_filter = nullptr,
                              const SpellFilter& unlockable_filter = nullptr);

    // Moves the element to `destination` over `seconds` with a `Tweener` on the root of its
    // element tree; returns at once. Null, with a log line, for an element outside the tree.
    std::unique_ptr<Tweener> tween(Control* element, Vec2 destination, double seconds);

private:
    void apply_saved_fields(const Json& saved);
    void load_builtin_rules();
    void load_saved_rules(const Json& saved_rules);
    // The newest rule set as JSON text ("null" when there is none).
    std::string newest_rules_text() const;
    // Renames an unreadable saved file aside before anything overwrites it; when that fails,
    // sets `save_blocked_`.
    void move_saved_data_aside();

    // Kept earlier sets read by rules_of_version (a set that did not load stays null).
    std::map<Version, std::shared_ptr<GameRules>> kept_rules_;
    bool save_blocked_ = false;
    std::optional<std::string> last_saved_;  // the text this run last wrote
    std::filesystem::path data_dir_;
    std::filesystem::path res_dir_;
};

// The one `Global` of the running client (or of the running test). It must exist.
Global& global();
// True while a `Global` exists.
bool has_global();

}  // namespace duel
