/*
 * Shows a movable part of one content control and draws thin bars for the position. Wheel, keys
 * and setters all change scroll_ and then call sort_children(); place_children() clamps the offset
 * and puts the content at its negative. The scroll range comes from content_size(), which equals
 * the area in a direction that is off, so the range there is 0.
 */
#include "platform/scroll_container.h"

#include <algorithm>
#include <cmath>

#include "platform/renderer.h"

namespace duel {

ScrollContainer::ScrollContainer(std::string name) : Container(std::move(name)) {
    set_clip_contents(true);
}

Control* ScrollContainer::content() const {
    for (auto& n : children())
        if (Control* c = placed(*n)) return c;
    return nullptr;
}

Vec2 ScrollContainer::content_size() const {
    const Control* c = content();
    const Vec2 s = get_size();
    // Without content the size equals the area, which leaves nothing to scroll.
    if (!c) return s;
    const Vec2 m = c->minimum_size();
    // A direction that does not scroll gives the content the area's size.
    return {h_on_ ? std::max(m.x, s.x) : s.x, v_on_ ? std::max(m.y, s.y) : s.y};
}

Vec2 ScrollContainer::scroll_max() const {
    const Vec2 c = content_size(), s = get_size();
    return {std::max(0.f, c.x - s.x), std::max(0.f, c.y - s.y)};
}

void ScrollContainer::set_h_scroll(float x) {
    // A NaN would pass through std::clamp unchanged, so values that are not finite become 0 here.
    // The range itself is applied in place_children().
    scroll_.x = std::isfinite(x) ? x : 0.f;
    sort_children();
}

void ScrollContainer::set_v_scroll(float y) {
    scroll_.y = std::isfinite(y) ? y : 0.f;
    sort_children();
}

bool ScrollContainer::scroll_by(Vec2 delta) {
    const Vec2 before = scroll_, max = scroll_max();
    // Clamped here as well, so that the comparison below sees the real movement: a push against
    // the end returns false.
    scroll_ = {std::clamp(scroll_.x + delta.x, 0.f, max.x),
               std::clamp(scroll_.y + delta.y, 0.f, max.y)};
    sort_children();
    return scroll_.x != before.x || scroll_.y != before.y;
}

bool ScrollContainer::wheel_input(Vec2 notches) {
    const Vec2 max = scroll_max();
    // A wheel turned up shows what is above: the offset goes down.
    if (v_on_ && max.y > 0) return scroll_by({0, -notches.y * WHEEL_LINE_PIXELS});
    if (h_on_ && max.x > 0) {
        // An ordinary wheel also scrolls sideways when only that direction has room; a true
        // horizontal notch takes precedence.
        const float sideways = notches.x != 0 ? notches.x : -notches.y;
        return scroll_by({sideways * WHEEL_LINE_PIXELS, 0});
    }
    return false;
}

bool ScrollContainer::scroll_for_key(Key key) {
    // A page leaves one line of the old view visible, but is never less than a line in a very low
    // area.
    const float page = std::max(WHEEL_LINE_PIXELS, get_size().y - WHEEL_LINE_PIXELS);
    // One more than the largest offset, so Home and End reach their end from anywhere and the
    // clamp stops them there.
    const float end = scroll_max().y + 1;
    switch (key) {
        case Key::UP: return scroll_by({0, -WHEEL_LINE_PIXELS});
        case Key::DOWN: return scroll_by({0, WHEEL_LINE_PIXELS});
        case Key::PAGE_UP: return scroll_by({0, -page});
        case Key::PAGE_DOWN: return scroll_by({0, page});
        case Key::HOME: return scroll_by({0, -end});
        case Key::END: return scroll_by({0, end});
        default: return false;
    }
}

void ScrollContainer::set_horizontal_enabled(bool on) {
    h_on_ = on;
    sort_children();
}

void ScrollContainer::set_vertical_enabled(bool on) {
    v_on_ = on;
    sort_children();
}

void ScrollContainer::place_children() {
    const Vec2 max = scroll_max();
    scroll_ = {std::clamp(h_on_ ? scroll_.x : 0.f, 0.f, max.x),
               std::clamp(v_on_ ? scroll_.y : 0.f, 0.f, max.y)};
    Control* c = content();
    if (!c) return;
    const Vec2 cs = content_size();
    // Whole pixels for the content, while scroll_ keeps its fraction: an offset of 12.4 places it
    // at -12.
    fit_child(*c, {-std::round(scroll_.x), -std::round(scroll_.y), cs.x, cs.y});
}

void ScrollContainer::draw_over(Renderer& r) {
    // Thin bars show where the view is when the content is larger than the area.
    const Vec2 max = scroll_max(), s = get_size(), cs = content_size();
    const Color bar = Color{1, 1, 1, 0.35f} * r.modulate();
    if (max.y > 0) {
        // The bar's share of the area is the area's share of the content: 200 of 800 gives a bar
        // of 50. At offset 300 of 600 it sits at (200 - 50) / 2 = 75. The max.y test also keeps
        // the division away from 0.
        const float h = std::max(16.f, s.y * s.y / cs.y);
        r.fill_rect({s.x - 6, (s.y - h) * scroll_.y / max.y, 4, h}, bar);
    }
    if (max.x > 0) {
        const float w = std::max(16.f, s.x * s.x / cs.x);
        r.fill_rect({(s.x - w) * scroll_.x / max.x, s.y - 6, w, 4}, bar);
    }
}

bool ScrollContainer::set_property(std::string_view name, const Value& value) {
    using S = ScrollContainer;
    if (name == "scroll_horizontal") return set_parsed(this, &S::set_h_scroll, value_number(value));
    if (name == "scroll_vertical") return set_parsed(this, &S::set_v_scroll, value_number(value));
    if (name == "scroll_horizontal_enabled")
        return set_parsed(this, &S::set_horizontal_enabled, value_bool(value));
    if (name == "scroll_vertical_enabled")
        return set_parsed(this, &S::set_vertical_enabled, value_bool(value));
    return Container::set_property(name, value);
}

Value ScrollContainer::get_property(std::string_view name) const {
    if (name == "scroll_horizontal") return double(scroll_.x);
    if (name == "scroll_vertical") return double(scroll_.y);
    if (name == "scroll_horizontal_enabled") return h_on_;
    if (name == "scroll_vertical_enabled") return v_on_;
    return Container::get_property(name);
}

}  // namespace duel
