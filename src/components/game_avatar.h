#pragma once
// `components/game_avatar`: a combatant's portrait, health, mana and mana regeneration.
// Elements: avatar (components/avatar), hp_label, mana_box with mana_box/mp_label and
// mana_box/mp_regen_label.
#include "components/elements.h"
#include "platform/control.h"

#include <optional>

namespace duel {

class Avatar;
class Label;
struct PlayerRecord;

class GameAvatar : public Control {
    DUEL_NODE_CLONE(GameAvatar)
public:
    static constexpr const char* layout = "components/game_avatar";
    GameAvatar() : Control("game_avatar") {}

    bool flipped = false;  // set by the layout; passed to the portrait
    std::optional<int> old_hp, old_mp;

    // mp_left: the mana not yet spent on queued spells; nullopt means the player's mp.
    void redraw(const PlayerRecord& player, std::optional<int> mp_left = std::nullopt);

    Control* mana_box() const { return el_->mana_box; }
    Avatar* avatar() const { return el_->avatar; }

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void ready() override;

private:
    struct Elements {
        bool bound = false;
        Avatar* avatar = nullptr;
        Label* hp_label = nullptr;
        Control* mana_box = nullptr;
        Label* mp_label = nullptr;
        Label* mp_regen_label = nullptr;
    };
    Unshared<Elements> el_;
};

}  // namespace duel
