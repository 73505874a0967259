#include "scenes/game_events.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace duel {
namespace {

const Json& null_json() {
    static const Json null_value;
    return null_value;
}

// The value under `key`, or null when the record is no object or lacks it.
const Json& field(const Json& record, const char* key) {
    if (!record.is_object()) return null_json();
    auto it = record.find(key);
    return it == record.end() ? null_json() : *it;
}

bool is_type(const Json& record, std::string_view type) {
    const Json& t = field(record, "type");
    return t.is_string() && t.get_ref<const std::string&>() == type;
}

bool is_effect_of_kind(const Json& record, std::string_view kind) {
    if (!is_type(record, "effect")) return false;
    const Json& k = field(field(record, "effect"), "kind");
    return k.is_string() && k.get_ref<const std::string&>() == kind;
}

// The two points inside a position after which a batch may go on.
bool point_continues_batch(const Json& time_point) {
    const Json& point = field(time_point, "point");
    if (!point.is_string()) return false;
    const std::string& p = point.get_ref<const std::string&>();
    return p == "spells_fired" || p == "spells_hit_or_countered";
}

bool changes_a_sticky(const Json& record) {
    return is_type(record, "sticky_amount_changed") || is_type(record, "sticky_duration_changed") ||
           is_type(record, "sticky_expired");
}

}  // namespace

bool events_compatible(const Json& first, const Json& second) {
    if (is_type(second, "time_point")) return true;
    if (is_type(first, "time_point") && !point_continues_batch(first)) return false;
    if (changes_a_sticky(second)) {
        // A new sticky shifts what later sticky changes of its holder point at; two changes
        // of one sticky must be seen one after the other.
        if (is_effect_of_kind(first, "sticky") &&
            field(field(first, "effect"), "target_player") == field(second, "player"))
            return false;
        if (is_type(first, "sticky_amount_changed") &&
            field(first, "player") == field(second, "player") &&
            field(first, "sticky_index") == field(second, "sticky_index"))
            return false;
    }
    if (is_type(first, "effect") && is_type(second, "effect")) {
        const Json& a = field(first, "effect");
        const Json& b = field(second, "effect");
        if (field(a, "kind") == field(b, "kind") &&
            field(a, "target_player") == field(b, "target_player"))
            return false;
    }
    if (is_type(first, "fire_spell") && is_effect_of_kind(second, "mana") &&
        field(field(second, "effect"), "target_player") == field(first, "player"))
        return false;
    return true;
}

std::vector<Json> take_event_batch(std::vector<Json>& events) {
    std::vector<Json> batch;
    size_t taken = 0;
    for (; taken < events.size(); ++taken) {
        const Json& next = events[taken];
        const bool fits = std::all_of(batch.begin(), batch.end(), [&next](const Json& shown) {
            return events_compatible(shown, next);
        });
        if (!fits) break;
        if (batch.empty() && is_type(next, "time_point")) continue;
        batch.push_back(std::move(events[taken]));
    }
    events.erase(events.begin(), events.begin() + std::ptrdiff_t(taken));
    return batch;
}

}  // namespace duel
