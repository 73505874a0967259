/*
 * Holds the pointer behind global() and moves the saved fields between memory and one line of JSON
 * on disk. load reads that line, takes an empty object when it is absent or unusable, then sets up
 * the built-in rules, the fields and the saved rules in that order. save goes the other way,
 * building the text from the current fields and replacing the file unless the text equals the last
 * one written. load must come before the first save, which would otherwise overwrite the file with
 * default fields. save_blocked_ ties the two together: it is set when an unusable file could not
 * be renamed, and save then refuses to write.
 */
#include "global/global.h"

#include "global/backend.h"
#include "global/data_dir.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/random.h"
#include "rules/bounded_json.h"
#include "rules/rules_log.h"
#include "rules/strategy.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace duel {

namespace {

// Not owned: the constructor and make_current set it, and the destructor clears it.
Global* current_global = nullptr;

// The saved data file's name inside the data directory.
constexpr const char* kSavedDataName = "saved_data.json";

Json optional_text(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// A saved text field: text or null; anything else takes the default (null).
std::optional<std::string> text_field(const Json& saved, const char* key) {
    // An absent key and a stored null both arrive here as null, so neither is logged; only a value
    // of another type is.
    Json value = Global::dict_has(saved, key, nullptr);
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_null()) log_line(std::string("Saved field ") + key + " has the wrong type");
    return std::nullopt;
}

bool bool_field(const Json& saved, const char* key, bool default_value) {
    // An absent key yields the default, which is a boolean and passes without a log line. A stored
    // null is not a boolean, so it is logged and replaced by the default.
    Json value = Global::dict_has(saved, key, default_value);
    if (value.is_boolean()) return value.get<bool>();
    log_line(std::string("Saved field ") + key + " has the wrong type");
    return default_value;
}

}  // namespace

Global::Global(std::filesystem::path data_dir, std::filesystem::path res_dir)
    : data_dir_(std::move(data_dir)), res_dir_(std::move(res_dir)) {
    // The newest Global takes over at once; an earlier one that still lives becomes current again
    // only through make_current.
    current_global = this;
    // The rules library's lines go into the client's log.
    set_rules_log_sink([](std::string_view line) { log_line(line); });
}

Global::~Global() {
    // The backend may still reach `global()` while it is released.
    backend.reset();
    // Another Global may have become current meanwhile, and its pointer must survive this one's
    // end.
    if (current_global == this) current_global = nullptr;
}

void Global::make_current() { current_global = this; }

Global& global() {
    if (!current_global) {
        log_line("FATAL: global() called while no Global exists");
        std::abort();
    }
    return *current_global;
}

bool has_global() { return current_global != nullptr; }

// The first differing position decides, so 1.10.0 against 1.9.7 gives 1 at the second number and
// the patch is not looked at.
int Global::compare_versions(const Version& a, const Version& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] < b[i]) return -1;
        if (a[i] > b[i]) return 1;
    }
    return 0;
}

std::optional<Version> Global::string_to_version(std::string_view text) {
    Version version{};
    size_t position = 0;
    for (size_t part = 0; part < version.size(); ++part) {
        size_t end = part + 1 < version.size() ? text.find('.', position) : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view digits = text.substr(position, end - position);
        // from_chars would accept a minus sign, so the first character must be a digit.
        if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
        auto [last, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), version[part]);
        // Refuses a number too large for int as well as characters left over after the digits.
        if (error != std::errc() || last != digits.data() + digits.size()) return std::nullopt;
        position = end + 1;
    }
    return version;
}

std::string Global::version_to_string(const Version& version) {
    // Three ints of at most 11 characters, two dots and the terminator take 36 bytes, so the text
    // is not cut.
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", version[0], version[1], version[2]);
    return text;
}

Json Global::dict_has(const Json& dict, const std::string& key, const Json& default_value) {
    if (!dict.is_object()) return default_value;
    auto found = dict.find(key);
    return found != dict.end() ? *found : default_value;
}

std::filesystem::path Global::saved_data_path() const { return data_dir_ / kSavedDataName; }

void Global::remove_backend() { backend.reset(); }

std::string Global::saved_data_text() const {
    // Written piece by piece: copying the queued states into one object first costs more
    // than writing them.
    std::string text = "{";
    // Appends one key and its value, which must already be JSON text. The keys are written
    // unescaped, so they have to be plain names; a length above 1 means a field already follows
    // the brace and a comma is due.
    auto field = [&text](const char* key, const std::string& value_text) {
        if (text.size() > 1) text += ',';
        text += '"';
        text += key;
        text += "\":";
        text += value_text;
    };
    field("auth_uuid", to_text(optional_text(auth_uuid)));
    field("auth_pwd", to_text(optional_text(auth_pwd)));
    field("first_play", first_play ? "true" : "false");
    field("user_name", to_text(optional_text(user_name)));
    field("friend_code", to_text(optional_text(friend_code)));
    // Whichever set is newest goes in, the built-in one included; load_saved_rules drops it on
    // reading unless it is strictly newer than the built-in set.
    field("rules", newest_rules_text());
    field("multiplayer_wins", multiplayer_wins ? std::to_string(*multiplayer_wins) : "null");
    std::string games = "[";
    for (const UnsubmittedGame& game : unsubmitted_games) {
        if (games.size() > 1) games += ',';
        games += '[';
        games += to_text(Json(game.version));
        games += ',';
        // A null state is written as an empty object, because apply_saved_fields drops an entry
        // whose second element is not an object.
        games += game.state ? to_text(*game.state) : std::string("{}");
        games += ',';
        games += to_text(Json(game.game_id));
        games += "]";
    }
    games += "]";
    field("unsubmitted_games", games);
    field("music_muted", music_muted ? "true" : "false");
    field("sfx_muted", sfx_muted ? "true" : "false");
    field("ai_difficulty", to_text(Json(ai_difficulty)));
    text += "}";
    return text;
}

bool Global::save() {
    if (save_blocked_) {
        log_line("Not saving: the unreadable save data could not be moved aside.");
        return false;
    }
    // The line end belongs to the compared text too, so last_saved_ matches the file byte for
    // byte.
    std::string text = saved_data_text() + "\n";
    // Written only when its content changes.
    if (last_saved_ && *last_saved_ == text) return true;
    if (!ensure_data_dir(data_dir_)) return false;
    if (!write_file_atomically(saved_data_path(), text)) return false;
    // Remembered only after the write succeeded; a failed save is therefore tried again by the
    // next call even if no field changed.
    last_saved_ = std::move(text);
    return true;
}

// Overwrites every saved field except the rule set, so an empty object resets them all to their
// defaults and nothing from an earlier load lingers.
void Global::apply_saved_fields(const Json& saved) {
    auth_uuid = text_field(saved, "auth_uuid");
    auth_pwd = text_field(saved, "auth_pwd");
    first_play = bool_field(saved, "first_play", true);
    user_name = text_field(saved, "user_name");
    friend_code = text_field(saved, "friend_code");

    Json wins = dict_has(saved, "multiplayer_wins", nullptr);
    multiplayer_wins.reset();
    // A number with a fraction or exponent is parsed as floating point and is refused here,
    // leaving the count unset.
    if (wins.is_number_integer()) {
        multiplayer_wins = wins.get<long long>();
    } else if (!wins.is_null()) {
        log_line("Saved field multiplayer_wins has the wrong type");
    }

    // Each queued duel must be [version text, state object, game id]; a file written before
    // games had ids has pairs, which get a new id. A malformed entry is dropped alone so that
    // the others are still sent.
    unsubmitted_games.clear();
    Json games = dict_has(saved, "unsubmitted_games", Json::array());
    if (!games.is_array()) {
        log_line("Saved field unsubmitted_games has the wrong type");
    } else {
        for (const Json& game : games) {
            if (game.is_array() &&
                (game.size() == 2 || (game.size() == 3 && game[2].is_string())) &&
                game[0].is_string() && game[1].is_object()) {
                // The entry is built without an id and so gets a fresh one from the member's
                // initializer; the next line replaces it when the file holds one, so that the
                // server still recognises a game sent before.
                unsubmitted_games.push_back(
                    {game[0].get<std::string>(), std::make_shared<const Json>(game[1])});
                if (game.size() == 3) unsubmitted_games.back().game_id = game[2].get<std::string>();
            } else {
                log_line("Dropped a malformed entry of unsubmitted_games");
            }
        }
    }

    music_muted = bool_field(saved, "music_muted", false);
    sfx_muted = bool_field(saved, "sfx_muted", false);

    // Only a level the AI knows; anything else is the usual one.
    Strategy::Level level = Strategy::Level::NORMAL;
    const std::optional<std::string> difficulty = text_field(saved, "ai_difficulty");
    if (difficulty && !Strategy::level_of_name(*difficulty, level))
        log_line("Saved field ai_difficulty names no level; using normal");
    // Stored through level_name, so the field holds a name from Strategy and not the raw text of
    // the file.
    ai_difficulty = Strategy::level_name(level);
}

std::string UnsubmittedGame::new_game_id() {
    std::string id = secure_random_hex(16);
    if (!id.empty()) return id;
    // No secure source (logged): the id only tells this account's games apart.
    Random random(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Two 64-bit values of 16 hex digits each, zero-padded, make 32 characters plus the
    // terminator.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", (unsigned long long)random.next_u64(),
                  (unsigned long long)random.next_u64());
    return text;
}

// The file is kept for whoever can still recover it (the account, unsubmitted duels): it is
// renamed to "saved_data.json.<UTC time>.unreadable"; a name taken gets a counter.
void Global::move_saved_data_aside() {
    char stamp[32] = "unknown-time";
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&t, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::filesystem::path from = saved_data_path();
    std::error_code ec;
    // With n at 0 the name has no counter, then come "-1" to "-99". Only a taken name moves on to
    // the next; a failed rename ends the loop, since another name would not help. If all 100 are
    // taken, ec is clear and the log line gives no reason.
    for (int n = 0; n < 100; ++n) {
        char suffix[64];
        if (n)
            std::snprintf(suffix, sizeof suffix, ".%s-%d.unreadable", stamp, n);
        else
            std::snprintf(suffix, sizeof suffix, ".%s.unreadable", stamp);
        std::filesystem::path to = from;
        to += suffix;
        // Checked first because rename replaces an existing file on POSIX systems, which would
        // destroy an earlier copy.
        if (std::filesystem::exists(to, ec)) continue;
        std::filesystem::rename(from, to, ec);
        if (!ec) {
            log_line("Moved the unreadable save data aside to " + to.string());
            return;
        }
        break;
    }
    save_blocked_ = true;
    std::string line = "Could not move the unreadable save data aside";
    if (ec) line += ": " + ec.message();
    line += "; nothing is saved this run.";
    log_line(line);
}

void Global::load() {
    std::string error;
    std::optional<std::string> line = read_first_line(saved_data_path(), &error);
    Json saved = Json::object();
    // Both are reset before reading: move_saved_data_aside may block saving again below, and the
    // first save after a load has to write even if its text equals one written earlier.
    save_blocked_ = false;
    last_saved_.reset();
    if (!line) {
        // No line and no error means there is no file yet, as on a first run, so nothing needs
        // moving aside.
        if (error.empty()) {
            log_line("No save data.");
        } else {
            log_line("Could not read " + saved_data_path().string() + ": " + error);
            move_saved_data_aside();
        }
    } else {
        Json parsed;
        const JsonRead read = read_bounded_json(*line, parsed);
        if (read == JsonRead::ok && parsed.is_object()) {
            saved = std::move(parsed);
        } else {
            log_line(read == JsonRead::too_deep
                         ? "Save data nests too deep; starting afresh."
                         : "Save data is not a JSON object; starting afresh.");
            move_saved_data_aside();
        }
    }

    // Has to precede load_saved_rules, which compares against app_version and appends to the list
    // that this call clears and refills.
    load_builtin_rules();
    apply_saved_fields(saved);
    load_saved_rules(dict_has(saved, "rules", nullptr));
}

}  // namespace duel
