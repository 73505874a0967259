/*
 * Finds the control under a pointer position and hands it the event. dispatch notes the kind of
 * pointer, then route runs one hit test from the root and passes the result to update_hover or
 * deliver_chain, or sends the event straight to the control that took the last press. Handlers may
 * release controls, so holder_, hovered_ and the local guards are weak references that are tested
 * again after a handler has run.
 */
#include "platform/pointer_router.h"

namespace duel {

namespace {

Control* hit_below(const Node& node, Vec2 local);

// `local` is the point in c's own coordinates.
Control* hit_control(Control* c, Vec2 local) {
    const bool inside = c->has_point(local);
    // A clipping control hides whatever its children draw outside it, so a miss here rules out the
    // whole subtree. Without clipping, a child that sticks out can still be hit.
    if (c->get_clip_contents() && !inside) return nullptr;
    if (Control* hit = hit_below(*c, local)) return hit;
    return inside && c->get_mouse_filter() != MouseFilter::IGNORE ? c : nullptr;
}

// Children from the last (drawn on top) to the first; plain nodes pass coordinates through.
Control* hit_below(const Node& node, Vec2 local) {
    auto& kids = node.children();
    for (size_t i = kids.size(); i-- > 0;) {
        Node* n = kids[i].get();
        if (Control* c = n->as_control()) {
            if (!c->is_visible()) continue;
            const Vec2 s = c->get_scale();
            const Vec2 pos = c->get_position();
            Vec2 child_local{local.x - pos.x, local.y - pos.y};
            // Undoes the scale about the pivot, which stays put: with scale 2 and pivot 50, a
            // point 150 from the position is (150 - 50) / 2 + 50 = 100 in the child. A zero scale
            // leaves nothing to hit and would divide by zero.
            if (s.x != 1 || s.y != 1) {
                if (s.x == 0 || s.y == 0) continue;
                const Vec2 pivot = c->get_pivot_offset();
                child_local = {(child_local.x - pivot.x) / s.x + pivot.x,
                               (child_local.y - pivot.y) / s.y + pivot.y};
            }
            // A leaf is the common case: no walk below it.
            if (c->child_count() == 0) {
                if (c->get_mouse_filter() != MouseFilter::IGNORE && c->has_point(child_local))
                    return c;
                continue;
            }
            if (Control* hit = hit_control(c, child_local)) return hit;
        } else if (Control* hit = hit_below(*n, local)) {
            return hit;
        }
    }
    return nullptr;
}

Control* parent_control(Control* c) {
    for (Node* p = c->parent(); p; p = p->parent())
        if (Control* pc = p->as_control()) return pc;
    return nullptr;
}

}  // namespace

Control* PointerRouter::hit_test(Control& root, Vec2 view_point) const {
    if (!root.is_visible()) return nullptr;
    return hit_control(&root, root.local_transform().inverse(view_point));
}

void PointerRouter::deliver(Control* c, PointerEvent& event) {
    event.local = c->view_transform().inverse(event.position);
    WeakRef<Control> keep(c);
    switch (event.action) {
        case PointerAction::PRESS: c->pointer_down(event); break;
        case PointerAction::RELEASE: c->pointer_up(event); break;
        case PointerAction::MOTION: c->pointer_motion(event); break;
    }
    if (keep) c->gui_input.emit(event);
}

// From `top` up through PASS controls. Returns true when some control took the event.
bool PointerRouter::deliver_chain(Control* top, PointerEvent& event, Control** taker) {
    for (Control* c = top; c;) {
        if (c->get_mouse_filter() == MouseFilter::IGNORE) {
            c = parent_control(c);
            continue;
        }
        WeakRef<Control> keep(c);
        deliver(c, event);
        // The taker stays unset here, so a press accepted by a control that is now gone leaves no
        // holder.
        if (!keep) return event.is_accepted();  // released by its own handler
        if (event.is_accepted() || c->get_mouse_filter() == MouseFilter::STOP) {
            *taker = c;
            return true;
        }
        c = parent_control(c);
    }
    return false;
}

void PointerRouter::update_hover(Control* top) {
    if (hovered_.get() == top) return;
    if (Control* old = hovered_.get()) {
        WeakRef<Control> keep(old);
        old->pointer_exit();
        if (keep) old->mouse_exited.emit();
    }
    hovered_ = WeakRef<Control>(top);
    if (top) {
        top->pointer_enter();
        // pointer_enter may have released top; hovered_ then reads null and the signal is skipped.
        if (hovered_) top->mouse_entered.emit();
    }
}

bool PointerRouter::dispatch(Control& root, PointerEvent& event) {
    last_touch_ = event.touch;
    button_held_ = event.is_press() || (event.is_motion() && event.button_down);
    const bool taken = route(root, event);
    // Comes after route, so hover ends only once the release handlers have run.
    if (event.touch && event.is_release()) update_hover(nullptr);
    return taken;
}

bool PointerRouter::route(Control& root, PointerEvent& event) {
    Control* top = hit_test(root, event.position);
    Control* taker = nullptr;
    switch (event.action) {
        case PointerAction::PRESS: {
            update_hover(top);
            holder_.reset();
            const bool taken = deliver_chain(top, event, &taker);
            if (taken && taker) holder_ = WeakRef<Control>(taker);
            return taken;
        }
        case PointerAction::RELEASE: {
            Control* h = holder_.get();
            // Cleared before the handlers run, so code they call already sees the pointer as free.
            holder_.reset();
            if (!h) return deliver_chain(top, event, &taker);
            // A holder hidden or taken out of the tree since the press gets neither release nor
            // click, yet the event still counts as taken.
            if (!h->is_inside_tree() || !h->is_visible_in_tree()) return true;
            WeakRef<Control> keep(h);
            deliver(h, event);
            if (!keep) return true;
            const Vec2 local = h->view_transform().inverse(event.position);
            if (h->has_point(local)) h->clicked(event);
            return true;
        }
        case PointerAction::MOTION: {
            update_hover(top);
            // Read after update_hover, whose handlers may have released the holder.
            if (Control* h = holder_.get()) {
                deliver(h, event);
                return true;
            }
            return deliver_chain(top, event, &taker);
        }
    }
    return false;
}

}  // namespace duel
