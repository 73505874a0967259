/*
 * Draws one spell and turns touches on its image into a press or a tooltip. Touching down starts
 * the timer; if it runs out first, the tooltip opens and the release only closes it, otherwise the
 * release counts as a tap. Setters may be called before the elements exist: they store their
 * values, and the redraw on entry applies them.
 */
#include "components/spell_button.h"

#include "components/hover_tooltip.h"

#include "global/global.h"
#include "global/sound.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/texture_rect.h"
#include "platform/timer.h"
#include "rules/game_rules.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(SpellButton, "spell_button");

std::unique_ptr<SpellButton> SpellButton::create() {
    return Layouts::instantiate_as<SpellButton>(layout, "a spell button");
}

void SpellButton::ready() {
    Elements& e = *el_;
    e.texture_button = bind<TextureButton>("ui/vbox/texture_button");
    e.glow_texture = bind<TextureRect>("ui/vbox/texture_button/glow_texture");
    e.counter_mark = bind<Control>("ui/vbox/texture_button/counter_mark");
    e.label = bind<Label>("ui/vbox/label");
    e.timer = bind<Timer>("timer");
    e.cost = bind<Control>("ui/cost");
    e.mp_icon = bind<TextureRect>("ui/cost/mp_icon");
    e.mp_label = bind<Label>("ui/cost/mp_label");
    e.unlock = bind<Control>("ui/unlock");
    e.padlock = bind<TextureRect>("ui/unlock/padlock");
    e.animation_player = bind<AnimationPlayer>("animation_player");
    e.bound = e.texture_button && e.glow_texture && e.counter_mark && e.label && e.timer &&
              e.cost && e.mp_icon && e.mp_label && e.unlock && e.padlock && e.animation_player;
    // Without the full set of elements no signal is connected, so the touch handlers can use el_
    // without checking it.
    if (!e.bound) return;
    // The layout's own colour is kept so that enabling the button can bring it back after the
    // grey.
    e.name_color = e.label->get_font_color();
    e.greyscale = Resources::material("shaders/greyscale.material");
    e.timer->set_one_shot(true);
    e.timer->timeout.connect(this, &SpellButton::on_long_press);
    e.texture_button->button_down.connect(this, &SpellButton::on_texture_button_down);
    e.texture_button->button_up.connect(this, &SpellButton::on_texture_button_up);
    HoverTooltip::attach(e.texture_button, [this] {
        if (spell_) global().summon_spell_tooltip(this, *spell_, locked ? lock_note : "");
    });
    entered();
}

// The first entry runs enter_tree before ready: `entered` then comes from ready.
void SpellButton::enter_tree() {
    if (is_ready()) entered();
}

// Runs on each entry into the tree, so a button put back on screen is drawn afresh and plays
// `appear` again if appear_anim is set.
void SpellButton::entered() {
    redraw();
    if (appear_anim) play("appear");
}

void SpellButton::set_spell(const Spell* spell) { set_spell(spell, enabled_); }

// The spell is held by pointer and not owned. The previous spell must still exist when a new one
// is set, because its id is read for the comparison. Spells are compared by id, so another object
// with the same id is no change, and neither is null.
void SpellButton::set_spell(const Spell* spell, bool enabled) {
    enabled_ = enabled;
    const bool changed = spell && (!spell_ || spell_->get_id() != spell->get_id());
    spell_ = spell;
    if (changed && has_elements()) {  // a countered look belongs to the spell it broke
        el_->counter_mark->set_visible(false);
        el_->texture_button->set_self_modulate({1, 1, 1, 1});
    }
    redraw();
    if (changed && appear_anim && has_elements()) play("appear");
}

void SpellButton::set_enabled(bool on) {
    enabled_ = on;
    redraw();
}

void SpellButton::redraw() {
    if (!spell_ || !has_elements()) return;
    Elements& e = *el_;
    if (e.picture_of != spell_->get_id()) {  // the lookup builds paths: once per spell
        std::shared_ptr<Texture> picture = Global::get_spell_texture(spell_->get_id());
        e.texture_button->set_texture_normal(picture);
        e.glow_texture->set_texture(picture);
        e.picture_of = spell_->get_id();
    }

    // A null material removes the grey look, so the same lines serve both states.
    std::shared_ptr<Material> grey = enabled_ ? nullptr : e.greyscale;
    e.texture_button->set_material(grey);
    e.mp_icon->set_material(grey);
    e.label->set_font_color(enabled_ ? e.name_color : disabled_name_color);

    e.label->set_text(spell_->get_name());
    e.mp_label->set_text(std::to_string(spell_->get_cost()));
    e.cost->set_visible(show_stats);

    e.unlock->set_visible(locked);
    // `unlockable` only chooses between the two padlock pictures; it has no effect while `locked`
    // is false.
    if (locked)
        e.padlock->set_texture(Resources::texture(unlockable ? "art-built/spell-lock-unlockable.png"
                                                             : "art-built/spell-lock.png"));
}

void SpellButton::play(const char* animation) {
    if (has_elements()) el_->animation_player->play(animation);
}

void SpellButton::flash() { play("glow"); }

void SpellButton::countered() {
    // set_spell hides this mark again when a spell with a different id arrives.
    if (has_elements()) el_->counter_mark->set_visible(true);
    play("countered");
}

void SpellButton::play_button_sound() {
    if (has_global() && global().sound) global().sound->play_sound("button");
}

void SpellButton::on_texture_button_down() {
    el_->texture_button->set_scale({PRESSED_SCALE, PRESSED_SCALE});  // the pressed look
    was_long_pressed = false;
    el_->timer->start();
}

void SpellButton::on_long_press() {
    // This method can also be called directly; stopping the timer keeps a running one from opening
    // the tooltip a second time.
    if (has_elements()) el_->timer->stop();
    // Tells the coming release to close the tooltip instead of acting as a tap.
    was_long_pressed = true;
    if (spell_) global().summon_spell_tooltip(this, *spell_, locked ? lock_note : std::string());
}

void SpellButton::on_texture_button_up() {
    el_->texture_button->set_scale({1, 1});
    el_->timer->stop();
    // The flag is copied and cleared first because nothing may touch the button after `pressed` is
    // emitted. A release after the long press closes the tooltip with no sound and no `pressed`;
    // an earlier one plays the sound and then acts.
    const bool long_press = was_long_pressed;
    was_long_pressed = false;
    if (long_press) {
        global().close_tooltip();
    } else if (immediately_show_tooltip) {
        // In this mode a tap opens the tooltip and `pressed` is not emitted, so listeners hear
        // nothing.
        play_button_sound();
        if (spell_)
            global().summon_spell_tooltip(this, *spell_, locked ? lock_note : std::string());
    } else {
        play_button_sound();
        pressed.emit();  // the listener may release this button
    }
}

}  // namespace duel
