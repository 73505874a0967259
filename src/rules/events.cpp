// Event records: the JSON form of resolution events, and replaying them on a state.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "rules/json_read.h"
#include "rules/json_text.h"
#include "rules/resolve.h"
#include "rules/rules_log.h"

namespace duel {

using detail::Json;

Json turn_json(const Turn& t);
void turn_text(std::string& out, const Turn& t);

namespace {

// Indexed by EvType when writing and searched by name when reading, where the position found
// becomes the enumerator. The order must therefore follow EvType exactly.
constexpr std::array<const char*, static_cast<std::size_t>(EvType::OTHER) + 1> kTypes{
    "turn_actions",
    "time_point",
    "fire_spell",
    "player_mp",
    "effect",
    "spell_countered",
    "spell_hit",
    "spell_blocked",
    "sticky_amount_changed",
    "sticky_duration_changed",
    "sticky_activated",
    "sticky_expired",
    "other"};
// The array takes its size from OTHER, so a new enumerator without a name leaves a null pointer at
// the end and fails here at compile time. The order of the names is not checked.
static_assert(std::ranges::none_of(kTypes, [](const char* name) { return name == nullptr; }),
              "every event type has its name");
// In the order of Point, for the same two-way use as kTypes.
constexpr std::array<const char*, 7> kPoints{
    "turn_start",   "position_start", "spells_fired", "spells_hit_or_countered",
    "position_end", "turn_effects",   "turn_end"};

// A record under construction. Its keys are distinct by construction, so they go straight
// into the object's storage without the search that operator[] makes: records are built in
// every resolved turn and this is most of their cost.
class Record {
public:
    // o_ refers to the object held inside j_, so j_ has to be declared, and thus initialised,
    // before it.
    Record() : j_(Json::object()), o_(j_.get_ref<Json::object_t&>()) { o_.reserve(6); }
    template <typename V>
    Record& put(const char* key, V&& value) {
        // Nothing looks for an existing key: putting the same key twice would store two members.
        o_.emplace_back(key, Json(std::forward<V>(value)));
        return *this;
    }
    template <typename F>
    Record& put_object(const char* key, F&& fill) {
        // The nested record is filled completely before it is moved into this one, so `fill` must
        // write to the record it is given, not to the outer one.
        Record inner;
        fill(inner);
        o_.emplace_back(key, inner.take());
        return *this;
    }
    Record& put_turn(const char* key, const Turn* t) {
        // Without a turn it writes two empty lists, keeping the shape of one list per player that
        // ev_from_json demands.
        return put(key, t ? turn_json(*t) : Json::array({Json::array(), Json::array()}));
    }
    // Hands the object over and leaves j_ empty, so nothing may be put into the record afterwards.
    Json take() { return std::move(j_); }

private:
    Json j_;
    Json::object_t& o_;
};

// The same record written as text, member by member, into `out`.
class TextRecord {
public:
    // The constructor writes the opening brace and the destructor the closing one. The text is a
    // complete object only once the writer has gone out of scope.
    explicit TextRecord(std::string& out) : out_(out) { out_ += '{'; }
    ~TextRecord() { out_ += '}'; }
    // A copy would write a second closing brace when destroyed.
    TextRecord(const TextRecord&) = delete;
    TextRecord& operator=(const TextRecord&) = delete;
    TextRecord& put(const char* key, int value) {
        key_(key);
        detail::put_int(out_, value);
        return *this;
    }
    TextRecord& put(const char* key, std::string_view value) {
        key_(key);
        detail::put_string(out_, value);
        return *this;
    }
    // Without this overload a char pointer would convert equally well to string_view and to
    // std::string, and the call would be ambiguous.
    TextRecord& put(const char* key, const char* value) {
        return put(key, std::string_view(value));
    }
    TextRecord& put(const char* key, const std::string& value) {
        return put(key, std::string_view(value));
    }
    template <typename F>
    TextRecord& put_object(const char* key, F&& fill) {
        key_(key);
        // The inner writer has its own first_, so its members are separated independently of the
        // outer ones. It closes its brace when this function returns, before the outer record can
        // write another key.
        TextRecord inner(out_);
        fill(inner);
        return *this;
    }
    TextRecord& put_turn(const char* key, const Turn* t) {
        key_(key);
        if (t)
            turn_text(out_, *t);
        else
            out_ += "[[],[]]";
        return *this;
    }

private:
    void key_(const char* key) {
        // put_key is told whether this is the first member of the object; the flag is cleared
        // after the first key and never set again.
        detail::put_key(out_, key, first_);
        first_ = false;
    }
    std::string& out_;
    bool first_ = true;
};

template <typename R>
void duration_fields(R& r, const Duration& d) {
    r.put("unit", to_name(d.unit));
    // A full-game duration is written without an amount; the reader then fills in 0 without
    // looking for one.
    if (d.unit != FULL_GAME) r.put("amount", d.amount);
}

// One record's members, in the order the client reads them, for either writer.
template <typename R>
void ev_fields(R& j, const Ev& e, const Turn* actions) {
    // Both writers share this function, so the JSON value and the text get the same members in the
    // same order. A member added here also needs reading in ev_from_json if it is to survive a
    // round trip.
    j.put("type", kTypes[static_cast<std::size_t>(e.type)]);
    switch (e.type) {
        case EvType::TURN_ACTIONS:
            j.put("turn", e.value);
            j.put_turn("actions", actions);
            break;
        case EvType::TIME_POINT:
            j.put("point", kPoints[static_cast<std::size_t>(e.point)]);
            // An index of -1 means the point belongs to no position; the key is then left out, and
            // the reader keeps the default -1.
            if (e.index >= 0) j.put("position", e.index);
            break;
        case EvType::FIRE_SPELL:
            j.put("player", e.player);
            j.put("index", e.index);
            // The spell pointer may be null; an empty name is then written instead of following
            // it.
            j.put("spell", e.spell ? std::string_view(e.spell->get_id()) : std::string_view());
            break;
        case EvType::PLAYER_MP:
            j.put("player", e.player);
            j.put("mp", e.value);
            j.put("change", e.amount);
            break;
        case EvType::EFFECT: {
            j.put("player", e.player);
            j.put("index", e.index);
            j.put_object("effect", [&](R& ef) {
                ef.put("kind", to_name(e.kind));
                ef.put("type", to_name(e.etype));
                ef.put("target_player", e.target);
                ef.put("amount", e.amount);
                // A sticky effect carries the sticky's id and duration, while the other kinds
                // carry the new value that results from the change. A tech effect adds the book
                // whose level changed.
                if (e.kind == EK_STICKY) {
                    ef.put("sticky",
                           e.sticky ? std::string_view(e.sticky->get_id()) : std::string_view());
                    ef.put_object("duration", [&](R& du) { duration_fields(du, e.duration); });
                } else {
                    ef.put("value", e.value);
                }
                if (e.kind == EK_TECH) ef.put("book_index", e.book_index);
            });
            break;
        }
        case EvType::SPELL_COUNTERED:
            j.put("player", e.player);
            j.put("index", e.index);
            // Written only when the caster could not pay; the reader takes a missing reason as
            // false.
            if (e.no_mana) j.put("reason", "mana");
            break;
        case EvType::SPELL_HIT:
        case EvType::SPELL_BLOCKED:
            j.put("player", e.player);
            j.put("index", e.index);
            j.put("target_player", e.target);
            if (e.type == EvType::SPELL_BLOCKED && e.sticky_index >= 0)
                j.put("sticky_index", e.sticky_index);
            break;
        case EvType::STICKY_AMOUNT:
            j.put("player", e.player);
            // For sticky events Ev::index holds the sticky's index, not a spell position, and is
            // written under "sticky_index". Ev::sticky_index is used for blocks alone.
            j.put("sticky_index", e.index);
            j.put("amount", e.amount);
            break;
        case EvType::STICKY_DURATION:
            j.put("player", e.player);
            j.put("sticky_index", e.index);
            j.put_object("duration", [&](R& du) { duration_fields(du, e.duration); });
            break;
        case EvType::STICKY_ACTIVATED:
        case EvType::STICKY_EXPIRED:
            j.put("player", e.player);
            j.put("sticky_index", e.index);
            break;
        case EvType::OTHER: break;
    }
}

}  // namespace

// `actions` is used for a TURN_ACTIONS event only and may be null.
Json ev_to_json(const Ev& e, const Turn* actions) {
    Record r;
    ev_fields(r, e, actions);
    return r.take();
}

// Reads one record strictly: a missing or mistyped field, a number out of range or an unknown id
// gives nullopt for the whole record. `actions` may be null and is written only for a turn_actions
// record.
std::optional<Ev> ev_from_json(const RuleData& d, const Json& j, Turn* actions) {
    try {
        const std::string& type = detail::string_field(j, "type", "the event");
        auto it = std::find(kTypes.begin(), kTypes.end(), type);
        if (it == kTypes.end()) return std::nullopt;
        Ev e;
        e.type = static_cast<EvType>(it - kTypes.begin());
        // "other" stands in the name table, so a record with that very type is found by the search
        // and has to be refused here.
        if (e.type == EvType::OTHER) return std::nullopt;
        // Limits a player to 0 or 1, which lets later code index the two players' arrays without
        // another check.
        auto who = [&](const char* key) { return detail::int_field(j, key, "the event", 0, 1); };
        auto duration = [&](const Json& v) {
            Duration du;
            du.unit = detail::enum_field(v, "unit", "the duration", duration_unit_from_name);
            du.amount =
                du.unit == FULL_GAME ? 0 : detail::int_field(v, "amount", "the duration", 0, 1000);
            return du;
        };
        constexpr int kBig = 1000000;
        switch (e.type) {
            case EvType::TURN_ACTIONS: {
                e.value = detail::int_field(j, "turn", "the event", 1, kBig);
                const Json& list = detail::array_field(j, "actions", "the event");
                // There must be exactly two lists, one per player, with at most 16 ids each, and
                // each id must be a spell of the rule set.
                if (list.size() != 2) return std::nullopt;
                Turn t;
                for (std::size_t p = 0; p < 2; ++p) {
                    if (!list[p].is_array() || list[p].size() > 16) return std::nullopt;
                    for (const Json& id : list[p]) {
                        if (!id.is_string() || !d.spell(id.get_ref<const std::string&>()))
                            return std::nullopt;
                        t[p].push_back(id.get<std::string>());
                    }
                }
                // Moved out only after both lists have passed, so a refused record leaves the
                // caller's turn as it was.
                if (actions) *actions = std::move(t);
                break;
            }
            case EvType::TIME_POINT: {
                const std::string& name = detail::string_field(j, "point", "the event");
                auto pt = std::find(kPoints.begin(), kPoints.end(), name);
                // A point name that is not in the table is read as TURN_END instead of refusing
                // the record.
                e.point = pt == kPoints.end() ? Point::TURN_END
                                              : static_cast<Point>(pt - kPoints.begin());
                if (j.contains("position"))
                    e.index = detail::int_field(j, "position", "the event", 0, 64);
                break;
            }
            case EvType::FIRE_SPELL:
                e.player = who("player");
                e.index = detail::int_field(j, "index", "the event", 0, 64);
                // The spell may be missing, since the position also identifies it, but a name that
                // is given has to be known.
                if (j.contains("spell")) {
                    e.spell = d.spell(detail::string_field(j, "spell", "the event"));
                    if (!e.spell) return std::nullopt;
                }
                break;
            case EvType::PLAYER_MP:
                e.player = who("player");
                e.value = detail::int_field(j, "mp", "the event", 0, kBig);
                e.amount = detail::int_field(j, "change", "the event", -kBig, kBig);
                break;
            case EvType::EFFECT: {
                e.player = who("player");
                // An effect without an index keeps -1, meaning that no spell position caused it.
                if (j.contains("index"))
                    e.index = detail::int_field(j, "index", "the event", -1, 64);
                const Json& ef = detail::field(j, "effect", "the event");
                e.kind = detail::enum_field(ef, "kind", "the effect", effect_kind_from_name);
                e.etype = detail::enum_field(ef, "type", "the effect", effect_type_from_name);
                e.target = detail::int_field(ef, "target_player", "the effect", 0, 1);
                e.amount = detail::int_field(ef, "amount", "the effect", -kBig, kBig);
                if (e.kind == EK_STICKY) {
                    e.sticky = d.sticky(detail::string_field(ef, "sticky", "the effect"));
                    if (!e.sticky) return std::nullopt;
                    e.duration = duration(detail::field(ef, "duration", "the effect"));
                } else {
                    e.value = detail::int_field(ef, "value", "the effect", -kBig, kBig);
                }
                // Only tech effects name a book, from 0 to 2; for the other kinds book_index stays
                // -1.
                if (e.kind == EK_TECH)
                    e.book_index = detail::int_field(ef, "book_index", "the effect", 0, 2);
                break;
            }
            case EvType::SPELL_COUNTERED:
                e.player = who("player");
                e.index = detail::int_field(j, "index", "the event", 0, 64);
                e.no_mana = j.contains("reason") &&
                            detail::string_field(j, "reason", "the event") == "mana";
                break;
            case EvType::SPELL_HIT:
            case EvType::SPELL_BLOCKED:
                // A hit or block by a lasting effect has no position (-1).
                e.player = who("player");
                e.index = detail::int_field(j, "index", "the event", -1, 64);
                e.target = who("target_player");
                if (e.type == EvType::SPELL_BLOCKED && j.contains("sticky_index"))
                    e.sticky_index = detail::int_field(j, "sticky_index", "the event", 0, 64);
                break;
            case EvType::STICKY_AMOUNT:
                e.player = who("player");
                e.index = detail::int_field(j, "sticky_index", "the event", 0, 64);
                e.amount = detail::int_field(j, "amount", "the event", -kBig, kBig);
                break;
            case EvType::STICKY_DURATION:
                e.player = who("player");
                e.index = detail::int_field(j, "sticky_index", "the event", 0, 64);
                e.duration = duration(detail::field(j, "duration", "the event"));
                break;
            case EvType::STICKY_ACTIVATED:
            case EvType::STICKY_EXPIRED:
                e.player = who("player");
                e.index = detail::int_field(j, "sticky_index", "the event", 0, 64);
                break;
            case EvType::OTHER: break;
        }
        return e;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TurnEvents read_turn_events(const GameRules& rules, const Json& records) {
    TurnEvents turn;
    if (!records.is_array()) {
        // Null counts as no records and passes silently; any other value that is not a list is
        // logged. Both give an empty turn.
        if (!records.is_null()) rules_log("A turn's event records are no list; none played");
        return turn;
    }
    const RuleData* d = rules.data().get();
    if (!d) {
        rules_log("A turn's event records came without a rule set; none played");
        return turn;
    }
    turn.events.reserve(records.size());
    bool has_actions = false;
    for (const Json& record : records) {
        auto type = record.is_object() ? record.find("type") : record.end();
        // The type is looked at last, because `type` may be the end iterator, which must not be
        // dereferenced.
        if (!record.is_object() || type == record.end() || !type->is_string()) {
            rules_log("Dropped an event record without a type");
            continue;
        }
        const std::string& name = type->get_ref<const std::string&>();
        // The search leaves out the last name, "other", and returns its place when nothing
        // matches. A record of type "other" and one of an unknown type thus both become an OTHER
        // event, whereas ev_from_json gives nothing for either.
        if (std::find(kTypes.begin(), kTypes.end() - 1, name) == kTypes.end() - 1) {
            turn.events.push_back(Ev{.type = EvType::OTHER});
            continue;
        }
        // A fresh turn for each record, so that a second turn_actions record cannot overwrite the
        // actions already kept.
        Turn actions;
        std::optional<Ev> e = ev_from_json(*d, record, &actions);
        // The first readable turn_actions record wins; a later one is dropped through the same
        // path as an unreadable record.
        if (e && e->type == EvType::TURN_ACTIONS && has_actions) e.reset();
        if (!e) {
            rules_log("Dropped a " + name + " event record that cannot be read");
            continue;
        }
        if (e->type == EvType::TURN_ACTIONS) {
            turn.actions = std::move(actions);
            has_actions = true;
        }
        // A cast or countered spell is named by its position; resolution also gives the spell.
        if ((e->type == EvType::FIRE_SPELL || e->type == EvType::SPELL_COUNTERED) && !e->spell) {
            // The actions are empty until a turn_actions record has been read, so a cast that
            // comes before it stays without a spell.
            const Action& action = turn.actions[static_cast<std::size_t>(e->player)];
            const auto at = static_cast<std::size_t>(e->index);
            // With two spells in the action, index 1 finds the second, while index 2 finds none:
            // the event is kept and its spell stays null.
            if (at < action.size()) e->spell = d->spell(action[at]);
        }
        turn.events.push_back(*e);
    }
    return turn;
}

// The common part of the simulate functions: plans the turn, records it in the history and
// resolves it on the state. After true, history_.back() is the turn just resolved, which the
// callers rely on; after false, state and history are unchanged.
bool GameState::resolve_recorded(const Turn& actions, std::vector<Ev>& events) {
    if (!data_) {
        rules_log("GameState: simulate_events without a duel");
        return false;
    }
    // The plan has to be made before resolve_turn changes the state, as it depends on the state
    // the turn starts from.
    TurnPlan plan = plan_turn(*data_, core_, actions);
    events.reserve(64);
    history_.push_back(std::move(plan.recorded));
    resolve_turn(*data_, core_, plan.spells, &events);
    return true;
}

TurnEvents GameState::simulate_turn_events(const Turn& actions) {
    TurnEvents turn;
    // Takes the turn as the plan recorded it, not the argument, so the result agrees with the
    // history.
    if (resolve_recorded(actions, turn.events)) turn.actions = history_.back();
    return turn;
}

Json GameState::simulate_events(const Turn& actions) {
    Json records = Json::array();
    std::vector<Ev> events;
    if (!resolve_recorded(actions, events)) return records;
    // Appends straight to the underlying array, which allows reserving room for all records at
    // once.
    auto& list = records.get_ref<Json::array_t&>();
    list.reserve(events.size());
    // The pointer into the history stays valid because nothing is added to it during the loop.
    for (const Ev& e : events) list.push_back(ev_to_json(e, &history_.back()));
    return records;
}

// Gives the records of simulate_events as text without building JSON values first. Like that
// function it plays the turn on this state, so calling both would play two turns. Without a duel
// the result is "[]".
std::string GameState::simulate_events_text(const Turn& actions) {
    std::string text = "[";
    std::vector<Ev> events;
    if (resolve_recorded(actions, events)) {
        text.reserve(events.size() * 96);
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (i) text += ',';
            // Destroyed at the end of each pass, which writes the closing brace before the next
            // comma or the final bracket.
            TextRecord r(text);
            ev_fields(r, events[i], &history_.back());
        }
    }
    text += ']';
    return text;
}

bool GameState::apply_event(const Json& event) {
    if (!data_) {
        rules_log("GameState: apply_event without a duel");
        return false;
    }
    // Filled only by a turn_actions record and left empty for the others, whose checks use the
    // history instead.
    Turn actions;
    std::optional<Ev> e = ev_from_json(*data_, event, &actions);
    if (!e) {
        rules_log("GameState: cannot read the event record; state unchanged");
        return false;
    }
    return apply_event(*e, actions);
}

bool GameState::apply_event(const Ev& e, const Turn& actions) {
    if (!data_) {
        rules_log("GameState: apply_event without a duel");
        return false;
    }
    // event_fits runs first and only reads, so an event it refuses never reaches apply_ev, which
    // works on the state itself.
    if (!event_fits(e, actions) || !apply_ev(core_, e)) {
        rules_log("GameState: the event record does not fit the state; state unchanged");
        return false;
    }
    // The turn enters the history only once its event has been applied; the spell events that
    // follow are checked against this entry.
    if (e.type == EvType::TURN_ACTIONS) history_.push_back(actions);
    return true;
}

// What apply_ev cannot see: the turn's actions. A new turn's actions must be valid for the
// state they start from; a spell event must name a position of the turn being played.
bool GameState::event_fits(const Ev& e, const Turn& actions) const {
    if (e.type == EvType::TURN_ACTIONS) {
        for (std::size_t p = 0; p < 2; ++p) {
            if (!is_valid_action(static_cast<int>(p), actions[p])) return false;
        }
        return true;
    }
    bool spell_event = e.type == EvType::FIRE_SPELL || e.type == EvType::SPELL_COUNTERED ||
                       e.type == EvType::SPELL_HIT || e.type == EvType::SPELL_BLOCKED;
    // Other events pass without a look at the actions, and so does an index of -1, which marks a
    // hit or block by a lasting effect.
    if (!spell_event || e.index < 0) return true;
    // The history must hold one entry for each turn counted in the state; otherwise its last entry
    // need not be the turn being played. The second test covers turn 0, where both sizes agree but
    // there is no entry to read.
    if (history_.size() != static_cast<std::size_t>(core_.turn) || history_.empty()) return false;
    const Action& action = history_.back()[static_cast<std::size_t>(e.player)];
    if (static_cast<std::size_t>(e.index) >= action.size()) return false;
    // An event without a spell passes on its position alone; one that names a spell must match the
    // id at that position.
    return !e.spell || e.spell->get_id() == action[static_cast<std::size_t>(e.index)];
}

// The value is used as an index without a check, so it has to be one of the declared enumerators;
// OTHER gives "other".
const char* event_type_name(EvType type) { return kTypes[static_cast<std::size_t>(type)]; }

}  // namespace duel
