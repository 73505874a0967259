#pragma once
// `components/player_stats`: a compact panel with health "hp/max", a row of mana icons filled
// like the mana bar, the mana left and the regeneration "(+3)" / "(-2)".
// Elements: hp_label, mp_label, mp_gain_label, mp_icons (with the template
// mp_icons/mp_icon_template, taken out of the row on entry).
#include "components/elements.h"
#include "components/mana_bar.h"
#include "platform/control.h"

#include <optional>

namespace duel {

class Label;
struct PlayerRecord;

class PlayerStats : public Control {
    DUEL_NODE_CLONE(PlayerStats)
public:
    static constexpr const char* layout = "components/player_stats";
    PlayerStats() : Control("player_stats") {}

    std::optional<int> old_hp, old_mp;
    void redraw(const PlayerRecord& player, std::optional<int> mp_left = std::nullopt);
    const std::vector<TextureRect*>& mp_icons() const { return icons_->gems(); }

protected:
    void ready() override;

private:
    struct Elements {
        bool bound = false;
        Label* hp_label = nullptr;
        Label* mp_label = nullptr;
        Label* mp_gain_label = nullptr;
    };
    Unshared<Elements> el_;
    Unshared<ManaGems> icons_;
};

}  // namespace duel
