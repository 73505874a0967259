#pragma once
// `components/mana_bar`: one gem per point of the mana cap, 20 px apart, each full, potential
// (mana that queued spells will spend) or empty. Its one element, `mana_gem_template`, is
// taken out of the bar on entry and kept for copying; the gems are the bar's children.
#include "components/elements.h"
#include "platform/control.h"

#include <memory>
#include <optional>
#include <vector>

namespace duel {

class TextureRect;
struct PlayerRecord;

// A row of gems built from a template: what the mana bar and the compact panel share.
class ManaGems {
public:
    static constexpr float GEM_SPACING = 20.f;

    // Takes the template out of its row; false (logged by bind) when either is missing.
    bool take_template(Control* row, const char* path);
    // Rebuilds the row when it does not hold exactly `cap` gems, then fills gem i (from the
    // left) full when i < mp_left, potential when i < mp, else empty.
    void fill(int cap, int mp, int mp_left);
    bool ready() const { return row_ && template_; }
    const std::vector<TextureRect*>& gems() const { return gems_; }  // from the left

private:
    Control* row_ = nullptr;
    std::unique_ptr<Node> template_;
    std::vector<TextureRect*> gems_;
};

class ManaBar : public Control {
    DUEL_NODE_CLONE(ManaBar)
public:
    static constexpr const char* layout = "components/mana_bar";
    ManaBar() : Control("mana_bar") {}

    void redraw(const PlayerRecord& player, std::optional<int> mp_left = std::nullopt);
    const std::vector<TextureRect*>& gems() const { return gems_->gems(); }

protected:
    void ready() override;

private:
    Unshared<ManaGems> gems_;
};

// The mana cap of the rule set in force (0 before any is loaded).
int current_mana_cap();

}  // namespace duel
