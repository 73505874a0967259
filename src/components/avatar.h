#pragma once
// `components/avatar`: the combatant's portrait, facing right; mirrored when `flipped`. It
// plays `head_bounce` from the moment it enters the screen.
#include "components/elements.h"
#include "platform/control.h"

namespace duel {

class TextureRect;
class AnimationPlayer;

class Avatar : public Control {
    DUEL_NODE_CLONE(Avatar)
public:
    static constexpr const char* layout = "components/avatar";
    Avatar() : Control("avatar") {}

    bool flipped = false;
    void redraw();

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void ready() override;
    void enter_tree() override;

private:
    struct Elements {
        TextureRect* avatar = nullptr;
        AnimationPlayer* animation_player = nullptr;
    };
    void entered();  // on every entry into the tree, once the elements exist
    Unshared<Elements> el_;
};

}  // namespace duel
