#pragma once
// ScrollContainer: shows part of its first child control (the content), which is at least as
// large as the area and otherwise as large as it needs. The horizontal and vertical scroll
// offsets are clamped to the scrollable range (0 .. content size - area size) whenever they
// are set and whenever either size changes; the content is clipped to the area.
//
// Properties: scroll_horizontal, scroll_vertical, scroll_horizontal_enabled,
// scroll_vertical_enabled.
#include "platform/containers.h"
#include "platform/input.h"
#include "platform/renderer.h"

namespace duel {

class ScrollContainer : public Container, public DrawsOverChildren {
    DUEL_NODE_CLONE(ScrollContainer)
public:
    explicit ScrollContainer(std::string name = "ScrollContainer");

    float get_h_scroll() const { return scroll_.x; }
    float get_v_scroll() const { return scroll_.y; }
    void set_h_scroll(float x);
    void set_v_scroll(float y);
    // The largest offsets the content allows.
    Vec2 scroll_max() const;
    void set_horizontal_enabled(bool on);
    void set_vertical_enabled(bool on);
    Control* content() const;

    // Moves the offsets by `delta` pixels (clamped); true when they moved.
    bool scroll_by(Vec2 delta);
    // The wheel scrolls the direction that is on (vertical first), WHEEL_LINE_PIXELS a line.
    bool wheel_input(Vec2 notches) override;
    // The list keys: a line (Up, Down), a page (Page Up, Page Down), the ends (Home, End).
    // True when the key is one of them and the offset moved.
    bool scroll_for_key(Key key);

    void draw_over(Renderer& r) override;
    DrawsOverChildren* draws_over_children() override { return this; }
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void place_children() override;
    Vec2 minimum_size_hint() const override { return {0, 0}; }

private:
    Vec2 content_size() const;
    Vec2 scroll_{0, 0};
    bool h_on_ = true, v_on_ = true;
};

}  // namespace duel
