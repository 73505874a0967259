#pragma once
// `drag_drop`: carries the picture of an image button from where it was pressed to where it
// is released. The screen sets the dead zone, `on_lift`, `on_drop` and `payload`, then calls
// `track_drag(button)` from the button's press-down handler. Leaving the dead zone lifts a
// floating copy of the picture, which follows the pointer; the release hands it to `on_drop`,
// which owns it from then on (it moves it and releases it).
//
// The service watches every pointer event before the screen's elements and consumes none.
// A drag ended without a drop (`end_drag`, a new `track_drag`) releases its copy, and a drag
// whose element leaves the tree is cancelled, so no callback reaches a released screen.
#include "platform/control.h"
#include "platform/node.h"

#include <any>
#include <functional>
#include <optional>
#include <string>

namespace duel {

class TextureRect;

class DragDrop : public Node {
public:
    enum State { STATE_IDLE, STATE_TRACKING, STATE_DRAGGING };
    static constexpr float no_drag = 9999;  // a side given as null

    DragDrop() : Node("drag_drop") {}

    State state = STATE_IDLE;
    std::optional<Vec2> drag_start;
    std::optional<Vec2> drag_end;
    std::any payload;
    float dead_top = 0, dead_left = 0, dead_right = 0, dead_bottom = 0;
    // Out of the dead zone counts only where the pointer has gone further up or down than
    // sideways (a diagonal drag lifts once it is steeper than it is wide). Reset by
    // `set_dead_zone`.
    bool lift_when_steeper = false;
    WeakRef<Control> tracked_node;
    WeakRef<TextureRect> drag_image;
    std::optional<Vec2> drag_image_ofs;
    std::function<void()> on_lift;
    std::function<void(TextureRect*)> on_drop;

    // A side given as nullopt becomes `no_drag`, so no drag starts in that direction.
    void set_dead_zone(std::optional<float> top, std::optional<float> left,
                       std::optional<float> right, std::optional<float> bottom);
    // Ends any drag under way without a drop, then tracks `node` from the pointer's position.
    void track_drag(Control* node);
    // Ends a drag that has a floating copy: records `drag_end`, releases the copy, goes idle.
    void end_drag();
    // The floating copy of an image button, on top of everything; null (with a warning) for
    // any other kind of element.
    TextureRect* clone_image(Control* node);

    // The pointer's last position seen by the service.
    Vec2 pointer_position() const { return pointer_; }
    // True while inside the dead zone around `drag_start` (the far edges are outside).
    bool in_dead_zone(Vec2 p) const;

protected:
    void enter_tree() override;
    void exit_tree() override;

private:
    void on_input(PointerEvent& event);
    void cancel();
    void release_copy();

    Vec2 pointer_{0, 0};
    Connection hook_;
    Connection exit_watch_;
};

}  // namespace duel
