#pragma once
// `scroll_container_draggable`: a scroll area that follows the pointer while it is dragged,
// wherever the drag began (it hooks every pointer event of the window before the controls,
// without taking any), and flicks on when released: the movement of the last 100 ms gives a
// glide of min(0.3, length / 1000) seconds towards offset - movement * duration * 15.
#include "platform/scroll_container.h"

#include <vector>

namespace duel {

class ScrollContainerDraggable : public ScrollContainer {
    DUEL_NODE_CLONE(ScrollContainerDraggable)
public:
    static constexpr uint64_t flick_window_ms = 100;
    static constexpr double max_flick_seconds = 0.3;
    static constexpr float flick_reach = 15.f;

    explicit ScrollContainerDraggable(std::string name = "scroll_container_draggable")
        : ScrollContainer(std::move(name)) {}
    ScrollContainerDraggable(const ScrollContainerDraggable& other) : ScrollContainer(other) {}

    bool swiping = false;
    Vec2 swipe_start;
    Vec2 swipe_mouse_start;
    std::vector<uint64_t> swipe_mouse_times;
    std::vector<Vec2> swipe_mouse_positions;

    // The flick a release makes from these samples: its duration (0: none) and target.
    struct Flick {
        double duration = 0;
        Vec2 target;
    };
    static Flick flick_for(Vec2 source, const std::vector<uint64_t>& times,
                           const std::vector<Vec2>& positions, uint64_t now_ms);

protected:
    void ready() override;

private:
    void on_pointer(const PointerEvent& e);
};

}  // namespace duel
