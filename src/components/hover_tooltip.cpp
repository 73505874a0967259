/*
 * Opens a tooltip after the pointer has rested on an element and closes it when the pointer
 * leaves. The handlers share one timer and one weak reference, which marks the tooltip this hover
 * opened.
 */
#include "components/hover_tooltip.h"

#include "components/tooltip.h"
#include "global/global.h"
#include "platform/app.h"
#include "platform/timer.h"

namespace duel {

namespace {

bool hover_tooltips_allowed(Control* target) {
    App* app = target->app() ? target->app() : App::current();
    return app && app->pointer().mouse_hovering() && !global().tutorial_overlay;
}

}  // namespace

void HoverTooltip::attach(Control* target, std::function<void()> show) {
    if (!target) return;
    Timer* timer = target->emplace_child<Timer>("hover_timer", delay_seconds, true);
    auto opened = std::make_shared<WeakRef<Tooltip>>();
    target->mouse_entered.connect(target, [target, timer] {
        if (hover_tooltips_allowed(target)) timer->start();
    });
    timer->timeout.connect(target, [target, show, opened] {
        // Conditions are checked again because the element may have been hidden, or a tutorial
        // begun, during the delay.
        if (!target->is_visible_in_tree() || !hover_tooltips_allowed(target)) return;
        if (global().tooltip) return;  // one opened by a press stays the player's
        show();
        *opened = global().tooltip;
    });
    target->mouse_exited.connect(target, [target, timer, opened] {
        timer->stop();
        Tooltip* mine = opened->get();
        // Only the tooltip opened by this hover is closed; one that has replaced it stays.
        if (!mine || global().tooltip.get() != mine) return;
        // The pointer went onto the tooltip itself: it stays until the pointer leaves that.
        App* app = target->app() ? target->app() : App::current();
        // When the pointer is on the tooltip or a descendant of it, closing is skipped here.
        Control* now = app ? app->pointer().hovered() : nullptr;
        if (now && (now == mine || mine->is_ancestor_of(now))) return;
        global().close_tooltip(true);
        opened->reset();
    });
}

}  // namespace duel
