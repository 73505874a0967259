#pragma once
// components/delta_anim: a short-lived "+N" / "-N" label that floats up (fadeup) or down
// (fadedown) next to an element and then releases itself.
//
// Elements: label (hidden until played), shadow (the same text under it, dark, or light
// when the text itself is dark, so it reads on any ground), animation_player (fadeup,
// fadedown).
#include "platform/control.h"
#include "platform/task.h"

#include <string>

namespace duel {

class AnimationPlayer;
class Label;

class DeltaAnim : public Control {
    DUEL_NODE_CLONE(DeltaAnim)
public:
    static constexpr const char* layout_path = "components/delta_anim";
    static constexpr float above_gap = 80;   // it starts this far above a target
    static constexpr float rise = 24;        // how far its text rises above its own top (fadeup)
    static constexpr float half_width = 25;  // its left edge is this far left of the centre

    explicit DeltaAnim(std::string name = "delta_anim");
    DeltaAnim(const DeltaAnim& other) : Control(other) {}

    // "+5" for 5, "-5" for -5, "0" for 0.
    static std::string delta_text(int value);

    // Shows the label with the text in the colour, plays fadeup or fadedown, and releases
    // the delta at the end of the frame in which it finished.
    Task<> play_text_and_color(std::string text, Color color, bool fadeup = true);

    // The shadow's colour for a text colour: the layout's dark one, or a light halo for a
    // text too dark to read on the game's dark panels (black sticky deltas).
    static Color shadow_color_for(Color text, Color dark_shadow);

    Label* label() const { return label_; }
    Label* shadow() const { return shadow_; }
    AnimationPlayer* animation_player() const { return player_; }

protected:
    void ready() override;

private:
    Label* label_ = nullptr;
    Label* shadow_ = nullptr;
    Color dark_shadow_{0, 0, 0, 1};
    AnimationPlayer* player_ = nullptr;
};

}  // namespace duel
