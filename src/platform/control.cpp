/*
 * Turns anchors and offsets into a rectangle inside the nearest control above, and maps that
 * rectangle to the screen. The geometry setters rewrite anchors or offsets and then call
 * update_rect(), the one place that assigns pos_ and size_; a new size travels down the tree
 * through propagate_parent_resize(). Changes of minimum size or visibility go up instead, to the
 * parent's child_layout_changed(). Screen position, visibility in the tree and inherited colour
 * are not stored but worked out on each call by walking the parents. The property functions at the
 * end reach the same setters and fields by name.
 */
#include "platform/control.h"

#include <algorithm>
#include <cmath>

namespace duel {

// A scale of zero squeezes the whole axis onto one point and has no inverse; 0 is returned for
// that axis instead of dividing by zero.
Vec2 ViewTransform::inverse(Vec2 p) const {
    return {scale.x != 0 ? (p.x - origin.x) / scale.x : 0.f,
            scale.y != 0 ? (p.y - origin.y) / scale.y : 0.f};
}

// std::lround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
std::optional<int> value_rounded(const Value& v) {
    if (auto n = value_number(v)) return int(std::lround(*n));
    return std::nullopt;
}

Control::Control(std::string name) : Node(std::move(name)) {}

// Nodes that are not controls are skipped, so a control below a plain node is laid out against the
// control further up.
Control* Control::parent_control() const {
    for (Node* p = parent(); p; p = p->parent())
        if (Control* c = p->as_control()) return c;
    return nullptr;
}

// Without a control above, the size is zero: the anchors then add nothing and the offsets alone
// give the rectangle.
Vec2 Control::parent_size() const {
    Control* p = parent_control();
    return p ? p->size_ : Vec2{0, 0};
}

// With a parent 400 wide, left and right anchors of 0.5 and offsets of -50 and 50, l is 150 and r
// is 250: a width of 100. A minimum of 120 moves only the right edge, to 270; left and top stay
// where the anchors put them.
void Control::update_rect() {
    const Vec2 ps = parent_size();
    float l = anchor_[SIDE_LEFT] * ps.x + offset_[SIDE_LEFT];
    float t = anchor_[SIDE_TOP] * ps.y + offset_[SIDE_TOP];
    float r = anchor_[SIDE_RIGHT] * ps.x + offset_[SIDE_RIGHT];
    float b = anchor_[SIDE_BOTTOM] * ps.y + offset_[SIDE_BOTTOM];
    const Vec2 min = minimum_size();
    Vec2 size{std::max(r - l, min.x), std::max(b - t, min.y)};
    pos_ = {l, t};
    // A mere move ends here: the children's rectangles depend on this size, not on the position.
    if (size == size_) return;
    size_ = size;
    // size_ already holds the new value when the override, the signal's handlers and the children
    // read it, in that order.
    size_changed();
    resized.emit();
    for (auto& c : children()) propagate_parent_resize(c.get());
}

// Stops at the first control on each branch; its own update_rect() goes on downwards if its size
// changes.
void Control::propagate_parent_resize(Node* node) {
    if (Control* c = node->as_control()) {
        c->update_rect();
        return;
    }
    for (auto& child : node->children()) propagate_parent_resize(child.get());
}

void Control::on_parent_changed() {
    update_rect();
    if (Control* p = parent_control()) p->child_layout_changed(*this);
}

// Keeps the size in force, including any growth the minimum forced, by moving all four offsets;
// the anchors stay.
void Control::set_position(Vec2 p) {
    const Vec2 ps = parent_size();
    const Vec2 s = size_;
    offset_[SIDE_LEFT] = p.x - anchor_[SIDE_LEFT] * ps.x;
    offset_[SIDE_TOP] = p.y - anchor_[SIDE_TOP] * ps.y;
    offset_[SIDE_RIGHT] = p.x + s.x - anchor_[SIDE_RIGHT] * ps.x;
    offset_[SIDE_BOTTOM] = p.y + s.y - anchor_[SIDE_BOTTOM] * ps.y;
    update_rect();
}

// The left and top edges stay. With pos_.x at 10, a parent 200 wide and a right anchor of 1, a
// width of 50 gives an offset of 10 + 50 - 200 = -140. A size below the minimum is still raised in
// update_rect().
void Control::set_size(Vec2 s) {
    const Vec2 ps = parent_size();
    offset_[SIDE_RIGHT] = pos_.x + s.x - anchor_[SIDE_RIGHT] * ps.x;
    offset_[SIDE_BOTTOM] = pos_.y + s.y - anchor_[SIDE_BOTTOM] * ps.y;
    update_rect();
}

void Control::set_rect(Rect r) {
    // Position first: set_size() measures the right and bottom offsets from pos_.
    set_position({r.x, r.y});
    set_size({r.w, r.h});
}

void Control::set_anchor(Side side, float value) {
    anchor_[side] = value;
    update_rect();
}

void Control::set_offset(Side side, float value) {
    offset_[side] = value;
    update_rect();
}

void Control::set_anchors(float left, float top, float right, float bottom) {
    anchor_[SIDE_LEFT] = left;
    anchor_[SIDE_TOP] = top;
    anchor_[SIDE_RIGHT] = right;
    anchor_[SIDE_BOTTOM] = bottom;
    update_rect();
}

void Control::set_offsets(float left, float top, float right, float bottom) {
    offset_[SIDE_LEFT] = left;
    offset_[SIDE_TOP] = top;
    offset_[SIDE_RIGHT] = right;
    offset_[SIDE_BOTTOM] = bottom;
    update_rect();
}

void Control::set_full_rect() {
    // Written directly rather than through set_offsets(), so the rectangle is recomputed once, by
    // set_anchors(), and no half-changed size is announced.
    std::fill(std::begin(offset_), std::end(offset_), 0.f);
    set_anchors(0, 0, 1, 1);
}

void Control::set_scale(Vec2 s) { scale_ = s; }

ViewTransform Control::local_transform() const {
    // parent = pos + pivot + (local - pivot) * scale
    return {scale_,
            {pos_.x + pivot_.x - pivot_.x * scale_.x, pos_.y + pivot_.y - pivot_.y * scale_.y}};
}

// Composes from the inside out. An origin of 10 with scale 2, in a parent with origin 5 and scale
// 3, gives origin 10 * 3 + 5 = 35 and scale 6. Rotation takes no part.
ViewTransform Control::view_transform() const {
    ViewTransform x = local_transform();
    for (Node* p = parent(); p; p = p->parent()) {
        const Control* c = p->as_control();
        if (!c) continue;
        const ViewTransform px = c->local_transform();
        x = {{x.scale.x * px.scale.x, x.scale.y * px.scale.y}, px.apply(x.origin)};
    }
    return x;
}

Rect Control::global_rect() const {
    const ViewTransform x = view_transform();
    return {x.origin.x, x.origin.y, size_.x * x.scale.x, size_.y * x.scale.y};
}

// The point is brought into the parent's coordinates first; with no control above, the two are the
// same.
void Control::set_global_position(Vec2 p) {
    Control* pc = parent_control();
    set_position(pc ? pc->view_transform().inverse(p) : p);
}

Vec2 Control::center() const {
    const Rect r = global_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// The parent hears of the change before the signal goes out; setting the same value again does
// neither.
void Control::set_visible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    if (Control* p = parent_control()) p->child_layout_changed(*this);
    visibility_changed.emit();
}

bool Control::is_visible_in_tree() const {
    for (const Node* n = this; n; n = n->parent())
        if (const Control* c = n->as_control(); c && !c->visible_) return false;
    return true;
}

// Alpha is multiplied like the other components: 0.5 below 0.5 gives 0.25.
Color Control::inherited_modulate() const {
    Color m = modulate_;
    for (Node* p = parent(); p; p = p->parent())
        if (const Control* c = p->as_control()) m = c->modulate_ * m;
    return m;
}

void Control::set_custom_minimum_size(Vec2 s) {
    custom_min_ = s;
    update_minimum_size();
}

Vec2 Control::minimum_size() const {
    const Vec2 hint = minimum_size_hint();
    return {std::max(custom_min_.x, hint.x), std::max(custom_min_.y, hint.y)};
}

// The control's own rectangle comes first, so the parent and then the signal's handlers find the
// new minimum already applied.
void Control::update_minimum_size() {
    update_rect();
    if (Control* p = parent_control()) p->child_layout_changed(*this);
    minimum_size_changed.emit();
}

// The right and bottom edges are outside: a width of 100 takes x from 0 up to but not including
// 100.
bool Control::has_point(Vec2 local) const {
    return local.x >= 0 && local.y >= 0 && local.x < size_.x && local.y < size_.y;
}

namespace {

// "modulate:a" -> ("modulate", 'a'); no colon -> component 0.
std::pair<std::string_view, char> split_component(std::string_view name) {
    const size_t colon = name.find(':');
    // Exactly one character must follow the colon; any other name, such as "position:xy", is
    // passed on whole.
    if (colon == std::string_view::npos || colon + 2 != name.size()) return {name, 0};
    return {name.substr(0, colon), name[colon + 1]};
}

float* component_of(Vec2& v, char c) { return c == 'x' ? &v.x : c == 'y' ? &v.y : nullptr; }
float* component_of(Color& v, char c) {
    switch (c) {
        case 'r': return &v.r;
        case 'g': return &v.g;
        case 'b': return &v.b;
        case 'a': return &v.a;
        default: return nullptr;
    }
}

int side_of(std::string_view suffix) {
    if (suffix == "left") return SIDE_LEFT;
    if (suffix == "top") return SIDE_TOP;
    if (suffix == "right") return SIDE_RIGHT;
    if (suffix == "bottom") return SIDE_BOTTOM;
    return -1;
}

}  // namespace

// A vector or colour name whose value does not convert falls through to Node::set_property(),
// while visible, clip_contents and mouse_filter answer false at once.
bool Control::set_property(std::string_view full, const Value& value) {
    auto [name, comp] = split_component(full);
    if (comp) {
        // A component: read the whole value, change one part, write it back.
        auto n = value_number(value);
        if (!n) return false;
        // Both this read and the write below are virtual calls, so vector and colour properties
        // added by a derived class can be set by component too. The name has lost its colon, so
        // the recursion goes one level deep.
        Value whole = get_property(name);
        if (auto* v = std::get_if<Vec2>(&whole)) {
            float* f = component_of(*v, comp);
            if (!f) return false;
            *f = float(*n);
        } else if (auto* c = std::get_if<Color>(&whole)) {
            float* f = component_of(*c, comp);
            if (!f) return false;
            *f = float(*n);
        } else {
            return false;
        }
        return set_property(name, whole);
    }
    if (auto v = value_vec2(value)) {
        if (name == "position") return set_position(*v), true;
        if (name == "size") return set_size(*v), true;
        if (name == "scale") return set_scale(*v), true;
        if (name == "pivot_offset") return set_pivot_offset(*v), true;
        if (name == "custom_minimum_size") return set_custom_minimum_size(*v), true;
        if (name == "global_position") return set_global_position(*v), true;
    }
    if (auto c = value_color(value)) {
        if (name == "modulate") return set_modulate(*c), true;
        if (name == "self_modulate") return set_self_modulate(*c), true;
    }
    if (name == "visible") return set_parsed(this, &Control::set_visible, value_bool(value));
    if (name == "clip_contents")
        return set_parsed(this, &Control::set_clip_contents, value_bool(value));
    if (auto n = value_number(value)) {
        if (name == "rotation") return set_rotation(float(*n)), true;
        // Stored in radians: 90 becomes about 1.571.
        if (name == "rotation_degrees") return set_rotation(float(*n * M_PI / 180.0)), true;
        if (name == "mouse_filter") {
            const int f = int(*n);
            // Checked before the cast, since only 0 to 2 name a filter; any fraction has been
            // dropped by then.
            if (f < 0 || f > 2) return false;
            return set_mouse_filter(MouseFilter(f)), true;
        }
        if (name.starts_with("anchor_")) {
            // The prefix is seven characters long, so "anchor_left" leaves "left"; an unknown side
            // is refused here and does not reach Node.
            const int s = side_of(name.substr(7));
            if (s < 0) return false;
            return set_anchor(Side(s), float(*n)), true;
        }
        if (name.starts_with("offset_")) {
            const int s = side_of(name.substr(7));
            if (s < 0) return false;
            return set_offset(Side(s), float(*n)), true;
        }
    }
    if (name == "mouse_filter") {
        if (auto s = std::get_if<std::string>(&value)) {
            if (*s == "stop") return set_mouse_filter(MouseFilter::STOP), true;
            if (*s == "pass") return set_mouse_filter(MouseFilter::PASS), true;
            if (*s == "ignore") return set_mouse_filter(MouseFilter::IGNORE), true;
        }
        return false;
    }
    return Node::set_property(full, value);
}

// Numbers come back as double, mouse_filter included, even when it was set by a word such as
// "pass".
Value Control::get_property(std::string_view full) const {
    auto [name, comp] = split_component(full);
    if (comp) {
        Value whole = get_property(name);
        if (auto* v = std::get_if<Vec2>(&whole))
            if (float* f = component_of(*v, comp)) return double(*f);
        if (auto* c = std::get_if<Color>(&whole))
            if (float* f = component_of(*c, comp)) return double(*f);
        // An unknown letter, or a property that is neither a vector nor a colour, gives a default
        // Value.
        return {};
    }
    if (name == "position") return pos_;
    if (name == "size") return size_;
    if (name == "scale") return scale_;
    if (name == "pivot_offset") return pivot_;
    if (name == "custom_minimum_size") return custom_min_;
    if (name == "global_position") return get_global_position();
    if (name == "modulate") return modulate_;
    if (name == "self_modulate") return self_modulate_;
    if (name == "visible") return visible_;
    if (name == "clip_contents") return clip_;
    if (name == "rotation") return double(rotation_);
    if (name == "rotation_degrees") return double(rotation_) * 180.0 / M_PI;
    if (name == "mouse_filter") return double(int(filter_));
    if (name.starts_with("anchor_")) {
        const int s = side_of(name.substr(7));
        if (s >= 0) return double(anchor_[s]);
    }
    if (name.starts_with("offset_")) {
        const int s = side_of(name.substr(7));
        if (s >= 0) return double(offset_[s]);
    }
    return Node::get_property(full);
}

}  // namespace duel
