#pragma once
// A rule set: books, spells and stickies, loaded from JSON. Loading builds a new immutable
// table and swaps it in, so states made earlier keep the table they were made with.
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/enums.h"
#include "rules/version.h"

namespace duel {

struct Duration {
    DurationUnit unit = FULL_GAME;
    int amount = 0;  // turns or steps left; unused for FULL_GAME
    bool operator==(const Duration&) const = default;
};

// Where an amount grows with something the caster has: per * (amount of `sticky`, or mp_regen).
struct Scale {
    int sticky = -1;  // sticky index in the rule set, or -1
    bool by_regen = false;
    int per = 0;
};

struct Effect {
    EffectKind kind = EK_HEALTH;
    EffectType type = ET_ATTACK;
    bool target_self = false;  // the caster (or the sticky's holder) instead of the opponent
    int amount = 0;     // damage for attacks, hp for heals, levels, mana, regen, sticky amount
    int sticky = -1;    // EK_STICKY: which sticky (index in the rule set)
    Duration duration;  // EK_STICKY: how long it lasts
    Scale scale;
    bool scaled = false;         // in a sticky's invoker: amount times the instance's amount
    std::vector<Effect> on_hit;  // ET_ATTACK: effects when the attack gets through shields
};

// What makes a sticky act: its trigger, whose spell or effect, and what it then does.
struct StickyInvoker {
    TriggerType trigger = TRIGGER_TURN;
    bool enemy_side = true;          // TRIGGER_SPELL: the opponent's spells (else the holder's)
    std::vector<EffectType> filter;  // spell or effect types that trigger it; empty: any
    bool counter = false;            // TRIGGER_SPELL: cancels the triggering spell
    int consume = 0;                 // amount used up per trigger; the sticky ends at 0
    std::vector<Effect> effects;     // targets relative to the holder
};

class Sticky {
public:
    const std::string& get_id() const { return id_; }
    const std::string& get_name() const { return name_; }
    const std::string& get_text() const { return text_; }
    const std::string& icon() const { return icon_; }
    bool get_stacks() const { return stacks_; }  // true: a presence, no amount shown
    StickyKind kind() const { return kind_; }
    bool absorbs_damage() const { return absorb_; }  // SK_SHIELD: amount is damage, not hits
    int max_amount() const { return max_amount_; }   // a second placing adds up to this
    const std::vector<StickyInvoker>& invokers() const { return invokers_; }
    int index() const { return index_; }

private:
    friend class RuleSetLoader;
    std::string id_, name_, text_, icon_;
    bool stacks_ = false, absorb_ = false;
    int max_amount_ = 1000000;
    StickyKind kind_ = SK_ID;
    std::vector<StickyInvoker> invokers_;
    int index_ = -1;
};

class Spell {
public:
    const std::string& get_id() const { return id_; }
    const std::string& get_name() const { return name_; }
    const std::string& get_text() const { return text_; }  // rich text
    const std::string& icon() const { return icon_; }
    int get_cost() const { return cost_; }
    bool is_tech_spell() const { return tech_spell_; }
    const std::string& get_book() const { return book_; }
    int get_level() const { return level_; }   // total tech levels needed
    int get_tech() const { return tech_; }     // levels needed in its own book
    EffectType type() const { return type_; }  // what counters look at
    const std::vector<Effect>& effects() const { return effects_; }
    int index() const { return index_; }
    int book_index() const { return book_index_; }

private:
    friend class RuleSetLoader;
    std::string id_, name_, text_, icon_, book_;
    int cost_ = 0, level_ = 0, tech_ = 0;
    bool tech_spell_ = false;
    EffectType type_ = ET_SPECIAL;
    std::vector<Effect> effects_;
    int index_ = -1, book_index_ = -1;
};

class Book {
public:
    const std::string& get_id() const { return id_; }
    const std::string& get_name() const { return name_; }
    const std::string& get_text() const { return text_; }
    const std::string& get_color() const { return color_; }                 // "#RRGGBB"
    const std::vector<std::string>& get_spells() const { return spells_; }  // tech spell first
    const std::string& tech_spell() const { return tech_spell_; }
    int spell_count() const { return static_cast<int>(spells_.size()) - 1; }  // without tech
    int index() const { return index_; }

private:
    friend class RuleSetLoader;
    std::string id_, name_, text_, color_, tech_spell_;
    std::vector<std::string> spells_;
    int index_ = -1;
};

// The immutable table behind a GameRules.
struct RuleData {
    Version version{0, 0, 0};
    int start_hp = 40, start_mp = 3, start_regen = 3;
    int mana_cap = 10, max_spells = 3;
    int regen_cap = 10;     // mana regeneration stays within -regen_cap..regen_cap
    int fatigue_turn = 16;  // from this turn on both players lose rising health each turn
    int turn_limit = 30;    // after this many turns with both alive the duel is a draw
    std::vector<Book> books;
    std::vector<Spell> spells;
    std::vector<Sticky> stickies;
    std::unordered_map<std::string, int> book_by_id, spell_by_id, sticky_by_id;
    std::unique_ptr<nlohmann::ordered_json> source;  // the set as loaded, for as_json

    const Book* book(std::string_view id) const;
    const Spell* spell(std::string_view id) const;
    const Sticky* sticky(std::string_view id) const;
    RuleData();
    ~RuleData();
};

class GameRules {
public:
    GameRules();
    ~GameRules();

    // Loads a rule set, replacing the one loaded before. Malformed or inconsistent text
    // returns false, logs one line and keeps the previous set.
    bool load_json_string(std::string_view text);
    bool load_json(const nlohmann::ordered_json& object);
    bool is_loaded() const;

    Version get_version() const;
    nlohmann::ordered_json as_json() const;      // the set as a JSON object ({} when none)
    const std::vector<Book>& get_books() const;  // in the set's order
    std::vector<std::string> book_ids() const;
    const Book* get_book(std::string_view id) const;    // null when unknown
    const Spell* get_spell(std::string_view id) const;  // null when unknown
    const Sticky* sticky(std::string_view id) const;
    int get_mana_cap() const;
    int max_spells() const;
    // The most stickies a player can hold: a sticky given again grows or renews the one held,
    // so each kind is held at most once. A state from outside beyond it is refused.
    int max_stickies_per_player() const;

    const std::shared_ptr<const RuleData>& data() const { return data_; }

private:
    std::shared_ptr<const RuleData> data_;
};

using RulesPtr = std::shared_ptr<GameRules>;

}  // namespace duel
