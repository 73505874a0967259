/*
 * Lets a scroll area be dragged and flicked. The pointer hook feeds `on_pointer`, which records
 * time and position samples from press to release while moving the offsets; on release `flick_for`
 * turns the samples into a duration and a target, and a child tween glides there.
 */
#include "scripts/scroll_container_draggable.h"

#include "platform/app.h"
#include "platform/layout.h"
#include "platform/tween.h"

#include <algorithm>
#include <cmath>

namespace duel {

DUEL_REGISTER_CONTROLLER(ScrollContainerDraggable, "scroll_container_draggable");

void ScrollContainerDraggable::ready() {
    ScrollContainer::ready();
    app()->input_hook.connect(this, [this](PointerEvent& e) { on_pointer(e); });
}

ScrollContainerDraggable::Flick ScrollContainerDraggable::flick_for(
    Vec2 source, const std::vector<uint64_t>& times, const std::vector<Vec2>& positions,
    uint64_t now_ms) {
    Flick f;
    // The default duration of 0 means no glide, which is the result when there are no samples or
    // the two lists differ in length.
    if (times.empty() || times.size() != positions.size()) return f;
    // The oldest sample of the last 100 ms (the release itself when none other is).
    size_t start = times.size() - 1;
    while (start > 0 && times[start - 1] + flick_window_ms >= now_ms) --start;
    // With samples at 850, 950 and a release at 1000 ms, the movement runs from the one at 950,
    // since 850 + 100 is below 1000.
    const Vec2 release = positions.back();
    const Vec2 movement{release.x - positions[start].x, release.y - positions[start].y};
    const double length = std::hypot(double(movement.x), double(movement.y));
    // A movement of 60 pixels right gives 0.06 s and a reach of 0.9, so the target lies 54 below
    // the current offset. From 300 pixels on, the duration stays at 0.3 s and the reach at 4.5.
    f.duration = std::min(max_flick_seconds, length / 1000.0);
    const float reach = float(f.duration) * flick_reach;
    f.target = {source.x - movement.x * reach, source.y - movement.y * reach};
    return f;
}

void ScrollContainerDraggable::on_pointer(const PointerEvent& e) {
    if (!is_visible_in_tree()) return;
    const uint64_t now = clock_ms();
    if (e.is_press()) {
        swiping = true;
        swipe_start = {get_h_scroll(), get_v_scroll()};
        swipe_mouse_start = e.position;
        swipe_mouse_times = {now};
        swipe_mouse_positions = {e.position};
    } else if (e.is_motion() && swiping) {
        // Measured from the press, not from the previous event, so rounding cannot add up. The
        // sign is reversed: dragging 30 pixels right lowers the offset by 30, and the content
        // follows the pointer.
        set_h_scroll(swipe_start.x - (e.position.x - swipe_mouse_start.x));
        set_v_scroll(swipe_start.y - (e.position.y - swipe_mouse_start.y));
        swipe_mouse_times.push_back(now);
        swipe_mouse_positions.push_back(e.position);
    } else if (e.is_release() && swiping) {
        swipe_mouse_times.push_back(now);
        swipe_mouse_positions.push_back(e.position);
        const Vec2 source{get_h_scroll(), get_v_scroll()};
        const Flick f = flick_for(source, swipe_mouse_times, swipe_mouse_positions, now);
        if (f.duration > 0) {
            // A flick still running when the next drag starts goes on beside it (both set
            // the offsets until it ends).
            Tween* glide = emplace_child<Tween>("flick");
            glide->tween_method(
                [this](const Value& v) {
                    if (auto p = value_vec2(v)) {
                        set_h_scroll(p->x);
                        set_v_scroll(p->y);
                    }
                },
                Value(source), Value(f.target), f.duration);
            // Each flick adds its own tween child, so it is freed on finishing or they would pile
            // up.
            glide->finished.connect(glide, [glide] { glide->queue_free(); });
        }
        swiping = false;
    }
}

}  // namespace duel
