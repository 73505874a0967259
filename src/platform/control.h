#pragma once
// Control: a node with a rectangle in its parent. The drawing controls (labels, buttons,
// images, containers) build on it; this file holds what they share.
//
//   rectangle   anchors (0..1 of the parent's size) plus offsets in pixels, as our layout
//               files give them; set_position / set_size rewrite the offsets
//   on screen   global_rect(): position and scale of every ancestor applied
//   visible     a hidden control (or one below a hidden one) neither draws nor takes input
//   colour      modulate is inherited by the children, self_modulate is the control's own
//   input       mouse filter STOP / PASS / IGNORE; pointer_down, pointer_up, clicked,
//               pointer_motion, pointer_enter, pointer_exit for the controls to override
//   size        minimum_size() = max(custom_minimum_size, minimum_size_hint())
//   draw        draw(Renderer&), empty here; the renderer walks the tree
//
// Properties by name: position, size, scale, rotation, pivot_offset, modulate, self_modulate,
// visible, custom_minimum_size, anchor_* and offset_* (left, top, right, bottom),
// mouse_filter (0 stop, 1 pass, 2 ignore), clip_contents; a component after a colon, such
// as "modulate:a" or "position:x".
#include "platform/draw_geometry.h"
#include "platform/input.h"
#include "platform/node.h"

namespace duel {

class Renderer;
class Material;
class DrawsOverChildren;

enum class MouseFilter { STOP = 0, PASS = 1, IGNORE = 2 };

// Maps a control's own coordinates to the view: view = local * scale + origin.
struct ViewTransform {
    Vec2 scale{1, 1};
    Vec2 origin{0, 0};
    Vec2 apply(Vec2 p) const { return {p.x * scale.x + origin.x, p.y * scale.y + origin.y}; }
    Vec2 inverse(Vec2 p) const;
};

enum Side { SIDE_LEFT = 0, SIDE_TOP = 1, SIDE_RIGHT = 2, SIDE_BOTTOM = 3 };

class Control : public Node {
    DUEL_NODE_CLONE(Control)
    // What a hit test reads, side by side in memory (it walks thousands of controls).
    Vec2 pos_{0, 0}, size_{0, 0};
    Vec2 scale_{1, 1};
    MouseFilter filter_ = MouseFilter::STOP;
    bool visible_ = true;
    bool clip_ = false;

public:
    explicit Control(std::string name = "Control");

    Control* as_control() override { return this; }
    const Control* as_control() const override { return this; }

    // The rectangle in the parent.
    Vec2 get_position() const { return pos_; }
    Vec2 get_size() const { return size_; }
    Rect get_rect() const { return {pos_.x, pos_.y, size_.x, size_.y}; }
    void set_position(Vec2 p);
    void set_size(Vec2 s);
    void set_rect(Rect r);

    float get_anchor(Side side) const { return anchor_[side]; }
    float get_offset(Side side) const { return offset_[side]; }
    // Anchors move, offsets stay: the rectangle follows.
    void set_anchor(Side side, float value);
    void set_offset(Side side, float value);
    void set_anchors(float left, float top, float right, float bottom);
    void set_offsets(float left, float top, float right, float bottom);
    // Fills the parent (anchors 0, 0, 1, 1 and no offsets).
    void set_full_rect();

    Vec2 get_scale() const { return scale_; }
    void set_scale(Vec2 s);
    float get_rotation() const { return rotation_; }  // radians, for drawing only
    void set_rotation(float r) { rotation_ = r; }
    Vec2 get_pivot_offset() const { return pivot_; }  // centre of scale and rotation
    void set_pivot_offset(Vec2 p) { pivot_ = p; }

    // On screen.
    ViewTransform view_transform() const;
    Rect global_rect() const;
    Vec2 get_global_position() const { return view_transform().origin; }
    void set_global_position(Vec2 p);
    Vec2 center() const;  // of the on-screen rectangle
    // The control's own transform in its parent.
    ViewTransform local_transform() const;

    bool is_visible() const { return visible_; }
    void set_visible(bool v);
    void show() { set_visible(true); }
    void hide() { set_visible(false); }
    bool is_visible_in_tree() const;

    Color get_modulate() const { return modulate_; }
    void set_modulate(Color c) { modulate_ = c; }
    Color get_self_modulate() const { return self_modulate_; }
    void set_self_modulate(Color c) { self_modulate_ = c; }
    // The ancestors' modulate times this one's: what the children inherit.
    Color inherited_modulate() const;
    // The colour this control draws with: inherited modulate times self_modulate.
    Color draw_modulate() const { return inherited_modulate() * self_modulate_; }

    MouseFilter get_mouse_filter() const { return filter_; }
    void set_mouse_filter(MouseFilter f) { filter_ = f; }
    bool get_clip_contents() const { return clip_; }
    void set_clip_contents(bool on) { clip_ = on; }  // children outside are neither hit nor drawn

    Vec2 get_custom_minimum_size() const { return custom_min_; }
    void set_custom_minimum_size(Vec2 s);
    Vec2 minimum_size() const;
    // Containers call this after a child's content changed its minimum size.
    void update_minimum_size();

    // Local point (in the control's own rectangle); override for other shapes.
    virtual bool has_point(Vec2 local) const;

    virtual void draw(Renderer&) {}
    // What draws over the children too (a scroll bar), or null: the drawer asks each control.
    virtual DrawsOverChildren* draws_over_children() { return nullptr; }
    // How the control draws (greyscale, spotlight); null draws plainly. Not inherited.
    const std::shared_ptr<Material>& get_material() const { return material_; }
    void set_material(std::shared_ptr<Material> m) { material_ = std::move(m); }

    // Keyboard and text input, delivered to the App's focus control only.
    virtual void key_input(const AppEvent&) {}
    // A wheel turned over the control (notches, positive y up): true when it scrolled, else
    // the wheel goes on to the ancestors.
    virtual bool wheel_input(Vec2 /*notches*/) { return false; }

    // Input. A control that takes a press (accepts it, or has the STOP filter) gets its
    // release, and clicked() when the release lands on it.
    virtual void pointer_down(PointerEvent&) {}
    virtual void pointer_up(PointerEvent&) {}
    virtual void clicked(const PointerEvent&) {}
    virtual void pointer_motion(PointerEvent&) {}
    virtual void pointer_enter() {}
    virtual void pointer_exit() {}

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

    Signal<> resized;
    Signal<> minimum_size_changed;
    Signal<> visibility_changed;
    Signal<const PointerEvent&> gui_input;  // every pointer event delivered to the control
    Signal<> mouse_entered;
    Signal<> mouse_exited;

protected:
    // The content's own minimum size (text, image); containers override it.
    virtual Vec2 minimum_size_hint() const { return {0, 0}; }
    // After the size changed (containers lay out their children here).
    virtual void size_changed() {}
    void on_parent_changed() override;
    // A child was added, or changed its minimum size or visibility (containers re-sort).
    virtual void child_layout_changed(Control& /*child*/) {}

private:
    Control* parent_control() const;
    Vec2 parent_size() const;
    // Recomputes the rectangle from anchors and offsets; tells the children on a new size.
    void update_rect();
    static void propagate_parent_resize(Node* node);

    float anchor_[4] = {0, 0, 0, 0};
    float offset_[4] = {0, 0, 0, 0};
    float rotation_ = 0;
    Vec2 pivot_{0, 0};
    Vec2 custom_min_{0, 0};
    Color modulate_{}, self_modulate_{};
    std::shared_ptr<Material> material_;
};

// Property setting: a value parsed by value_X (nullopt when it did not parse) handed to a
// setter. True when the setter was called, so a property is one line of set_property:
//   if (name == "autowrap") return set_parsed(this, &Label::set_autowrap, value_bool(value));
template <class Self, class C, class Arg, class T>
bool set_parsed(Self* self, void (C::*set)(Arg), const std::optional<T>& v) {
    if (!v) return false;
    (self->*set)(Arg(*v));
    return true;
}

// A string value; nullopt for other kinds.
inline std::optional<std::string> value_string(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

// A number rounded to the nearest whole one (font sizes, margins); nullopt for other kinds.
std::optional<int> value_rounded(const Value& v);

}  // namespace duel
