/*
 * Plays one short text animation on a label and its shadow, then frees the element, so an instance
 * serves for a single play. ready() has to run first, since it binds the elements that
 * play_text_and_color() uses.
 */
#include "components/delta_anim.h"

#include "components/component_helpers.h"
#include "platform/animation_player.h"
#include "platform/label.h"

namespace duel {

DeltaAnim::DeltaAnim(std::string name) : Control(std::move(name)) {}

void DeltaAnim::ready() {
    label_ = bind<Label>("label");
    shadow_ = bind<Label>("shadow");
    // Read before any play recolours the shadow, so the layout's own colour is kept.
    if (shadow_) dark_shadow_ = shadow_->get_font_color();
    player_ = bind<AnimationPlayer>("animation_player");
}

std::string DeltaAnim::delta_text(int value) {
    std::string text = std::to_string(value);
    if (value > 0) text.insert(text.begin(), '+');
    return text;
}

Color DeltaAnim::shadow_color_for(Color text, Color dark_shadow) {
    const float luminance = 0.2126f * text.r + 0.7152f * text.g + 0.0722f * text.b;
    // Pure red (0.2126) keeps the dark shadow; pure blue (0.0722) and black (0) get the light one.
    if (luminance >= 0.15f) return dark_shadow;
    return {0.96f, 0.93f, 0.84f, dark_shadow.a};
}

Task<> DeltaAnim::play_text_and_color(std::string text, Color color, bool fadeup) {
    if (shadow_) {
        shadow_->show();
        shadow_->set_text(text);
        shadow_->set_font_color(shadow_color_for(color, dark_shadow_));
    }
    if (label_) {
        label_->show();
        label_->set_text(std::move(text));
        label_->set_font_color(color);
    }
    // Without a player, or when play() reports failure, there is no wait and the element is freed
    // at once.
    if (player_ && player_->play(fadeup ? "fadeup" : "fadedown")) co_await player_->finished();
    queue_free();
}

}  // namespace duel
