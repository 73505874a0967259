#pragma once
// `components/avatar`: the combatant's portrait, facing right; mirrored when `flipped`. It
// plays `head_bounce` from the moment it enters the screen.
#include "components/elements.h"
#include "platform/control.h"

#include <string>

namespace duel {

class TextureRect;
class AnimationPlayer;

class Avatar : public Control {
    DUEL_NODE_CLONE(Avatar)
public:
    static constexpr const char* layout = "components/avatar";
    Avatar() : Control("avatar") {}

    static constexpr const char* player_portrait = "art-built/portrait.png";
    static constexpr const char* ai_portrait = "art-built/portrait-ai.png";

    bool flipped = false;
    // The picture shown (a resource path); set_portrait redraws.
    std::string portrait = player_portrait;
    void set_portrait(std::string path);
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
    std::string shown_ = player_portrait;  // the layout's picture
};

}  // namespace duel
