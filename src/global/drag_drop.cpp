/*
 * Runs a drag as a small state machine: track_drag enters STATE_TRACKING, the first motion outside
 * the dead zone enters STATE_DRAGGING, and a release returns to STATE_IDLE. on_input, connected to
 * the App's input hook while the node is in the tree, drives these steps and keeps pointer_
 * current for track_drag and end_drag. The element and its copy are held through weak references,
 * so either may vanish mid-drag.
 */
#include "global/drag_drop.h"

#include "global/tree_helpers.h"
#include "platform/app.h"
#include "platform/button.h"
#include "platform/log.h"
#include "platform/texture_rect.h"

#include <cxxabi.h>
#include <cmath>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace duel {

namespace {

// The class name of an element without its namespace ("Label", "Button").
std::string type_name(const Node& node) {
    const char* mangled = typeid(node).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // In duel::Button the last :: is at index 4, so the short name starts at index 6.
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

void DragDrop::enter_tree() {
    hook_ = app()->input_hook.connect(this, [this](PointerEvent& e) { on_input(e); });
}

void DragDrop::exit_tree() {
    hook_.disconnect();
    cancel();
}

void DragDrop::set_dead_zone(std::optional<float> top, std::optional<float> left,
                             std::optional<float> right, std::optional<float> bottom) {
    dead_top = top.value_or(no_drag);
    dead_left = left.value_or(no_drag);
    dead_right = right.value_or(no_drag);
    dead_bottom = bottom.value_or(no_drag);
    // A caller that wants the steepness rule must set it after this call.
    lift_when_steeper = false;
}

bool DragDrop::in_dead_zone(Vec2 p) const {
    if (!drag_start) return false;
    const Vec2 s = *drag_start;
    const bool inside = p.x >= s.x - dead_left && p.x < s.x + dead_right && p.y >= s.y - dead_top &&
                        p.y < s.y + dead_bottom;
    // With lift_when_steeper, 30 across and 30 up still counts as inside; 30 across and 31 up
    // lifts.
    if (inside || !lift_when_steeper) return inside;
    // Out of the zone, but a drag as much sideways as up or down is still a scroll.
    return std::abs(p.y - s.y) <= std::abs(p.x - s.x);
}

void DragDrop::track_drag(Control* node) {
    end_drag();
    exit_watch_.disconnect();
    tracked_node = WeakRef<Control>(node);
    drag_start = pointer_;
    // With the element at (200, 300) and the pointer at (220, 310) the offset is (-20, -10);
    // adding it to later pointer positions keeps the copy gripped at the same spot.
    drag_image_ofs = node ? node->get_global_position() - pointer_ : Vec2{0, 0};
    state = STATE_TRACKING;
    // Its screen replaced mid-drag: the drag goes with it.
    if (node) exit_watch_ = node->tree_exiting.connect(this, [this] { cancel(); });
}

// Leaves on_lift, on_drop and payload alone, because track_drag calls this after the screen has
// set them for the new drag.
void DragDrop::end_drag() {
    if (!drag_image) return;
    drag_end = pointer_;
    release_copy();
    state = STATE_IDLE;
}

void DragDrop::release_copy() {
    if (TextureRect* copy = drag_image.get()) copy->queue_free();
    drag_image.reset();
}

// Unlike end_drag, this also drops the callbacks and payload, which may refer to a screen that is
// going away.
void DragDrop::cancel() {
    exit_watch_.disconnect();
    release_copy();
    state = STATE_IDLE;
    tracked_node.reset();
    on_lift = nullptr;
    on_drop = nullptr;
    payload.reset();
}

TextureRect* DragDrop::clone_image(Control* node) {
    auto* button = dynamic_cast<TextureButton*>(node);
    if (!button) {
        log_line("Warning: Attempted to clone unsupported type " +
                 (node ? type_name(*node) : std::string("null")));
        return nullptr;
    }
    App* app = node->app() ? node->app() : App::current();
    if (!app) return nullptr;
    auto copy = std::make_unique<TextureRect>("drag_image");
    copy->set_texture(button->get_texture_normal());
    copy->set_stretch_mode(StretchMode::KEEP_ASPECT_CENTERED);
    // The copy lies under the pointer and would otherwise catch events meant for the elements
    // below.
    copy->set_mouse_filter(MouseFilter::IGNORE);
    const Rect r = button->global_rect();
    copy->set_position({r.x, r.y});
    copy->set_size({r.w, r.h});
    return app->root().add(std::move(copy));
}

void DragDrop::on_input(PointerEvent& event) {
    // Recorded even when idle, since track_drag takes its starting point from here.
    pointer_ = event.position;
    if (state == STATE_IDLE) return;
    if (state == STATE_TRACKING && !tracked_node) {
        cancel();
        return;
    }
    if (state == STATE_TRACKING) {
        if (event_is_release(event)) {
            state = STATE_IDLE;
        } else if (event.is_motion() && !in_dead_zone(event.position)) {
            TextureRect* copy = clone_image(tracked_node.get());
            if (!copy) {
                state = STATE_IDLE;  // nothing to carry: the press stays a plain tap
                return;
            }
            drag_image = WeakRef<TextureRect>(copy);
            state = STATE_DRAGGING;
            if (on_lift) on_lift();
        }
        return;
    }
    // STATE_DRAGGING
    if (event.is_motion()) {
        if (TextureRect* copy = drag_image.get())
            copy->set_position(event.position + drag_image_ofs.value_or(Vec2{0, 0}));
    } else if (event_is_release(event)) {
        // Null if the copy was released meanwhile; on_drop is still called and must accept that.
        TextureRect* copy = drag_image.get();
        drag_end = pointer_;
        drag_image.reset();  // the drop callback owns the copy now
        // Disconnected before on_drop runs: if the drop takes the element out of the tree, cancel
        // would otherwise clear on_drop while it is executing.
        exit_watch_.disconnect();
        if (on_drop)
            on_drop(copy);
        else if (copy)
            copy->queue_free();
        state = STATE_IDLE;
    }
}

}  // namespace duel
