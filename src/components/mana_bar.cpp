/*
 * Draws one gem per point of the mana cap by copying a single template node. ManaGems does the
 * work and does nothing until take_template has succeeded; ManaBar passes on its player's mana.
 * The cap is read from the rules at each redraw, so a change of rules resizes the row the next
 * time it is drawn.
 */
#include "components/mana_bar.h"

#include "global/global.h"
#include "global/tree_helpers.h"
#include "platform/layout.h"
#include "platform/resources.h"
#include "platform/texture_rect.h"
#include "rules/game_rules.h"
#include "rules/game_state.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(ManaBar, "mana_bar");

bool ManaGems::take_template(Control* row, const char* path) {
    auto* found = row ? row->bind<TextureRect>(path) : nullptr;
    if (!row || !found) return false;
    row_ = row;
    // The template now belongs to this object and is no child of the row. Both members are set
    // only on success, which is what ready() tests.
    template_ = row->remove_child(found);
    return true;
}

void ManaGems::fill(int cap, int mp, int mp_left) {
    if (!ready()) return;
    cap = std::max(0, cap);
    if (int(gems_.size()) != cap) {
        for (TextureRect* gem : gems_) {
            gem->hide();
            dispose(gem);
        }
        gems_.assign(size_t(cap), nullptr);
        const Vec2 origin = template_->as_control()->get_position();
        // The k-th gem made sits 20 * (cap - k - 1) right of the template: the first is rightmost.
        for (int k = 0; k < cap; ++k) {
            std::unique_ptr<Node> copy = template_->duplicate();
            auto* gem = static_cast<TextureRect*>(copy.get());
            gem->set_name(template_->name() + "_" + std::to_string(k));
            gem->set_visible(true);
            gem->set_position({origin.x + GEM_SPACING * float(cap - k - 1), origin.y});
            row_->add_child(std::move(copy));
            // Gems are made from right to left but stored from left to right: with a cap of 3, k =
            // 0 sits 40 px right of the template and goes into gems_[2].
            gems_[size_t(cap - k - 1)] = gem;
        }
    }
    static const char* const pictures[] = {"art-built/mana-gem.png",
                                           "art-built/mana-gem-potential.png",
                                           "art-built/mana-gem-empty.png"};
    for (int i = 0; i < cap; ++i) {
        // With cap 5, mp 3 and mp_left 1, gem 0 is full, gems 1 and 2 are potential, and 3 and 4
        // are empty. Mana above the cap draws nothing extra.
        const int look = i < mp_left ? 0 : i < mp ? 1 : 2;
        gems_[size_t(i)]->set_texture(Resources::texture(pictures[look]));
    }
}

int current_mana_cap() {
    std::shared_ptr<GameRules> rules = has_global() ? global().get_rules() : nullptr;
    return rules ? rules->get_mana_cap() : 0;
}

void ManaBar::ready() { gems_->take_template(this, "mana_gem_template"); }

void ManaBar::redraw(const PlayerRecord& player, std::optional<int> mp_left) {
    gems_->fill(current_mana_cap(), player.mp, mp_left.value_or(player.mp));
}

}  // namespace duel
