#pragma once
// `components/spell_button_list`: a row of spell buttons over a row of slot placeholders.
// Elements, in this order: `background` (the placeholders, with the template
// `background/template`, taken out of the row on entry and kept for copying) and `hbox`.
#include "components/elements.h"
#include "global/global.h"
#include "platform/control.h"
#include "platform/signal.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duel {

class Spell;
class SpellButton;

class SpellButtonList : public Control {
    DUEL_NODE_CLONE(SpellButtonList)
public:
    static constexpr const char* layout = "components/spell_button_list";

    SpellButtonList() : Control("spell_button_list") {}

    int get_slots_to_show() const { return slots_to_show_; }
    void set_slots_to_show(int count);
    // Null until the list is on screen with no spells given (then empty).
    const std::optional<std::vector<std::string>>& get_spells() const { return spells_; }
    void set_spells(std::vector<std::string> spells);
    const std::vector<SpellButton*>& spell_buttons() const { return *spell_buttons_; }
    void set_enabled_filter(SpellFilter filter);
    void set_unlocked_filter(SpellFilter filter);
    bool get_show_stats() const { return show_stats_; }
    void set_show_stats(bool on);
    bool get_immediately_show_tooltip() const { return immediately_show_tooltip_; }
    void set_immediately_show_tooltip(bool on);
    bool appear_anim = false;  // passed to every button; does not redraw

    Signal<int, const Spell*> pressed;

    void redraw();
    void flash_spell(int index);
    void spell_countered(int index);

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void ready() override;
    void enter_tree() override;

private:
    struct Elements {
        bool bound = false;
        Control* background = nullptr;
        Control* hbox = nullptr;
        std::unique_ptr<Node> slot_template;  // taken out of `background`
        std::vector<Control*> slots;          // the placeholders in `background`, in order
    };
    void entered();  // on every entry into the tree, once the elements exist
    void on_button_pressed(SpellButton* button);
    // The button at that position in `hbox`, or null.
    SpellButton* button_at(int index) const;

    int slots_to_show_ = 0;
    std::optional<std::vector<std::string>> spells_;
    SpellFilter enabled_filter_, unlocked_filter_;
    bool show_stats_ = false;
    bool immediately_show_tooltip_ = false;
    Unshared<std::vector<SpellButton*>> spell_buttons_;  // children of `hbox`, in order
    Unshared<Elements> el_;
};

}  // namespace duel
