/*
 * Turns drawing calls in a control's own coordinates into fills and copies in output pixels. Each
 * shape is mapped to the view, dropped if it misses the current clip, then mapped to the output
 * and passed to the back end. Tiles, nine-patches, text and the spotlight are built from fill_rect
 * and draw_texture, so culling, greyscale and the draw count are handled in those two. The stored
 * modulate_ is not applied here: callers pass the colour they want.
 */
#include "platform/renderer.h"

#include <cmath>

#include "platform/font.h"
#include "platform/rich_text.h"

namespace duel {

namespace {
// The same weights as the grey copies of textures.
Color grey(Color c) {
    float l = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    return {l, l, l, c.a};
}
// Tints stay neutral so that a grey picture stays grey.
Color grey_tint(Color c) {
    float l = (c.r + c.g + c.b) / 3.f;
    return {l, l, l, c.a};
}
}  // namespace

void Renderer::reset_frame_state() {
    // The stack must be empty before clip_to_view, since the view's own clip is not kept on it.
    // Corner masks survive from frame to frame.
    clips_.clear();
    reset_transform();
    modulate_ = Color{};
    greyscale_ = false;
    clip_to_view();
    draw_calls_ = 0;
}

void Renderer::fill_rect(const Rect& r, Color c) {
    if (r.empty() || c.a <= 0) return;
    Rect v = to_view(r);
    if (culled(v)) return;
    ++draw_calls_;
    output_fill(view_.to_output(v), greyscale_ ? grey(c) : c);
}

void Renderer::draw_texture(const Texture& t, const Rect& src_in, const Rect& dst, Color modulate,
                            bool flip_h, bool flip_v) {
    if (dst.empty() || modulate.a <= 0) return;
    Rect v = to_view(dst);
    if (v.empty() || culled(v)) return;
    // An empty source means the whole texture, so callers that compute a source must skip empty
    // ones themselves.
    Rect src = src_in.empty() ? Rect{0, 0, float(t.width()), float(t.height())} : src_in;
    // to_view has already made a mirrored rectangle positive, so the mirroring has to be carried
    // by the flips. A flipped picture in a mirrored control comes out unflipped.
    if (scale_.x < 0) flip_h = !flip_h;
    if (scale_.y < 0) flip_v = !flip_v;
    ++draw_calls_;
    if (greyscale_) {
        output_copy(*t.greyscale(), src, view_.to_output(v), grey_tint(modulate), flip_h, flip_v);
        return;
    }
    output_copy(t, src, view_.to_output(v), modulate, flip_h, flip_v);
}

void Renderer::draw_texture_tiled(const Texture& tile, const Rect& dst, Vec2 offset,
                                  Color modulate) {
    // Small tiles are drawn from a larger picture of whole copies: the same pattern, far
    // fewer draws.
    std::shared_ptr<Texture> big;
    if ((tile.width() < 128 || tile.height() < 128) &&
        (dst.w > tile.width() * 2 || dst.h > tile.height() * 2))
        big = tile.repeated(256);
    const Texture& t = big ? *big : tile;
    float tw = float(t.width()), th = float(t.height());
    // A texture without width or height would keep the loops below from advancing.
    if (dst.empty() || tw <= 0 || th <= 0 || culled(to_view(dst))) return;
    Rect visible = dst;
    // First tile at or before the visible area's corner, in step with the pattern's origin.
    float ox = dst.x + offset.x, oy = dst.y + offset.y;
    // With dst.x 100, offset 30 and tiles 64 wide, the origin is 130 and ceil(30 / 64) = 1, so the
    // first tile starts at 66. Its part from 100 on is drawn, from source x 34.
    float x0 = ox - std::ceil((ox - visible.x) / tw) * tw;
    float y0 = oy - std::ceil((oy - visible.y) / th) * th;
    for (float y = y0; y < visible.bottom(); y += th) {
        for (float x = x0; x < visible.right(); x += tw) {
            Rect tile{x, y, tw, th};
            Rect part = tile.intersect(visible);
            if (part.empty()) continue;
            draw_texture(t, {part.x - x, part.y - y, part.w, part.h}, part, modulate);
        }
    }
}

void Renderer::draw_nine_patch(const Texture& t, const Rect& dst, NinePatchMargins m,
                               Color modulate, bool draw_center) {
    if (dst.empty()) return;
    float tw = float(t.width()), th = float(t.height());
    float l = float(m.left), r = float(m.right), top = float(m.top), b = float(m.bottom);
    // A box smaller than its borders shrinks the borders alike rather than overlapping them.
    float fx = (l + r) > dst.w ? dst.w / (l + r) : 1.f;
    // With top and bottom borders of 20 and a height of 30, the factor is 30 / 40 = 0.75: both
    // borders become 15 high and the middle row vanishes.
    float fy = (top + b) > dst.h ? dst.h / (top + b) : 1.f;
    // Four edges on each axis bound three bands. The source keeps the full margins even when the
    // output borders shrink, so the borders are squeezed, not cut.
    float sx[4] = {0, l, tw - r, tw}, sy[4] = {0, top, th - b, th};
    float dx[4] = {dst.x, dst.x + l * fx, dst.right() - r * fx, dst.right()};
    float dy[4] = {dst.y, dst.y + top * fy, dst.bottom() - b * fy, dst.bottom()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (!draw_center && row == 1 && col == 1) continue;
            Rect src{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
            Rect out{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
            // A zero margin gives an empty source, which draw_texture would take as the whole
            // texture.
            if (src.empty() || out.empty()) continue;
            draw_texture(t, src, out, modulate);
        }
    }
}

void Renderer::draw_text(const TextLayout& layout, Vec2 origin, Color color, Color modulate) {
    if (!draws()) return;
    for (const TextLine& line : layout.lines) {
        float y = origin.y + line.y;
        // The width is at least 1, so a line of zero width is not culled merely for being empty.
        if (culled(to_view({origin.x + line.x, y, std::max(line.width, 1.f), layout.line_height})))
            continue;
        for (const TextRun& run : line.runs) {
            const Font* font = Fonts::get(run.style, layout.font_size);
            if (!font) continue;
            Color tint = (run.color ? *run.color : color) * modulate;
            // Greyed here by weighted brightness; draw_texture's averaging then leaves the neutral
            // tint unchanged.
            if (greyscale_) tint = grey(tint);
            float pen = origin.x + line.x + run.x;
            // Starts afresh with each run, so no kerning is applied between the last letter of one
            // run and the first of the next.
            uint32_t previous = 0;
            for (size_t i = 0; i < run.text.size();) {
                uint32_t cp = next_codepoint(run.text, i);
                pen += font->kerning(previous, cp);
                previous = cp;
                const Glyph& g = font->glyph(cp);
                if (const auto& pic = font->picture(g, cp)) {
                    // Glyphs land on whole units while the pen keeps its fraction, so rounding
                    // does not add up along the line. With the pen at 10.4 and minx -2 the picture
                    // starts at 10 - 2 = 8.
                    float gx = std::floor(pen + 0.5f) + float(std::min(0, g.minx));
                    draw_texture(
                        *pic, {},
                        {gx, std::floor(y + 0.5f), float(pic->width()), float(pic->height())},
                        tint);
                }
                pen += g.advance;
            }
        }
    }
}

// Built once per radius and then reused for the four corners through flips. The radius must be at
// least 1.
const Texture* Renderer::corner_mask(int radius) {
    auto& mask = corner_masks_[radius];
    if (!mask) {
        // The top-left corner: opaque outside the quarter circle, with a one-pixel soft edge.
        mask = Texture::create(radius, radius, 0);
        for (int y = 0; y < radius; ++y) {
            for (int x = 0; x < radius; ++x) {
                float dx = float(radius) - (float(x) + 0.5f),
                      dy = float(radius) - (float(y) + 0.5f);
                // For radius 10, pixel (0, 0) lies about 13.4 from the circle's centre, giving
                // coverage 1, while pixel (9, 9) lies about 0.7 from it, giving 0. Only pixels
                // within half a unit of the arc get a value between.
                float coverage =
                    std::clamp(std::sqrt(dx * dx + dy * dy) - float(radius) + 0.5f, 0.f, 1.f);
                uint32_t a = uint32_t(coverage * 255.f + 0.5f);
                // White with varying alpha, so the tint alone decides the colour.
                mask->set_pixel(x, y, (a << 24) | 0x00ffffffu);
            }
        }
    }
    return mask.get();
}

void Renderer::draw_spotlight(const Rect& area, Color dim, Vec2 centre, Vec2 half, float radius) {
    if (radius <= 0 || half.x <= 0 || half.y <= 0) {
        fill_rect(area, dim);
        return;
    }
    Rect hole{centre.x - half.x, centre.y - half.y, 2 * half.x, 2 * half.y};
    // The bands are cut from the part of the hole within the area and do not overlap, as a
    // translucent dim drawn twice would show darker.
    Rect inside = hole.intersect(area);
    if (inside.empty()) {
        fill_rect(area, dim);
        return;
    }
    // Four bands around the hole, then the rounded corners inside it.
    fill_rect({area.x, area.y, area.w, inside.y - area.y}, dim);
    fill_rect({area.x, inside.bottom(), area.w, area.bottom() - inside.bottom()}, dim);
    fill_rect({area.x, inside.y, inside.x - area.x, inside.h}, dim);
    fill_rect({inside.right(), inside.y, area.right() - inside.right(), inside.h}, dim);
    // The radius is capped by the half extents: radius 50 in a hole of half size 30 by 20 gives
    // corners of 20.
    int r = int(std::ceil(std::min({radius, half.x, half.y})));
    if (r <= 0) return;
    const Texture* mask = corner_mask(r);
    float fr = float(r);
    struct Corner {
        float x, y;
        bool fh, fv;
    };
    Corner corners[4] = {{hole.x, hole.y, false, false},
                         {hole.right() - fr, hole.y, true, false},
                         {hole.x, hole.bottom() - fr, false, true},
                         {hole.right() - fr, hole.bottom() - fr, true, true}};
    // Corners sit on the full hole, which may reach beyond the area; the clip keeps them from
    // dimming anything outside it.
    push_clip(area);
    for (const Corner& c : corners) draw_texture(*mask, {}, {c.x, c.y, fr, fr}, dim, c.fh, c.fv);
    pop_clip();
}

// Nothing is drawn outside the view: in a window of another shape the bars stay empty (an
// element parked above the view, or a drifting picture larger than it, does not show there).
void Renderer::clip_to_view() {
    Rect out = view_.to_output({0, 0, view_.view_size().x, view_.view_size().y});
    output_clip(&out);
}

void Renderer::push_clip(const Rect& r) {
    Rect v = to_view(r);
    const Rect whole{0, 0, view_.view_size().x, view_.view_size().y};
    Rect c = v.intersect(clips_.empty() ? whole : clips_.back());
    // Pushed even when nothing is left of it, so that each push still matches one pop.
    clips_.push_back(c);
    Rect out = view_.to_output(c);
    output_clip(&out);
}

void Renderer::pop_clip() {
    // A pop without a push is ignored; the view's own clip stays in force.
    if (clips_.empty()) return;
    clips_.pop_back();
    if (clips_.empty()) {
        clip_to_view();
    } else {
        Rect out = view_.to_output(clips_.back());
        output_clip(&out);
    }
}

}  // namespace duel
