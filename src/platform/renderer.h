#pragma once
// The drawing interface of controls. Controls draw in their own coordinates: the tree walk sets
// the transform (local to view) and the colour inherited down the tree before each draw; the
// renderer then maps the view to its output (a window, a surface, or nothing).
// Back ends: SdlRenderer (window or software surface) and NullRenderer.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/draw_geometry.h"
#include "platform/logical_view.h"
#include "platform/texture.h"

namespace duel {

struct TextLayout;

// Margins of a nine-patch picture: the borders that are drawn unscaled.
struct NinePatchMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A control that also draws above its children (scroll bars) implements this.
class DrawsOverChildren {
public:
    virtual ~DrawsOverChildren() = default;
    virtual void draw_over(class Renderer& r) = 0;
};

class Renderer {
public:
    virtual ~Renderer() = default;

    virtual void begin_frame(Color clear) = 0;
    virtual void end_frame() = 0;
    // False for the null renderer: callers may skip preparing what would not be seen.
    virtual bool draws() const { return true; }

    LogicalView& view() { return view_; }
    const LogicalView& view() const { return view_; }
    Vec2 view_size() const { return view_.view_size(); }

    // Local to view: view = local * scale + origin. The tree walk sets it per control.
    void set_transform(Vec2 scale, Vec2 origin) {
        scale_ = scale;
        origin_ = origin;
    }
    void reset_transform() { set_transform({1, 1}, {0, 0}); }
    Vec2 transform_scale() const { return scale_; }
    Vec2 transform_origin() const { return origin_; }
    // A negative scale (a mirrored control) gives the same rectangle, the other way round.
    Rect to_view(const Rect& r) const {
        Rect v{origin_.x + r.x * scale_.x, origin_.y + r.y * scale_.y, r.w * scale_.x,
               r.h * scale_.y};
        if (v.w < 0) v.x += v.w, v.w = -v.w;
        if (v.h < 0) v.y += v.h, v.h = -v.h;
        return v;
    }
    // The colour the current control draws with (inherited modulate times its own).
    void set_modulate(Color c) { modulate_ = c; }
    Color modulate() const { return modulate_; }
    // Greyscale drawing (the greyscale material): textures come from their grey copies and
    // colours lose their hue, so every pixel drawn has red = green = blue.
    void set_greyscale(bool on) { greyscale_ = on; }
    bool greyscale() const { return greyscale_; }

    void fill_rect(const Rect& r, Color c);
    // Draws `src` of the texture (empty src: all of it) into `dst`, tinted by `modulate`.
    void draw_texture(const Texture& t, const Rect& src, const Rect& dst, Color modulate,
                      bool flip_h = false, bool flip_v = false);
    // Fills `dst` with the texture repeated; the pattern's origin is at dst's corner + offset.
    void draw_texture_tiled(const Texture& t, const Rect& dst, Vec2 offset, Color modulate);
    void draw_nine_patch(const Texture& t, const Rect& dst, NinePatchMargins m, Color modulate,
                         bool draw_center = true);
    // The lines of a layout with their top-left at `origin`; runs without a colour of their
    // own take `color`; everything is multiplied by `modulate`.
    void draw_text(const TextLayout& layout, Vec2 origin, Color color, Color modulate);
    // Dims `area` with `dim` except inside the rounded rectangle of centre `centre`, half
    // extent `half` and corner radius `radius`; a radius of 0 or less cuts no hole.
    void draw_spotlight(const Rect& area, Color dim, Vec2 centre, Vec2 half, float radius);
    // Clipping nests: each push intersects with the one outside it (kept in view coordinates).
    void push_clip(const Rect& r);
    void pop_clip();
    const Rect* current_clip() const { return clips_.empty() ? nullptr : &clips_.back(); }

    size_t draw_calls() const { return draw_calls_; }

protected:
    // Output-pixel operations of a back end.
    virtual void output_fill(const Rect& r, Color c) = 0;
    virtual void output_copy(const Texture& t, const Rect& src, const Rect& dst, Color modulate,
                             bool flip_h, bool flip_v) = 0;
    virtual void output_clip(const Rect* r) = 0;  // null: no clipping
    void clip_to_view();
    void reset_frame_state();

private:
    const Texture* corner_mask(int radius);
    bool culled(const Rect& view_rect) const {
        return !clips_.empty() && view_rect.intersect(clips_.back()).empty();
    }
    LogicalView view_;
    Vec2 scale_{1, 1}, origin_{0, 0};
    Color modulate_{};
    bool greyscale_ = false;
    std::vector<Rect> clips_;
    std::map<int, std::shared_ptr<Texture>> corner_masks_;
    size_t draw_calls_ = 0;
};

}  // namespace duel
