/*
 * Turns a JSON rule set into a cross-linked table of books, spells and stickies and answers
 * lookups against it. Text passes through the bounded parser to load_json, where RuleSetLoader
 * fills a fresh RuleData: it registers the ids first, then reads the bodies that refer to them. A
 * fault found while filling throws, load_json turns the exception into one log line and false, and
 * the table in use stays as it was. Only a complete table is moved into data_, which the getters
 * read, falling back to null, zero or empty values before the first successful load.
 */
#include "rules/game_rules.h"

#include <cctype>

#include "rules/bounded_json.h"
#include "rules/json_read.h"
#include "rules/rules_log.h"

namespace duel {

using detail::fail;
using detail::Json;

// Constructor and destructor are defined here because the header only forward-declares the JSON
// type, and destroying the unique_ptr in source needs that type complete.
RuleData::RuleData() = default;
RuleData::~RuleData() = default;

// The map holds positions in the books vector, not pointers, and the result points into that
// vector. It is therefore valid only as long as this RuleData lives. The spell and sticky lookups
// below work the same way.
const Book* RuleData::book(std::string_view id) const {
    auto it = book_by_id.find(std::string(id));
    return it == book_by_id.end() ? nullptr : &books[static_cast<std::size_t>(it->second)];
}
const Spell* RuleData::spell(std::string_view id) const {
    auto it = spell_by_id.find(std::string(id));
    return it == spell_by_id.end() ? nullptr : &spells[static_cast<std::size_t>(it->second)];
}
const Sticky* RuleData::sticky(std::string_view id) const {
    auto it = sticky_by_id.find(std::string(id));
    return it == sticky_by_id.end() ? nullptr : &stickies[static_cast<std::size_t>(it->second)];
}

namespace {

// Accepts exactly '#' and six hex digits in either case: "#1a2B3c" passes, while "#FFF" fails on
// its length of 4.
bool is_colour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (std::size_t i = 1; i < 7; ++i) {
        // The cast matters because isxdigit has undefined behaviour for negative values, which a
        // plain char can hold for non-ASCII bytes.
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace

// Builds a RuleData from a JSON object; throws JsonReadError naming the first fault.
class RuleSetLoader {
public:
    explicit RuleSetLoader(RuleData& out) : d_(out) {}

    // Fills the table in passes whose order matters: ids, then stickies, spells and books, then a
    // check over the spells. A throw midway leaves d_ half filled, so the caller must discard it
    // on failure.
    void load(const Json& root) {
        if (!root.is_object()) fail("the rule set is not a JSON object");
        const Json& version = detail::array_field(root, "version", "the rule set");
        if (version.size() != 3) fail("the rule set's version is not three integers");
        for (std::size_t i = 0; i < 3; ++i)
            d_.version[i] = detail::read_int(version[i], "version", 0);
        // A named object rather than a temporary: both branches of the conditional below are then
        // const lvalues, so start binds by reference without copying and stays valid for the reads
        // that follow.
        const Json empty = Json::object();
        const Json& start = root.contains("start") ? root["start"] : empty;
        // The defaults here repeat the initialisers in RuleData. Since load assigns these fields
        // on every run, changing only an initialiser in the header has no effect on a loaded set.
        d_.start_hp = detail::int_or(start, "hp", 40, "start", 1, 10000);
        d_.start_mp = detail::int_or(start, "mp", 3, "start", 0, 10000);
        d_.start_regen = detail::int_or(start, "mp_regen", 3, "start", -100, 100);
        d_.mana_cap = detail::int_or(root, "mana_cap", 10, "the rule set", 0, 10000);
        d_.max_spells = detail::int_or(root, "max_spells_per_turn", 3, "the rule set", 1, 10);
        d_.regen_cap = detail::int_or(root, "regen_cap", 10, "the rule set", 0, 1000);
        d_.fatigue_turn = detail::int_or(root, "fatigue_turn", 16, "the rule set", 1, 1000);
        d_.turn_limit = detail::int_or(root, "turn_limit", 30, "the rule set", 1, 1000);

        const Json& stickies = detail::array_field(root, "stickies", "the rule set");
        const Json& spells = detail::array_field(root, "spells", "the rule set");
        const Json& books = detail::array_field(root, "books", "the rule set");
        // Sized once up front, so that the later passes can fill entries by index and the element
        // references they take are not invalidated by growth.
        d_.stickies.resize(stickies.size());
        d_.spells.resize(spells.size());
        d_.books.resize(books.size());
        if (books.empty()) fail("the rule set has no books");

        // Ids first, so that effects and books can refer to anything in the set.
        for (std::size_t i = 0; i < stickies.size(); ++i) {
            Sticky& s = d_.stickies[i];
            s.id_ = id_of(stickies[i], "sticky", d_.sticky_by_id, static_cast<int>(i));
            s.index_ = static_cast<int>(i);
        }
        for (std::size_t i = 0; i < spells.size(); ++i) {
            Spell& s = d_.spells[i];
            s.id_ = id_of(spells[i], "spell", d_.spell_by_id, static_cast<int>(i));
            s.index_ = static_cast<int>(i);
        }
        for (std::size_t i = 0; i < books.size(); ++i) {
            Book& b = d_.books[i];
            b.id_ = id_of(books[i], "book", d_.book_by_id, static_cast<int>(i));
            b.index_ = static_cast<int>(i);
        }
        // Stickies may name themselves or later stickies in their effects, because every sticky id
        // is already registered. Spells must be read before books: read_book checks book_ and
        // tech_spell_, which read_spell sets.
        for (std::size_t i = 0; i < stickies.size(); ++i) read_sticky(stickies[i], d_.stickies[i]);
        for (std::size_t i = 0; i < spells.size(); ++i) read_spell(spells[i], d_.spells[i]);
        for (std::size_t i = 0; i < books.size(); ++i) read_book(books[i], d_.books[i]);
        // book_index_ starts at -1 and only read_book sets it, so a value still negative here
        // means that no book listed the spell, even if the spell itself names a valid book.
        for (const Spell& s : d_.spells) {
            if (s.book_index_ < 0) fail("spell \"" + s.id_ + "\" is in no book's list");
        }
    }

private:
    // Registers the id in the map given and returns a copy. Each kind has its own map, so a spell
    // and a sticky may share an id, but two spells may not.
    std::string id_of(const Json& object, const char* what,
                      std::unordered_map<std::string, int>& map, int index) {
        const std::string& id = detail::string_field(object, "id", std::string("a ") + what);
        if (id.empty()) fail(std::string("a ") + what + " has an empty id");
        // emplace leaves an existing entry alone and reports false in second, which is how a
        // duplicate is noticed.
        if (!map.emplace(id, index).second)
            fail(std::string(what) + " id \"" + id + "\" appears twice");
        return id;
    }

    // Resolves an id to its position in the stickies vector, the form in which Effect and Scale
    // store it. Works only once the id pass over the stickies is done.
    int sticky_ref(const std::string& id, const std::string& where) {
        auto it = d_.sticky_by_id.find(id);
        if (it == d_.sticky_by_id.end()) fail(where + " names the unknown sticky \"" + id + "\"");
        return it->second;
    }

    Duration read_duration(const Json& v, const std::string& where) {
        Duration d;
        d.unit = detail::enum_field(v, "unit", where, duration_unit_from_name);
        // For FULL_GAME the amount is not read at all, so one given in the JSON is ignored and 0
        // is stored.
        d.amount = d.unit == FULL_GAME ? 0 : detail::int_field(v, "amount", where, 1, 1000);
        return d;
    }

    std::vector<EffectType> read_filter(const Json& object, const std::string& where) {
        std::vector<EffectType> out;
        // A missing filter and an empty list give the same empty vector, which means any type.
        if (!object.contains("filter")) return out;
        const Json& list = detail::array_field(object, "filter", where);
        for (const Json& name : list) {
            if (!name.is_string()) fail(where + ".filter holds a non-string");
            auto t = effect_type_from_name(name.get_ref<const std::string&>());
            if (!t)
                fail(where + ".filter has the unknown type \"" + name.get<std::string>() + "\"");
            out.push_back(*t);
        }
        return out;
    }

    // Reads one effect and, through on_hit, the effects nested in it. The depth counts on_hit
    // nesting only: a listed effect is at 0 and its nested ones at 1 to 4, so five levels pass and
    // a sixth fails.
    Effect read_effect(const Json& v, const std::string& where, int depth) {
        // Tested before anything is read, which bounds the recursion. load_json can also be called
        // with an object that did not come through the bounded parser, so this limit has to hold
        // by itself.
        if (depth > 4) fail(where + " nests effects too deeply");
        Effect e;
        e.kind = detail::enum_field(v, "kind", where, effect_kind_from_name);
        e.type = detail::enum_field(v, "type", where, effect_type_from_name);
        const std::string target = detail::string_or(v, "target", "enemy", where);
        if (target != "enemy" && target != "self")
            fail(where + ".target is neither self nor enemy");
        e.target_self = target == "self";
        e.amount = detail::int_or(v, "amount", 0, where, -1000, 1000);
        e.scaled = detail::bool_or(v, "scaled", false, where);
        if (e.kind == EK_STICKY) {
            e.sticky = sticky_ref(detail::string_field(v, "sticky", where), where);
            e.duration = read_duration(detail::field(v, "duration", where), where + ".duration");
            // A placed sticky has an amount of at least 1: a missing amount arrives as 0 and
            // becomes 1, and so does -5.
            if (e.amount <= 0) e.amount = 1;
        }
        if (v.contains("scale")) {
            const Json& s = v["scale"];
            const std::string sw = where + ".scale";
            // May be negative, so an amount can also shrink as the scaled quantity grows.
            e.scale.per = detail::int_field(s, "per", sw, -100, 100);
            if (s.contains("sticky"))
                e.scale.sticky = sticky_ref(detail::string_field(s, "sticky", sw), sw);
            e.scale.by_regen = detail::bool_or(s, "mp_regen", false, sw);
        }
        if (v.contains("on_hit")) {
            const Json& list = detail::array_field(v, "on_hit", where);
            for (std::size_t i = 0; i < list.size(); ++i) {
                e.on_hit.push_back(read_effect(list[i], where + ".on_hit", depth + 1));
            }
        }
        return e;
    }

    std::vector<Effect> read_effects(const Json& object, const std::string& where) {
        std::vector<Effect> out;
        const Json& list = detail::array_field(object, "effects", where);
        for (const Json& e : list) out.push_back(read_effect(e, where + " effect", 0));
        return out;
    }

    // Expects id_ to be set by the id pass, since the error messages are built from it; read_spell
    // and read_book rely on the same.
    void read_sticky(const Json& v, Sticky& s) {
        const std::string where = "sticky \"" + s.id_ + "\"";
        s.name_ = detail::string_field(v, "name", where);
        s.text_ = detail::string_field(v, "text", where);
        s.icon_ = detail::string_or(v, "icon", "special", where);
        s.kind_ = detail::enum_field(v, "kind", where, sticky_kind_from_name);
        s.stacks_ = detail::bool_or(v, "stacks", false, where);
        s.absorb_ = detail::bool_or(v, "absorb", false, where);
        s.max_amount_ = detail::int_or(v, "max_amount", 1000000, where, 1, 1000000);
        // A sticky without invokers is complete at this point. A new field that applies to every
        // sticky must be read above this line, or it would be skipped for those.
        if (!v.contains("invokers")) return;
        const Json& list = detail::array_field(v, "invokers", where);
        for (const Json& iv : list) {
            StickyInvoker inv;
            const std::string w = where + " invoker";
            inv.trigger = detail::enum_field(iv, "trigger", w, trigger_type_from_name);
            const std::string side = detail::string_or(iv, "side", "enemy", w);
            if (side != "enemy" && side != "own") fail(w + ".side is neither own nor enemy");
            inv.enemy_side = side == "enemy";
            inv.filter = read_filter(iv, w);
            inv.counter = detail::bool_or(iv, "counter", false, w);
            inv.consume = detail::int_or(iv, "consume", 0, w, 0, 1000);
            // Effects are optional here, so an invoker may do nothing but counter or consume.
            if (iv.contains("effects")) inv.effects = read_effects(iv, w);
            // Only a spell trigger has a spell to cancel, so the combination is refused at load
            // time.
            if (inv.counter && inv.trigger != TRIGGER_SPELL)
                fail(w + " counters but is not a spell trigger");
            s.invokers_.push_back(std::move(inv));
        }
    }

    void read_spell(const Json& v, Spell& s) {
        const std::string where = "spell \"" + s.id_ + "\"";
        s.name_ = detail::string_field(v, "name", where);
        s.text_ = detail::string_field(v, "text", where);
        s.icon_ = detail::string_or(v, "icon", "special", where);
        s.book_ = detail::string_field(v, "book", where);
        // Needs only the book ids, which are registered by now; the book bodies have not been read
        // yet.
        if (!d_.book_by_id.count(s.book_))
            fail(where + " names the unknown book \"" + s.book_ + "\"");
        s.cost_ = detail::int_field(v, "cost", where, 0, 1000);
        s.level_ = detail::int_or(v, "level", 0, where, 0, 100);
        s.tech_ = detail::int_or(v, "tech", 0, where, 0, 100);
        s.tech_spell_ = detail::bool_or(v, "tech_spell", false, where);
        s.effects_ = read_effects(v, where);
        // An explicit type wins; otherwise the first effect decides, so the order of effects can
        // change what counters see. With neither, the type stays ET_SPECIAL.
        if (v.contains("type")) {
            s.type_ = detail::enum_field(v, "type", where, effect_type_from_name);
        } else if (!s.effects_.empty()) {
            s.type_ = s.effects_.front().type;
        }
    }

    // Ties the book and its spells together from both sides: the spell must name this book, and
    // the book must list the spell. Along the way it picks out the single tech spell.
    void read_book(const Json& v, Book& b) {
        const std::string where = "book \"" + b.id_ + "\"";
        b.name_ = detail::string_field(v, "name", where);
        b.text_ = detail::string_or(v, "text", "", where);
        b.color_ = detail::string_or(v, "color", "#FFFFFF", where);
        if (!is_colour(b.color_)) fail(where + ".color is not #RRGGBB");
        const Json& list = detail::array_field(v, "spells", where);
        for (const Json& id : list) {
            if (!id.is_string()) fail(where + ".spells holds a non-string");
            const std::string& sid = id.get_ref<const std::string&>();
            auto it = d_.spell_by_id.find(sid);
            if (it == d_.spell_by_id.end())
                fail(where + " lists the unknown spell \"" + sid + "\"");
            Spell& s = d_.spells[static_cast<std::size_t>(it->second)];
            if (s.book_ != b.id_) fail(where + " lists \"" + sid + "\" of another book");
            // The spell belongs to this book, as just checked, so an index already set can only
            // come from an earlier entry in this same list.
            if (s.book_index_ >= 0) fail(where + " lists \"" + sid + "\" twice");
            s.book_index_ = b.index_;
            if (s.tech_spell_) {
                if (!b.tech_spell_.empty()) fail(where + " has two tech spells");
                b.tech_spell_ = sid;
            }
            b.spells_.push_back(sid);
        }
        if (b.tech_spell_.empty()) fail(where + " has no tech spell");
        // The tech spell is itself in the list, so two entries are the minimum; this keeps
        // Book::spell_count at 1 or more.
        if (b.spells_.size() < 2) fail(where + " has no spell besides its tech spell");
    }

    RuleData& d_;
};

GameRules::GameRules() = default;
GameRules::~GameRules() = default;

bool GameRules::load_json_string(std::string_view text) {
    Json parsed;
    // Parses into a local value, so a syntax or depth error returns before data_ is touched.
    const JsonRead read = read_bounded_json(text, parsed);
    if (read != JsonRead::ok) {
        rules_log(read == JsonRead::too_deep
                      ? "Rules: the rule set nests too deep; keeping the previous set"
                      : "Rules: the rule set is not valid JSON; keeping the previous set");
        return false;
    }
    return load_json(parsed);
}

bool GameRules::load_json(const Json& object) {
    auto data = std::make_shared<RuleData>();
    try {
        // Works on the local table only; when it throws, that table is released and data_ still
        // refers to the previous one.
        RuleSetLoader(*data).load(object);
        // Keeps a copy of the input as given, so defaults filled in by the loader do not appear in
        // it, while keys the loader ignores do. The copy is made inside the try so that its
        // failure also keeps the previous set.
        data->source = std::make_unique<Json>(object);
    } catch (const std::exception& e) {
        rules_log(std::string("Rules: ") + e.what() + "; keeping the previous set");
        return false;
    }
    // Replaces the pointer, not the table's contents. Anyone holding the shared_ptr from data()
    // keeps the old table alive; Book, Spell or Sticky pointers obtained earlier dangle once its
    // last owner is gone.
    data_ = std::move(data);
    return true;
}

bool GameRules::is_loaded() const { return data_ != nullptr; }

Version GameRules::get_version() const { return data_ ? data_->version : Version{0, 0, 0}; }

// Returns a separate copy, so changing the result does not alter the loaded rules.
Json GameRules::as_json() const { return data_ && data_->source ? *data_->source : Json::object(); }

const std::vector<Book>& GameRules::get_books() const {
    // A static empty vector gives the returned reference something lasting to refer to when no set
    // is loaded.
    static const std::vector<Book> none;
    return data_ ? data_->books : none;
}

std::vector<std::string> GameRules::book_ids() const {
    std::vector<std::string> ids;
    for (const Book& b : get_books()) ids.push_back(b.get_id());
    return ids;
}

const Book* GameRules::get_book(std::string_view id) const {
    return data_ ? data_->book(id) : nullptr;
}
const Spell* GameRules::get_spell(std::string_view id) const {
    return data_ ? data_->spell(id) : nullptr;
}
const Sticky* GameRules::sticky(std::string_view id) const {
    return data_ ? data_->sticky(id) : nullptr;
}
int GameRules::get_mana_cap() const { return data_ ? data_->mana_cap : 0; }
int GameRules::max_spells() const { return data_ ? data_->max_spells : 0; }
// Equals the number of stickies defined in the set: with 12 of them, the limit is 12.
int GameRules::max_stickies_per_player() const {
    return data_ ? static_cast<int>(data_->stickies.size()) : 0;
}

}  // namespace duel
