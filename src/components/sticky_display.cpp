/*
 * Draws one sticky: its picture, the same picture for the glow, and its amount. The caller sets
 * the sticky and amount first, then calls appear, fadein or redraw, since set_sticky_instance
 * draws nothing itself. Hovering and pressing both open the tooltip for whichever sticky is held
 * at that moment.
 */
#include "components/sticky_display.h"

#include "components/combatant_deltas.h"
#include "components/hover_tooltip.h"
#include "global/global.h"
#include "global/tree_helpers.h"
#include "platform/animation_player.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/texture_rect.h"
#include "rules/game_state.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(StickyDisplay, "sticky_display");

std::unique_ptr<StickyDisplay> StickyDisplay::create() {
    return Layouts::instantiate_as<StickyDisplay>(layout, "a sticky display");
}

void StickyDisplay::ready() {
    Elements& e = *el_;
    e.texture = bind<TextureRect>("texture");
    e.glow_texture = bind<TextureRect>("texture/glow_texture");
    e.duration_label = bind<Label>("duration_label");
    e.animation_player = bind<AnimationPlayer>("animation_player");
    e.bound = e.texture && e.glow_texture && e.duration_label && e.animation_player;
    e.duration_ground = get_node_as<Control>("duration_ground");  // optional: the number's ground
    // The sticky is read when the hover happens, not now, so attaching before one is set works and
    // a later change is followed.
    HoverTooltip::attach(this, [this] {
        if (sticky) global().summon_sticky_tooltip(this, *sticky);
    });
}

Control* StickyDisplay::texture() const { return el_->texture; }

void StickyDisplay::set_sticky_instance(const StickyInstance& instance) {
    sticky = instance.sticky;
    sticky_amount = instance.amount;
}

void StickyDisplay::play(const char* animation) {
    if (el_->bound) el_->animation_player->play(animation);
}

// Without a sticky the animation still plays, but redraw leaves the picture and number as they
// are.
void StickyDisplay::appear() {
    play("appear");
    redraw();
}

void StickyDisplay::fadein() {
    play("fadein");
    redraw();
}

void StickyDisplay::fadeout() {
    // Faded out, it stays in the grid until the next rebuild: invisible, it takes no presses.
    set_mouse_filter(MouseFilter::IGNORE);
    play("fadeout");
    redraw();
}

void StickyDisplay::flash() { play("glow"); }

void StickyDisplay::redraw() {
    Elements& e = *el_;
    if (!sticky || !e.bound) return;
    std::shared_ptr<Texture> picture = Global::get_sticky_texture(sticky->get_id());
    e.texture->set_texture(picture);
    e.glow_texture->set_texture(picture);
    raise_delta(old_amount, sticky_amount, e.duration_label, STICKY_DELTA_COLOR);
    // An amount of 3 shows "3" when get_stacks is false; an amount of 0, or a sticky whose
    // get_stacks is true, hides the number and its ground.
    const bool numbered = sticky_amount != 0 && !sticky->get_stacks();
    e.duration_label->set_text(numbered ? std::to_string(sticky_amount) : "");
    e.duration_label->set_visible(numbered);
    if (e.duration_ground) e.duration_ground->set_visible(numbered);
}

void StickyDisplay::pointer_down(PointerEvent& event) {
    // Without a sticky the press is not accepted here.
    if (!event_is_pressed(event) || !sticky) return;
    event.accept();
    global().summon_sticky_tooltip(this, *sticky);
}

}  // namespace duel
