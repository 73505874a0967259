#pragma once
// Pictures and panels.
//   TextureRect    a texture drawn by a stretch mode; or, with a region, the texture repeated
//                  over that rectangle (the drifting background); an offset shifts the drawing
//   NinePatchRect  a framed picture whose margins are drawn unscaled
//   ColorRect      a plain coloured panel, with an optional border
//
// Properties: texture (resource path), stretch_mode ("scale", "tile", "keep",
// "keep_centered", "keep_aspect", "keep_aspect_centered", "keep_aspect_covered"), offset,
// region_enabled, region_position, region_size, flip_h, flip_v; NinePatchRect: texture,
// patch_margin_left/top/right/bottom, draw_center; ColorRect: color, border_color, border_width.
#include <memory>

#include "platform/control.h"
#include "platform/renderer.h"
#include "platform/texture.h"

namespace duel {

enum class StretchMode {
    SCALE,
    TILE,
    KEEP,
    KEEP_CENTERED,
    KEEP_ASPECT,
    KEEP_ASPECT_CENTERED,
    KEEP_ASPECT_COVERED
};

class TextureRect : public Control {
    DUEL_NODE_CLONE(TextureRect)
public:
    explicit TextureRect(std::string name = "TextureRect");

    const std::shared_ptr<Texture>& get_texture() const { return texture_; }
    void set_texture(std::shared_ptr<Texture> t);
    StretchMode get_stretch_mode() const { return stretch_; }
    void set_stretch_mode(StretchMode m) { stretch_ = m; }
    Vec2 get_offset() const { return offset_; }
    void set_offset(Vec2 o) { offset_ = o; }
    bool is_region_enabled() const { return region_on_; }
    void set_region_enabled(bool on) { region_on_ = on; }
    Rect get_region_rect() const { return region_; }
    void set_region_rect(Rect r) { region_ = r; }
    void set_flip_h(bool on) { flip_h_ = on; }
    void set_flip_v(bool on) { flip_v_ = on; }
    bool get_flip_h() const { return flip_h_; }

    // Where the texture lands (before the offset) for a stretch mode, and which part of it.
    static void place(StretchMode mode, Vec2 box, Vec2 texture, Rect& dst, Rect& src);

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

private:
    std::shared_ptr<Texture> texture_;
    std::string path_;
    StretchMode stretch_ = StretchMode::SCALE;
    Vec2 offset_{};
    bool region_on_ = false, flip_h_ = false, flip_v_ = false;
    Rect region_{};
};

class NinePatchRect : public Control {
    DUEL_NODE_CLONE(NinePatchRect)
public:
    explicit NinePatchRect(std::string name = "NinePatchRect");

    void set_texture(std::shared_ptr<Texture> t) { texture_ = std::move(t); }
    const std::shared_ptr<Texture>& get_texture() const { return texture_; }
    void set_margins(NinePatchMargins m) { margins_ = m; }
    NinePatchMargins get_margins() const { return margins_; }
    void set_draw_center(bool on) { draw_center_ = on; }

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

private:
    std::shared_ptr<Texture> texture_;
    std::string path_;
    NinePatchMargins margins_;
    bool draw_center_ = true;
};

class ColorRect : public Control {
    DUEL_NODE_CLONE(ColorRect)
public:
    explicit ColorRect(std::string name = "ColorRect", Color color = {1, 1, 1, 1});

    Color get_color() const { return color_; }
    void set_color(Color c) { color_ = c; }
    void set_border(Color c, float width) { border_ = c, border_width_ = width; }

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

private:
    Color color_;
    Color border_{0, 0, 0, 0};
    float border_width_ = 0;
};

}  // namespace duel
