// `global`'s spell-button operations (declared in global/global.h): building and updating
// buttons for a list of spell ids with the filters that decide, spell by spell, enabled and
// locked.
#include "components/spell_button.h"
#include "global/global.h"
#include "platform/log.h"
#include "rules/game_rules.h"

namespace duel {

// Creates the buttons first and fills them in one call to update_spell_buttons(), so new and
// reused buttons follow the same rules. The caller owns the result; the raw pointers serve only
// for that call.
std::vector<std::unique_ptr<SpellButton>> Global::make_spell_buttons(
    const std::vector<std::string>& spells, bool show_stats, bool appear_anim,
    const SpellFilter& enabled_filter, const SpellFilter& unlocked_filter,
    const SpellFilter& unlockable_filter) {
    std::vector<std::unique_ptr<SpellButton>> made;
    std::vector<SpellButton*> buttons;
    made.reserve(spells.size());
    for (size_t i = 0; i < spells.size(); ++i) {
        std::unique_ptr<SpellButton> button = SpellButton::create();
        // The buttons made so far are still filled and returned, so the result can be shorter than
        // spells.
        if (!button) break;  // the layout is broken (logged); no button can be made
        buttons.push_back(button.get());
        made.push_back(std::move(button));
    }
    update_spell_buttons(buttons, spells, show_stats, appear_anim, enabled_filter, unlocked_filter,
                         unlockable_filter);
    return made;
}

// Pairs buttons and spells by position and stops at the shorter list. With 5 buttons and 3 spells,
// the first 3 are updated, the last 2 are left as they were and the mismatch is logged; surplus
// spells are passed over without a log line.
void Global::update_spell_buttons(const std::vector<SpellButton*>& buttons,
                                  const std::vector<std::string>& spells, bool show_stats,
                                  bool appear_anim, const SpellFilter& enabled_filter,
                                  const SpellFilter& unlocked_filter,
                                  const SpellFilter& unlockable_filter) {
    const std::shared_ptr<GameRules> rules = get_rules();
    size_t updated = 0;
    for (; updated < spells.size() && updated < buttons.size(); ++updated) {
        SpellButton* button = buttons[updated];
        // A null spell, from an unknown id or a missing rule set, still goes to set_spell() below,
        // so the button does not keep its former spell.
        const Spell* spell = rules ? rules->get_spell(spells[updated]) : nullptr;
        if (!spell) log_line("Unknown spell \"" + spells[updated] + "\" in a spell list");
        // These flags are set ahead of set_spell(), which does the drawing.
        button->appear_anim = appear_anim;
        button->show_stats = show_stats;
        // Locking needs both filters and a known spell; with either filter absent the button
        // counts as unlocked. The filters are never called with a null spell.
        if (unlocked_filter && unlockable_filter && spell) {
            button->locked = !unlocked_filter(*spell);
            button->unlockable = unlockable_filter(*spell);
        } else {
            button->locked = false;
        }
        // Enabled and the spell together, drawn once.
        button->set_spell(spell, !enabled_filter || !spell || enabled_filter(*spell));
    }
    if (updated < buttons.size())
        log_line("ERROR: Spell list updated with unequal number of spells. Had " +
                 std::to_string(buttons.size()) + " buttons, " + std::to_string(updated) +
                 " unfiltered spells");
}

}  // namespace duel
