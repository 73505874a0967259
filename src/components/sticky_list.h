#pragma once
// `components/sticky_list`: the grid of a player's stickies. `sticky_displays` stands for the
// player's list of sticky instances, index for index; the callers keep the two in step.
#include "components/elements.h"
#include "platform/control.h"

#include <vector>

namespace duel {

class StickyDisplay;
struct StickyInstance;

class StickyList : public Control {
    DUEL_NODE_CLONE(StickyList)
public:
    static constexpr const char* layout = "components/sticky_list";
    StickyList() : Control("sticky_list") {}

    using Stickies = std::vector<StickyInstance>;
    // Everything anew: a display for each instance, each playing `appear`.
    void redraw(const Stickies& stickies);
    // A sticky was added at the end: a display for the last instance, playing `fadein`.
    void redraw_append(const Stickies& stickies);
    // Amounts or durations changed: every remembered display takes its instance and redraws.
    void redraw_update(const Stickies& stickies);
    // The sticky at `index` expired: its display fades out and is forgotten (it stays in the
    // grid until the next `redraw`).
    void redraw_remove(int index);
    void flash_sticky(int index);

    const std::vector<StickyDisplay*>& sticky_displays() const { return *displays_; }
    Control* grid() const { return *grid_; }

protected:
    void ready() override;

private:
    StickyDisplay* add_display(const StickyInstance& instance);
    StickyDisplay* display_at(int index, const char* operation) const;

    Unshared<Control*> grid_;
    Unshared<std::vector<StickyDisplay*>> displays_;
};

}  // namespace duel
