/*
 * Keeps a grid of sticky displays in line with a list of sticky instances. The redraw methods each
 * apply one kind of change, and displays_ maps an index in that list to its display. The grid owns
 * the displays; displays_ only points at them, and a fading display is in the grid but no longer
 * in displays_.
 */
#include "components/sticky_list.h"

#include "components/sticky_display.h"
#include "global/tree_helpers.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "rules/game_state.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(StickyList, "sticky_list");

void StickyList::ready() { *grid_ = bind<Control>("grid"); }

StickyDisplay* StickyList::add_display(const StickyInstance& instance) {
    std::unique_ptr<StickyDisplay> made = StickyDisplay::create();
    if (!made) return nullptr;
    // The sticky is set before the display joins the grid; the caller then starts the animation,
    // which also draws it.
    made->set_sticky_instance(instance);
    return (*grid_)->add(std::move(made));
}

void StickyList::redraw(const Stickies& stickies) {
    if (!*grid_) return;
    for (const auto& old : (*grid_)->children())
        if (Control* c = old->as_control()) c->hide();  // gone at the end of the frame
    clear_children(*grid_);
    displays_->clear();
    for (const StickyInstance& instance : stickies)
        if (StickyDisplay* display = add_display(instance)) {
            display->appear();
            displays_->push_back(display);
        }
}

void StickyList::redraw_append(const Stickies& stickies) {
    if (!*grid_ || stickies.empty()) return;
    // Only the last instance is read, so this must be called once for each sticky added.
    if (StickyDisplay* display = add_display(stickies.back())) {
        display->fadein();
        displays_->push_back(display);
    }
}

void StickyList::redraw_update(const Stickies& stickies) {
    if (!*grid_) return;
    std::vector<StickyDisplay*>& displays = *displays_;
    // A mismatch is logged and the common part still updated: with 3 displays and 2 stickies,
    // displays 0 and 1 are redrawn and display 2 keeps its old content.
    if (displays.size() != stickies.size())
        log_line("Sticky list out of step: " + std::to_string(displays.size()) + " displays, " +
                 std::to_string(stickies.size()) + " stickies");
    for (size_t i = 0; i < displays.size() && i < stickies.size(); ++i) {
        displays[i]->set_sticky_instance(stickies[i]);
        displays[i]->redraw();
    }
}

// Checks the index for its callers; `operation` only names the caller in the log.
StickyDisplay* StickyList::display_at(int index, const char* operation) const {
    const std::vector<StickyDisplay*>& displays = *displays_;
    if (index >= 0 && index < int(displays.size())) return displays[size_t(index)];
    log_line(std::string("Sticky list: ") + operation + " of index " + std::to_string(index) +
             " with " + std::to_string(displays.size()) + " displays");
    return nullptr;
}

void StickyList::redraw_remove(int index) {
    if (!*grid_) return;
    if (StickyDisplay* display = display_at(index, "redraw_remove")) {
        display->fadeout();
        // Later displays move down one: removing index 1 of A, B, C leaves C at index 1 while B
        // still fades in the grid. Look displays up here, not among the grid's children.
        displays_->erase(displays_->begin() + index);
    }
}

void StickyList::flash_sticky(int index) {
    if (!*grid_) return;
    if (StickyDisplay* display = display_at(index, "flash_sticky")) display->flash();
}

}  // namespace duel
