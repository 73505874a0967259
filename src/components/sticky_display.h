#pragma once
// `components/sticky_display`: one sticky on a player (its picture and amount). A press shows
// the sticky's tooltip. Elements: texture (+ texture/glow_texture), duration_label,
// animation_player (fadein, appear, fadeout, glow).
#include "components/elements.h"
#include "platform/control.h"

#include <memory>
#include <optional>

namespace duel {

class Sticky;
struct StickyInstance;
class TextureRect;
class Label;
class AnimationPlayer;

class StickyDisplay : public Control {
    DUEL_NODE_CLONE(StickyDisplay)
public:
    static constexpr const char* layout = "components/sticky_display";
    StickyDisplay() : Control("sticky_display") {}
    static std::unique_ptr<StickyDisplay> create();  // null (logged) when it cannot be built

    const Sticky* sticky = nullptr;
    int sticky_amount = 0;
    std::optional<int> old_amount;

    // Takes the instance's sticky and amount; does not redraw.
    void set_sticky_instance(const StickyInstance& instance);
    void appear();
    void fadein();
    void fadeout();
    void flash();  // plays `glow`
    void redraw();

    Control* texture() const;  // the tooltip target the tutorial uses
    Label* duration_label() const { return el_->duration_label; }
    AnimationPlayer* animation_player() const { return el_->animation_player; }

    void pointer_down(PointerEvent& event) override;

protected:
    void ready() override;

private:
    struct Elements {
        bool bound = false;
        TextureRect* texture = nullptr;
        TextureRect* glow_texture = nullptr;
        Label* duration_label = nullptr;
        Control* duration_ground = nullptr;
        AnimationPlayer* animation_player = nullptr;
    };
    void play(const char* animation);
    Unshared<Elements> el_;
};

}  // namespace duel
