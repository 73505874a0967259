#pragma once
// The spell-selection rules of the duel screen: what the local player may queue, given the
// player's record, the queue so far and whether the screen is choosing. Queueing a tech spell
// counts, for this turn's choices, as one more level in its book and in total; one tech spell
// a turn at most. The player record itself is never changed.
#include "rules/game_state.h"

#include <optional>
#include <string>
#include <vector>

namespace duel {

class SelectionRules {
public:
    // The record and the rules must outlive this object (the queue is copied); `rules` looks
    // the queued ids up.
    SelectionRules(const PlayerRecord& me, Action queue, bool choosing, const GameRules& rules)
        : me_(me), queue_(std::move(queue)), choosing_(choosing), rules_(rules) {}

    // The book of the first tech spell in the queue, if any.
    std::optional<std::string> player_upgraded_book_id() const;
    // The mana; while choosing, less the cost of every queued spell.
    int player_mp_left() const;
    bool player_can_afford(const Spell& spell) const;
    // The level in that book (0 for a book the player lacks), plus the added level.
    int player_effective_tech_in(const std::string& book_id) const;
    // A new list, one level per book of the player, with the added level.
    std::vector<int> player_effective_tech() const;
    int player_effective_level() const;
    bool player_has_unlocked_spell(const Spell& spell) const;
    bool player_can_unlock_spell(const Spell& spell) const;
    bool player_can_cast(const Spell& spell) const;

    static constexpr const char* learn_first_text = "Learn it first";
    static constexpr const char* one_learned_text = "Only one spell can be learned a turn";
    // Why the spell is locked: a learning already queued this turn, or a level still to learn;
    // "" when it is not locked.
    std::string lock_reason(const Spell& spell) const;

    // What a press on `spell` offers to queue: its book's tech spell (the last one in the
    // book's order) when the spell is locked but learnable now, else the spell itself.
    const Spell* spell_to_queue(const Spell& spell) const;

private:
    // The added level applies to this book now.
    bool upgrading(const std::optional<std::string>& upgraded, const std::string& book_id) const {
        return choosing_ && upgraded && *upgraded == book_id;
    }

    const PlayerRecord& me_;
    Action queue_;
    bool choosing_;
    const GameRules& rules_;
};

}  // namespace duel
