/*
 * Builds, stores, prints and advances the state of a two-player duel. A state is filled from book
 * ids, from JSON, from a view or by replaying another duel; data_ stays null until one of these
 * succeeds, and the methods that need rule data test it first. The two loaders parse into a local
 * DuelCore, catch what the readers throw, and touch the members only once everything is accepted.
 * A played turn goes through plan_turn, into history_, then through resolve_turn, which works on
 * core_. JSON is written by two routes, a tree and direct text, which must keep the same keys in
 * the same order.
 */
#include "rules/game_state.h"

#include <algorithm>

#include "rules/game_view.h"
#include "rules/json_read.h"
#include "rules/json_text.h"
#include "rules/resolve.h"
#include "rules/rules_log.h"

namespace duel {

using detail::fail;
using detail::Json;

GameState::GameState() = default;
GameState::~GameState() = default;
// Memberwise copying is enough: the Book and Sticky pointers in core_ come from the rule data, and
// the copy's data_ shares ownership of it. Since the copy operations are declared and no move is,
// std::move on a GameState also copies.
GameState::GameState(const GameState&) = default;
GameState& GameState::operator=(const GameState&) = default;

namespace {

PlayerRecord fresh_player(const RuleData& d, std::vector<const Book*> books) {
    PlayerRecord p;
    p.hp = p.max_hp = d.start_hp;
    p.mp = d.start_mp;
    p.mp_regen = d.start_regen;
    // Sized before books is moved from below, as its size can't be relied on afterwards. Two books
    // give tech {0, 0}.
    p.tech.assign(books.size(), 0);
    p.books = std::move(books);
    return p;
}

// Turns ids into pointers to the rule data's books and keeps their order, because tech levels are
// matched to books by index. It throws on a bad list, so callers run it inside their try block.
std::vector<const Book*> read_books(const RuleData& d, const std::vector<std::string>& ids,
                                    const std::string& where) {
    if (ids.empty() || ids.size() > 3) fail(where + " needs 1 to 3 books");
    std::vector<const Book*> books;
    for (const std::string& id : ids) {
        const Book* b = d.book(id);
        if (!b) fail(where + " names the unknown book \"" + id + "\"");
        // Compares the books found rather than the ids, so two ids that led to one book would be
        // refused too.
        if (std::find(books.begin(), books.end(), b) != books.end())
            fail(where + " has \"" + id + "\" twice");
        books.push_back(b);
    }
    return books;
}

Json duration_json(const Duration& d) {
    Json j = Json::object();
    j["unit"] = to_name(d.unit);
    // A full-game duration has no amount to count down, so the key is left out; read_duration and
    // put_player follow the same rule.
    if (d.unit != FULL_GAME) j["amount"] = d.amount;
    return j;
}

Duration read_duration(const Json& v, const std::string& where) {
    Duration d;
    d.unit = detail::enum_field(v, "unit", where, duration_unit_from_name);
    // For FULL_GAME the amount is set to 0 without looking at the input, so such durations compare
    // equal after loading whatever amount the JSON carried.
    d.amount = d.unit == FULL_GAME ? 0 : detail::int_field(v, "amount", where, 0, 1000);
    return d;
}

// Checks only the form of an action: at most 16 ids, each a known spell. Whether the player could
// cast them at that point is not tested here; replay does that with is_valid_action. An empty list
// is the empty action.
Action read_action(const RuleData& d, const Json& v, const std::string& where) {
    if (!v.is_array() || v.size() > 16) fail(where + " is not a list of spell ids");
    Action a;
    for (const Json& id : v) {
        if (!id.is_string()) fail(where + " holds a non-string");
        if (!d.spell(id.get_ref<const std::string&>())) fail(where + " names an unknown spell");
        a.push_back(id.get<std::string>());
    }
    return a;
}

}  // namespace

// The object keeps insertion order, so the order of these assignments is the order of the printed
// keys. A key added, renamed or moved here needs the same change in put_player.
Json player_json(const PlayerRecord& p) {
    Json j = Json::object();
    j["hp"] = p.hp;
    j["max_hp"] = p.max_hp;
    j["mp"] = p.mp;
    j["mp_regen"] = p.mp_regen;
    j["tech"] = p.tech;
    Json books = Json::array();
    for (const Book* b : p.books) books.push_back(b->get_id());
    j["books"] = std::move(books);
    Json stickies = Json::array();
    for (const StickyInstance& s : p.stickies) {
        Json one = Json::object();
        one["sticky"] = s.sticky->get_id();
        one["amount"] = s.amount;
        one["duration"] = duration_json(s.duration);
        stickies.push_back(std::move(one));
    }
    j["stickies"] = std::move(stickies);
    return j;
}

// Json::array is needed instead of a bare brace list. The library reads a brace list of
// two-element arrays that start with a string as an object, so a turn with two spells per player
// would print as key and value pairs.
Json turn_json(const Turn& t) { return Json::array({Json(t[0]), Json(t[1])}); }

bool GameState::init(const RulesPtr& rules, const std::array<std::vector<std::string>, 2>& books) {
    if (!rules || !rules->data()) {
        rules_log("GameState: init without a loaded rule set");
        return false;
    }
    const RuleData& d = *rules->data();
    // read_books reports a bad list by throwing; the catch below turns that into a log line and
    // false.
    try {
        DuelCore core;
        for (int p = 0; p < 2; ++p) {
            core.players[static_cast<std::size_t>(p)] = fresh_player(
                d,
                read_books(d, books[static_cast<std::size_t>(p)], "player " + std::to_string(p)));
        }
        // Reached only when both players' books were accepted, so a refused init leaves the duel
        // already held here as it was.
        core_ = std::move(core);
    } catch (const std::exception& e) {
        rules_log(std::string("GameState: init refused: ") + e.what());
        return false;
    }
    rules_ = rules;
    data_ = rules->data();
    // The new core starts at turn 0, and the history has to be just as long.
    history_.clear();
    return true;
}

std::array<std::vector<std::string>, 2> GameState::book_ids() const {
    std::array<std::vector<std::string>, 2> ids;
    for (std::size_t p = 0; p < 2; ++p)
        for (const Book* b : core_.players[p].books) ids[p].push_back(b->get_id());
    return ids;
}

// The duel held here is replaced as soon as the books are accepted. On turn_invalid this state
// keeps the turns played so far: if the third stored turn fails, the history holds two.
GameState::Replay GameState::replay(const RulesPtr& rules, const GameState& stored) {
    if (!init(rules, stored.book_ids())) return Replay::books_refused;
    for (const Turn& turn : stored.history()) {
        // A turn stored after the duel was already won counts as invalid. Both actions are checked
        // against the state before the turn, and the check can't be left to simulate, which would
        // play a bad action as the empty one and go on.
        if (!winners().empty() || !is_valid_action(0, turn[0]) || !is_valid_action(1, turn[1]))
            return Replay::turn_invalid;
        simulate(turn);
    }
    return Replay::ok;
}

bool GameState::init_json(const RulesPtr& rules, const Json& object) {
    if (!rules || !rules->data()) {
        rules_log("GameState: init_json without a loaded rule set");
        return false;
    }
    const RuleData& d = *rules->data();
    try {
        DuelCore core;
        const Json& players = detail::array_field(object, "players", "the state");
        if (players.size() != 2) fail("the state does not have two players");
        for (std::size_t i = 0; i < 2; ++i) {
            const Json& pj = players[i];
            const std::string where = "player " + std::to_string(i);
            PlayerRecord& p = core.players[i];
            std::vector<std::string> ids;
            for (const Json& b : detail::array_field(pj, "books", where)) {
                if (!b.is_string()) fail(where + ".books holds a non-string");
                ids.push_back(b.get<std::string>());
            }
            // Books are read before tech, whose length and level limits depend on them.
            p.books = read_books(d, ids, where);
            // hp takes the reader's default range, so zero and negative values load, while max_hp
            // must be at least 1 and mp at least 0.
            p.hp = detail::int_field(pj, "hp", where);
            p.max_hp = detail::int_field(pj, "max_hp", where, 1);
            p.mp = detail::int_field(pj, "mp", where, 0);
            p.mp_regen = detail::int_field(pj, "mp_regen", where);
            const Json& tech = detail::array_field(pj, "tech", where);
            if (tech.size() != p.books.size()) fail(where + ".tech does not match its books");
            for (std::size_t b = 0; b < tech.size(); ++b) {
                // The upper limit is the spell count of the book at the same index: with 3 spells,
                // levels 0 to 3 are accepted.
                int level =
                    detail::read_int(tech[b], where + ".tech", 0, p.books[b]->spell_count());
                p.tech.push_back(level);
            }
            for (const Json& sj : detail::array_field(pj, "stickies", where)) {
                StickyInstance s;
                const std::string& id = detail::string_field(sj, "sticky", where + " sticky");
                s.sticky = d.sticky(id);
                if (!s.sticky) fail(where + " has the unknown sticky \"" + id + "\"");
                // One of each kind (so no more than the rule set's stickies): a flood of
                // stickies from outside stops here, at the first repeated kind.
                for (const StickyInstance& held : p.stickies)
                    if (held.sticky == s.sticky)
                        fail(where + " holds the sticky \"" + id + "\" twice");
                s.amount = detail::int_field(sj, "amount", where + " sticky");
                s.duration = read_duration(detail::field(sj, "duration", where + " sticky"),
                                           where + " sticky");
                p.stickies.push_back(s);
            }
        }
        std::vector<Turn> history;
        for (const Json& tj : detail::array_field(object, "history", "the state")) {
            if (!tj.is_array() || tj.size() != 2)
                fail("a turn of the history is not a pair of actions");
            history.push_back(
                {read_action(d, tj[0], "an action"), read_action(d, tj[1], "an action")});
        }
        if (history.size() > 10000) fail("the history is too long");
        // The turn count is derived from the history, not read. Four stored turns give turn 4, so
        // a turn_number in the input must be 5; without that key the history alone decides.
        core.turn = static_cast<int>(history.size());
        if (object.contains("turn_number") &&
            detail::int_field(object, "turn_number", "the state") != core.turn + 1) {
            fail("the state's turn_number does not match its history");
        }
        // Core and history are replaced together after the last check, so they can't disagree and
        // a refused load changes nothing.
        core_ = std::move(core);
        history_ = std::move(history);
    } catch (const std::exception& e) {
        rules_log(std::string("GameState: init_json refused: ") + e.what());
        return false;
    }
    rules_ = rules;
    data_ = rules->data();
    return true;
}

// A view holds a whole GameState, so this is a plain copy, history and shared rule data included.
// An empty view leaves the current state alone.
bool GameState::of_game_view(const GameView& view) {
    if (!view.is_initialized()) {
        rules_log("GameState: of_game_view of an empty view");
        return false;
    }
    *this = view.state();
    return true;
}

// Before a duel is loaded this is an empty object, which append_json_text matches with its literal
// braces.
Json GameState::as_json() const {
    Json j = Json::object();
    if (!data_) return j;
    j["rules_version"] = data_->version;
    j["turn_number"] = turn_number();
    Json players = Json::array();
    for (const PlayerRecord& p : core_.players) players.push_back(player_json(p));
    j["players"] = std::move(players);
    Json history = Json::array();
    for (const Turn& t : history_) history.push_back(turn_json(t));
    j["history"] = std::move(history);
    return j;
}

namespace {

using detail::put_int;
using detail::put_string;

// Puts a comma before each element but the first, so an empty list becomes []. The callback writes
// its element straight to the output.
template <typename T, typename F>
void put_list(std::string& out, const std::vector<T>& items, F&& put) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        put(items[i]);
    }
    out += ']';
}

// Text twin of player_json: keys, order and the omitted full-game amount must agree with it, or
// the two outputs differ.
void put_player(std::string& out, const PlayerRecord& p) {
    out += "{\"hp\":";
    put_int(out, p.hp);
    out += ",\"max_hp\":";
    put_int(out, p.max_hp);
    out += ",\"mp\":";
    put_int(out, p.mp);
    out += ",\"mp_regen\":";
    put_int(out, p.mp_regen);
    out += ",\"tech\":";
    put_list(out, p.tech, [&](int level) { put_int(out, level); });
    out += ",\"books\":";
    put_list(out, p.books, [&](const Book* b) { put_string(out, b->get_id()); });
    out += ",\"stickies\":";
    put_list(out, p.stickies, [&](const StickyInstance& st) {
        out += "{\"sticky\":";
        put_string(out, st.sticky->get_id());
        out += ",\"amount\":";
        put_int(out, st.amount);
        out += ",\"duration\":{\"unit\":";
        put_string(out, to_name(st.duration.unit));
        if (st.duration.unit != FULL_GAME) {
            out += ",\"amount\":";
            put_int(out, st.duration.amount);
        }
        out += "}}";
    });
    out += '}';
}

}  // namespace

// Both actions are written even when empty, so a turn in which nobody casts is [[],[]].
void turn_text(std::string& out, const Turn& t) {
    out += '[';
    for (std::size_t p = 0; p < 2; ++p) {
        if (p) out += ',';
        put_list(out, t[p], [&](const std::string& id) { put_string(out, id); });
    }
    out += ']';
}

std::string GameState::as_json_text() const {
    std::string text;
    append_json_text(text);
    return text;
}

void GameState::append_json_text(std::string& out, int view_player_id) const {
    if (!data_) {
        out += "{}";
        return;
    }
    out += "{\"rules_version\":[";
    put_int(out, data_->version[0]);
    out += ',';
    put_int(out, data_->version[1]);
    out += ',';
    put_int(out, data_->version[2]);
    out += "],\"turn_number\":";
    put_int(out, turn_number());
    out += ",\"players\":[";
    put_player(out, core_.players[0]);
    out += ',';
    put_player(out, core_.players[1]);
    out += "],\"history\":";
    put_list(out, history_, [&](const Turn& t) { turn_text(out, t); });
    // Any other id, such as the default -1, leaves the key out and gives the state's own text. It
    // has to stay the last member, because GameView::text_of_state_text adds it by replacing the
    // closing brace.
    if (view_player_id == 0 || view_player_id == 1) {
        out += ",\"view_player_id\":";
        put_int(out, view_player_id);
    }
    out += '}';
}

// Unknown ids are refused here; valid_spells then judges the whole list against the player's
// current record, so the answer can change after each turn. An empty action reaches it with a size
// of 0.
bool GameState::is_valid_action(int player, const Action& action) const {
    if (!data_ || (player != 0 && player != 1)) return false;
    std::vector<const Spell*> spells;
    spells.reserve(action.size());
    for (const std::string& id : action) {
        const Spell* s = data_->spell(id);
        if (!s) return false;
        spells.push_back(s);
    }
    return valid_spells(*data_, core_.players[static_cast<std::size_t>(player)], spells.data(),
                        spells.size());
}

void GameState::simulate(const Turn& actions) {
    if (!data_) {
        rules_log("GameState: simulate without a duel");
        return;
    }
    // Planning comes first because it needs the core as it stood before the turn. What enters the
    // history is the plan's recorded turn, not the caller's actions, since the two can differ.
    TurnPlan plan = plan_turn(*data_, core_, actions);
    history_.push_back(plan.recorded);
    resolve_turn(*data_, core_, plan.spells, nullptr);
}

// The result is also empty when no duel is loaded; is_initialized tells that apart from a running
// one.
std::vector<int> GameState::winners() const {
    if (!data_) return {};
    return duel_winners(*data_, core_);
}

}  // namespace duel
