/*
 * Works out what the player may pick next by reading the queue against the player's record on each
 * call, with nothing cached. The first queued tech spell names the upgraded book, and the
 * effective levels, the unlock tests and the spell a press queues follow from it. Mana and levels
 * count the queue only while choosing, but the limit of one tech spell applies whenever the queue
 * holds one.
 */
#include "scenes/game_selection.h"

#include "global/list_helpers.h"

namespace duel {

std::optional<std::string> SelectionRules::player_upgraded_book_id() const {
    for (const std::string& id : queue_) {
        const Spell* spell = rules_.get_spell(id);
        if (spell && spell->is_tech_spell()) return spell->get_book();
    }
    return std::nullopt;
}

int SelectionRules::player_mp_left() const {
    int mp = me_.mp;
    if (!choosing_) return mp;
    // With 5 mana and queued costs of 2 and 1, 2 is left. An id the rules do not know costs
    // nothing, and the result is not held at zero.
    for (const std::string& id : queue_)
        if (const Spell* spell = rules_.get_spell(id)) mp -= spell->get_cost();
    return mp;
}

bool SelectionRules::player_can_afford(const Spell& spell) const {
    if (spell.is_tech_spell() && player_upgraded_book_id()) return false;
    return spell.get_cost() <= player_mp_left();
}

int SelectionRules::player_effective_tech_in(const std::string& book_id) const {
    for (size_t i = 0; i < me_.books.size(); ++i) {
        if (!me_.books[i] || me_.books[i]->get_id() != book_id) continue;
        // The tech list may be shorter than the book list; a book without an entry counts as level
        // 0.
        const int level = i < me_.tech.size() ? me_.tech[i] : 0;
        return level + (upgrading(player_upgraded_book_id(), book_id) ? 1 : 0);
    }
    return 0;
}

std::vector<int> SelectionRules::player_effective_tech() const {
    const std::optional<std::string> upgraded = player_upgraded_book_id();
    std::vector<int> levels;
    levels.reserve(me_.books.size());
    for (size_t i = 0; i < me_.books.size(); ++i) {
        int level = i < me_.tech.size() ? me_.tech[i] : 0;
        if (me_.books[i] && upgrading(upgraded, me_.books[i]->get_id())) ++level;
        levels.push_back(level);
    }
    return levels;
}

int SelectionRules::player_effective_level() const {
    return sum(me_.tech) + (choosing_ && player_upgraded_book_id() ? 1 : 0);
}

bool SelectionRules::player_has_unlocked_spell(const Spell& spell) const {
    return player_effective_level() >= spell.get_level() &&
           player_effective_tech_in(spell.get_book()) >= spell.get_tech();
}

// Adds one to both levels because one tech spell raises both. With a total of 2 and 1 in the book,
// a spell of level 3 and tech 2 passes, while tech 3 fails. It also holds for spells already
// unlocked, so spell_to_queue tests those first.
bool SelectionRules::player_can_unlock_spell(const Spell& spell) const {
    if (player_upgraded_book_id()) return false;
    return player_effective_level() + 1 >= spell.get_level() &&
           player_effective_tech_in(spell.get_book()) + 1 >= spell.get_tech();
}

std::string SelectionRules::lock_reason(const Spell& spell) const {
    if (player_has_unlocked_spell(spell)) return "";
    return choosing_ && player_upgraded_book_id() ? one_learned_text : learn_first_text;
}

bool SelectionRules::player_can_cast(const Spell& spell) const {
    if (spell.is_tech_spell() && player_upgraded_book_id()) return false;
    return player_has_unlocked_spell(spell) && player_can_afford(spell);
}

// The result may point at the argument itself, so the caller must keep that spell alive while
// using it.
const Spell* SelectionRules::spell_to_queue(const Spell& spell) const {
    if (player_has_unlocked_spell(spell) || !player_can_unlock_spell(spell)) return &spell;
    const Book* book = rules_.get_book(spell.get_book());
    if (!book) return &spell;
    const Spell* tech = nullptr;
    for (const std::string& id : book->get_spells()) {
        const Spell* candidate = rules_.get_spell(id);
        if (candidate && candidate->is_tech_spell()) tech = candidate;
    }
    return tech ? tech : &spell;
}

}  // namespace duel
