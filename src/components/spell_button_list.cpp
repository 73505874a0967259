/*
 * Keeps a row of spell buttons in step with a list of spell ids, over a row of placeholder slots.
 * Each setter stores its value and calls redraw, which waits until the elements are bound and a
 * list exists. Button i stands for spell i, and on_button_pressed relies on this to report a press
 * as an index. Slots and buttons are rebuilt only when their number changes; otherwise they are
 * updated in place.
 */
#include "components/spell_button_list.h"

#include <algorithm>
#include "components/spell_button.h"
#include "global/global.h"
#include "global/tree_helpers.h"
#include "platform/layout.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(SpellButtonList, "spell_button_list");

void SpellButtonList::ready() {
    Elements& e = *el_;
    e.background = bind<Control>("background");
    e.hbox = bind<Control>("hbox");
    Node* slot = bind<Control>("background/template");
    if (!e.background || !e.hbox || !slot) return;
    // The template has to leave the background here, because redraw clears all of the background's
    // children when it makes new slots.
    e.slot_template = e.background->remove_child(slot);
    e.bound = true;
    entered();
}

// The first entry runs enter_tree before ready: `entered` then comes from ready.
void SpellButtonList::enter_tree() {
    if (is_ready()) entered();
}

void SpellButtonList::entered() {
    // Only a list that was never set starts empty and clears what the row holds; spells set before
    // the first entry are kept.
    if (!spells_) {
        spells_.emplace();
        clear_children(el_->hbox);
        spell_buttons_->clear();
    }
    redraw();
}

void SpellButtonList::set_slots_to_show(int count) {
    // A negative count is taken as zero.
    slots_to_show_ = std::max(0, count);
    redraw();
}

void SpellButtonList::set_spells(std::vector<std::string> spells) {
    spells_ = std::move(spells);
    redraw();
}

// The filter is kept and handed on again at each later redraw, so whatever it refers to must stay
// valid as long as it is set.
void SpellButtonList::set_enabled_filter(SpellFilter filter) {
    enabled_filter_ = std::move(filter);
    redraw();
}

void SpellButtonList::set_unlocked_filter(SpellFilter filter) {
    unlocked_filter_ = std::move(filter);
    redraw();
}

void SpellButtonList::set_show_stats(bool on) {
    show_stats_ = on;
    redraw();
}

void SpellButtonList::set_immediately_show_tooltip(bool on) {
    immediately_show_tooltip_ = on;
    redraw();
}

void SpellButtonList::redraw() {
    Elements& e = *el_;
    if (!e.bound || !spells_) return;
    const std::vector<std::string>& spells = *spells_;

    // Placeholders are made anew only when their number changes; each redraw sets which show.
    std::vector<Control*>& slots = e.slots;
    if (int(slots.size()) != slots_to_show_) {
        for (Control* slot : slots) slot->hide();
        clear_children(e.background);
        slots.clear();
        for (int i = 0; i < slots_to_show_; ++i) {
            std::unique_ptr<Node> copy = e.slot_template->duplicate();
            copy->set_name("slot_" + std::to_string(i));
            if (Control* slot = copy->as_control()) {
                slot->set_visible(true);
                // The pointer is kept only if the background accepted the slot, since a refused
                // copy would leave it dangling.
                if (e.background->add_child(std::move(copy))) slots.push_back(slot);
            }
        }
    }
    // The alpha comes from the template, because a slot that was covered has lost its own. With 4
    // slots and 2 spells, slots 0 and 1 get alpha 0 while 2 and 3 get the template's.
    const float template_alpha = e.slot_template->as_control()->get_modulate().a;
    for (size_t i = 0; i < slots.size(); ++i) {
        Color c = slots[i]->get_modulate();
        c.a = i < spells.size() ? 0.f : template_alpha;  // only empty places show a placeholder
        slots[i]->set_modulate(c);
    }

    std::vector<SpellButton*>& buttons = *spell_buttons_;
    // Only the number is compared. Going from two spells to two others keeps both buttons and
    // gives them new spells; going from two to one replaces them all.
    if (buttons.size() != spells.size()) {
        // The old buttons stay in the row until the end of the frame: hidden, they take no room.
        for (const auto& old : e.hbox->children())
            if (Control* c = old->as_control()) c->hide();
        clear_children(e.hbox);
        buttons.clear();
        // Spells stay unlocked here: the list passes no unlockable filter.
        for (std::unique_ptr<SpellButton>& made : global().make_spell_buttons(
                 spells, show_stats_, appear_anim, enabled_filter_, unlocked_filter_, nullptr)) {
            // Taken before the move below, which leaves `made` empty.
            SpellButton* button = made.get();
            // The tooltip mode is not among the arguments of the two global functions, so both
            // branches set it on the buttons themselves.
            button->immediately_show_tooltip = immediately_show_tooltip_;
            button->pressed.connect(this, [this, button] { on_button_pressed(button); });
            if (e.hbox->add_child(std::move(made))) buttons.push_back(button);
        }
    } else {
        // Reused buttons keep their connection to on_button_pressed; connecting them again here
        // would report each press twice.
        global().update_spell_buttons(buttons, spells, show_stats_, appear_anim, enabled_filter_,
                                      unlocked_filter_, nullptr);
        for (SpellButton* button : buttons)
            button->immediately_show_tooltip = immediately_show_tooltip_;
    }
}

void SpellButtonList::on_button_pressed(SpellButton* button) {
    const std::vector<SpellButton*>& buttons = *spell_buttons_;
    auto at = std::find(buttons.begin(), buttons.end(), button);
    if (at == buttons.end()) return;  // a button already replaced, still in the row this frame
    // A listener may free the list, so the redraw after the signal needs this check. The index and
    // the spell are worked out before any listener runs, so one that replaces the buttons does not
    // disturb them.
    WeakRef<SpellButtonList> self(this);
    pressed.emit(int(at - buttons.begin()), button->get_spell());
    if (self) redraw();
}

// An index outside the row gives null, so flash_spell and spell_countered ignore a position that
// no longer exists.
SpellButton* SpellButtonList::button_at(int index) const {
    const std::vector<SpellButton*>& buttons = *spell_buttons_;
    return index >= 0 && index < int(buttons.size()) ? buttons[size_t(index)] : nullptr;
}

void SpellButtonList::flash_spell(int index) {
    if (SpellButton* button = button_at(index)) button->flash();
}

void SpellButtonList::spell_countered(int index) {
    if (SpellButton* button = button_at(index)) button->countered();
}

bool SpellButtonList::set_property(std::string_view name, const Value& value) {
    if (name == "slots_to_show")
        return set_parsed(this, &SpellButtonList::set_slots_to_show, value_rounded(value));
    if (name == "show_stats")
        return set_parsed(this, &SpellButtonList::set_show_stats, value_bool(value));
    if (name == "immediately_show_tooltip")
        return set_parsed(this, &SpellButtonList::set_immediately_show_tooltip, value_bool(value));
    if (name == "appear_anim") {
        // The comma stores the value and then returns true; a value that is not a bool returns
        // false and changes nothing. Unlike the properties above, this one does not redraw, so it
        // takes effect at the next redraw.
        if (auto on = value_bool(value)) return appear_anim = *on, true;
        return false;
    }
    return Control::set_property(name, value);
}

Value SpellButtonList::get_property(std::string_view name) const {
    // The count goes out as a double, and set_property rounds it back to a whole number.
    if (name == "slots_to_show") return double(slots_to_show_);
    if (name == "show_stats") return show_stats_;
    if (name == "immediately_show_tooltip") return immediately_show_tooltip_;
    if (name == "appear_anim") return appear_anim;
    return Control::get_property(name);
}

}  // namespace duel
