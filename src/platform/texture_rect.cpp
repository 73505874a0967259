/*
 * Draws textures, framed pictures and coloured panels from the control's own origin to its size,
 * tinted by the renderer's modulate colour. Named properties are parsed into the fields that the
 * next draw reads, so changing one needs no further call. A value that does not parse or is out of
 * range makes set_property return false, and names not handled here go on to Control.
 */
#include "platform/texture_rect.h"

#include <cmath>

#include "platform/button.h"

namespace duel {

namespace {

// Takes a mode by name or by number. A string is matched against the names only, so "2" is
// refused.
std::optional<StretchMode> value_stretch(const Value& v) {
    static const std::pair<const char*, StretchMode> names[] = {
        {"scale", StretchMode::SCALE},
        {"tile", StretchMode::TILE},
        {"keep", StretchMode::KEEP},
        {"keep_centered", StretchMode::KEEP_CENTERED},
        {"keep_aspect", StretchMode::KEEP_ASPECT},
        {"keep_aspect_centered", StretchMode::KEEP_ASPECT_CENTERED},
        {"keep_aspect_covered", StretchMode::KEEP_ASPECT_COVERED},
    };
    if (auto* s = std::get_if<std::string>(&v)) {
        for (auto& [n, m] : names)
            if (*s == n) return m;
        return std::nullopt;
    }
    // The number is the position in StretchMode, so reordering the enum changes what stored
    // numbers mean. Fractions are cut: 2.9 gives KEEP, while 6.5 is out of range.
    if (auto n = value_number(v); n && *n >= 0 && *n <= 6) return StretchMode(int(*n));
    return std::nullopt;
}

}  // namespace

TextureRect::TextureRect(std::string name) : Control(std::move(name)) {
    set_mouse_filter(MouseFilter::PASS);
}

void TextureRect::set_texture(std::shared_ptr<Texture> t) {
    texture_ = std::move(t);
    // The path describes only a texture set by property; one handed over in code has none.
    path_.clear();
}

// Pure geometry: `dst` is in the control's coordinates, `src` in texture pixels. Both start as the
// whole box and the whole texture, and each mode changes only what differs. A texture without area
// keeps these defaults, which also avoids dividing by zero below.
void TextureRect::place(StretchMode mode, Vec2 box, Vec2 tex, Rect& dst, Rect& src) {
    src = {0, 0, tex.x, tex.y};
    dst = {0, 0, box.x, box.y};
    if (tex.x <= 0 || tex.y <= 0) return;
    switch (mode) {
        case StretchMode::SCALE:
        case StretchMode::TILE: return;
        case StretchMode::KEEP: dst = {0, 0, tex.x, tex.y}; return;
        case StretchMode::KEEP_CENTERED:
            // Rounding down keeps the picture on whole pixels: a box 101 wide and a texture 64
            // wide give x = 18, not 18.5. A texture larger than the box gets a negative position
            // and overhangs on both sides.
            dst = {std::floor((box.x - tex.x) / 2), std::floor((box.y - tex.y) / 2), tex.x, tex.y};
            return;
        case StretchMode::KEEP_ASPECT:
        case StretchMode::KEEP_ASPECT_CENTERED: {
            // The smaller ratio makes the whole texture fit: a 50x50 texture in a 200x100 box has
            // f = min(4, 2) = 2 and is drawn 100x100, at x = 50 when centred.
            const float f = std::min(box.x / tex.x, box.y / tex.y);
            const float w = tex.x * f, h = tex.y * f;
            dst = mode == StretchMode::KEEP_ASPECT ? Rect{0, 0, w, h}
                                                   : Rect{(box.x - w) / 2, (box.y - h) / 2, w, h};
            return;
        }
        case StretchMode::KEEP_ASPECT_COVERED: {
            // Fills the box; the part of the texture that falls outside is not drawn.
            const float f = std::max(box.x / tex.x, box.y / tex.y);
            // The box is measured back in texture pixels: a 50x50 texture in a 200x100 box has f =
            // 4, so the part shown is 50x25, starting at y = 12.5. `dst` stays the whole box.
            const float w = box.x / f, h = box.y / f;
            src = {(tex.x - w) / 2, (tex.y - h) / 2, w, h};
            return;
        }
    }
}

// A region takes precedence over the stretch mode, and TILE over the placed drawing. The flips
// reach only the last of these three paths.
void TextureRect::draw(Renderer& r) {
    if (!texture_) return;
    const Texture& t = *texture_;
    const Vec2 tex{float(t.width()), float(t.height())};
    if (region_on_) {
        // Here the offset moves the rectangle itself; with TILE below, the rectangle stays on the
        // box and the offset is passed on for the tiling.
        Rect dst{region_.x + offset_.x, region_.y + offset_.y, region_.w, region_.h};
        r.draw_texture_tiled(t, dst, {0, 0}, r.modulate());
        return;
    }
    const Vec2 box = get_size();
    if (stretch_ == StretchMode::TILE) {
        r.draw_texture_tiled(t, {0, 0, box.x, box.y}, offset_, r.modulate());
        return;
    }
    Rect dst, src;
    place(stretch_, box, tex, dst, src);
    dst.x += offset_.x;
    dst.y += offset_.y;
    r.draw_texture(t, src, dst, r.modulate(), flip_h_, flip_v_);
}

bool TextureRect::set_property(std::string_view name, const Value& value) {
    if (name == "texture") {
        std::shared_ptr<Texture> t;
        if (!value_texture(value, t)) return false;
        set_texture(std::move(t));
        // Must follow set_texture, which clears the path. std::get throws on anything but a
        // string, so this relies on value_texture accepting nothing else.
        path_ = std::get<std::string>(value);
        return true;
    }
    if (name == "stretch_mode")
        return set_parsed(this, &TextureRect::set_stretch_mode, value_stretch(value));
    if (name == "offset") return set_parsed(this, &TextureRect::set_offset, value_vec2(value));
    if (name == "region_enabled")
        return set_parsed(this, &TextureRect::set_region_enabled, value_bool(value));
    if (name == "region_position") {
        // Sets the corner only; the size has its own property, so the two can arrive in either
        // order.
        if (auto v = value_vec2(value)) return region_.x = v->x, region_.y = v->y, true;
        return false;
    }
    if (name == "region_size") {
        if (auto v = value_vec2(value)) return region_.w = v->x, region_.h = v->y, true;
        return false;
    }
    if (name == "flip_h") return set_parsed(this, &TextureRect::set_flip_h, value_bool(value));
    if (name == "flip_v") return set_parsed(this, &TextureRect::set_flip_v, value_bool(value));
    return Control::set_property(name, value);
}

Value TextureRect::get_property(std::string_view name) const {
    // Gives the resource path, not the texture, so it is empty after a set_texture from code.
    if (name == "texture") return path_;
    if (name == "offset") return offset_;
    if (name == "region_enabled") return region_on_;
    if (name == "region_position") return Vec2{region_.x, region_.y};
    if (name == "region_size") return Vec2{region_.w, region_.h};
    return Control::get_property(name);
}

// --- NinePatchRect

NinePatchRect::NinePatchRect(std::string name) : Control(std::move(name)) {
    set_mouse_filter(MouseFilter::PASS);
}

void NinePatchRect::draw(Renderer& r) {
    if (!texture_) return;
    const Vec2 s = get_size();
    r.draw_nine_patch(*texture_, {0, 0, s.x, s.y}, margins_, r.modulate(), draw_center_);
}

bool NinePatchRect::set_property(std::string_view name, const Value& value) {
    if (name == "texture") {
        if (!value_texture(value, texture_)) return false;
        path_ = std::get<std::string>(value);
        return true;
    }
    if (name.starts_with("patch_margin_")) {
        auto n = value_number(value);
        if (!n || *n < 0) return false;
        // 13 is the length of "patch_margin_"; what follows names the side, and an unknown side is
        // refused here without asking Control.
        const std::string_view side = name.substr(13);
        // Margins are whole pixels, rounded to nearest: 7.5 is stored as 8 and reads back as 8.
        const int v = int(std::lround(*n));
        if (side == "left") return margins_.left = v, true;
        if (side == "top") return margins_.top = v, true;
        if (side == "right") return margins_.right = v, true;
        if (side == "bottom") return margins_.bottom = v, true;
        return false;
    }
    if (name == "draw_center")
        return set_parsed(this, &NinePatchRect::set_draw_center, value_bool(value));
    return Control::set_property(name, value);
}

Value NinePatchRect::get_property(std::string_view name) const {
    if (name == "texture") return path_;
    if (name == "patch_margin_left") return double(margins_.left);
    if (name == "patch_margin_top") return double(margins_.top);
    if (name == "patch_margin_right") return double(margins_.right);
    if (name == "patch_margin_bottom") return double(margins_.bottom);
    if (name == "draw_center") return draw_center_;
    return Control::get_property(name);
}

// --- ColorRect

ColorRect::ColorRect(std::string name, Color color) : Control(std::move(name)), color_(color) {
    set_mouse_filter(MouseFilter::PASS);
}

void ColorRect::draw(Renderer& r) {
    const Vec2 s = get_size();
    const Color m = r.modulate();
    // At most half of the shorter side, so that opposite strips never cross: a width of 20 on a
    // 100x30 panel becomes 15, which leaves the middle no height.
    const float b = std::min({border_width_, s.x / 2, s.y / 2});
    // The four strips and the middle do not overlap, so a translucent border is not blended twice.
    // With b = 4 on a 100x40 panel, top and bottom are 100x4, the sides 4x32 and the middle 92x32.
    // A fully transparent border is skipped, and the panel colour then covers the whole rectangle.
    if (b > 0 && border_.a > 0) {
        r.fill_rect({0, 0, s.x, b}, border_ * m);
        r.fill_rect({0, s.y - b, s.x, b}, border_ * m);
        r.fill_rect({0, b, b, s.y - 2 * b}, border_ * m);
        r.fill_rect({s.x - b, b, b, s.y - 2 * b}, border_ * m);
        r.fill_rect({b, b, s.x - 2 * b, s.y - 2 * b}, color_ * m);
        return;
    }
    r.fill_rect({0, 0, s.x, s.y}, color_ * m);
}

bool ColorRect::set_property(std::string_view name, const Value& value) {
    if (name == "color") return set_parsed(this, &ColorRect::set_color, value_color(value));
    if (name == "border_color") {
        if (auto c = value_color(value)) return border_ = *c, true;
        return false;
    }
    if (name == "border_width") {
        // Stored as given, and so read back; the limit to half the panel is applied only while
        // drawing, as the size may change later.
        if (auto n = value_number(value); n && *n >= 0) return border_width_ = float(*n), true;
        return false;
    }
    return Control::set_property(name, value);
}

Value ColorRect::get_property(std::string_view name) const {
    if (name == "color") return color_;
    if (name == "border_color") return border_;
    if (name == "border_width") return double(border_width_);
    return Control::get_property(name);
}

}  // namespace duel
