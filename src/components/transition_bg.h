#pragma once
// `transition_bg`: the image that covers the view during a change of screen. Its children
// are `animation_player` (`slide_in`: from right of the view to covering it; `slide_out`: from
// covering it to left of the view; the first track of each moves `texture_rect`) and
// `texture_rect` (the image, its aspect kept). on_resize lays the image out for the view's
// size and rewrites the two keys of both first tracks; it runs when the element first starts,
// at every change and whenever the window's size changes.
#include "platform/control.h"

namespace duel {

class AnimationPlayer;
class TextureRect;

class TransitionBg : public Control {
    DUEL_NODE_CLONE(TransitionBg)
public:
    static constexpr float margin = 40.f;

    // The image's rectangle and its three key positions for a view and a texture size.
    struct Placement {
        Vec2 size;
        Vec2 pos_0, pos_1, pos_2;  // right of the view, covering it, left of it
    };
    static Placement place(Vec2 view, Vec2 texture);

    explicit TransitionBg(std::string name = "transition_bg");
    TransitionBg(const TransitionBg& other) : Control(other) {}

    void on_resize();
    AnimationPlayer* animation_player() const { return player_; }
    TextureRect* texture_rect() const { return image_; }

protected:
    void ready() override;

private:
    AnimationPlayer* player_ = nullptr;
    TextureRect* image_ = nullptr;
};

}  // namespace duel
