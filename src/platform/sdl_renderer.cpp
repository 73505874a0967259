/*
 * Draws fills, copies and clips given in output pixels, on one of two paths chosen by whether
 * surface_ is set. With a window, all drawing goes through SDL; with a surface, copies and
 * translucent fills write its pixels directly while opaque fills still go through SDL. SDL may
 * queue its draws, so direct writes and pixel reads flush the queue first, or the drawing order
 * would break. The clip is kept twice for the same reason: SDL applies its own, pixel_span applies
 * clip_.
 */
#include "platform/sdl_renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/log.h"

namespace duel {

namespace {
// Unlike an address, a number is not reused, so a new renderer at a freed one's address still
// differs from it. Counting starts at 1.
uint64_t next_renderer_id() {
    static uint64_t id = 0;
    return ++id;
}
SDL_FRect frect(const Rect& r) { return {r.x, r.y, r.w, r.h}; }
}  // namespace

// Takes ownership of both pointers; a null surface marks a window renderer. The view gets its
// output size here, so it can measure before the first frame.
SdlRenderer::SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface)
    : renderer_(renderer), surface_(surface), id_(next_renderer_id()) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    view().set_output_size({float(w), float(h)});
}

std::unique_ptr<SdlRenderer> SdlRenderer::create_for_window(SDL_Window* window) {
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Renderer* r =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Without flags SDL may pick any driver, at the price of vsync not being asked for.
    if (!r) r = SDL_CreateRenderer(window, -1, 0);
    if (!r) {
        log_line(std::string("Renderer: could not create a window renderer: ") + SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(r, nullptr));
}

std::unique_ptr<SdlRenderer> SdlRenderer::create_software(int width, int height) {
    // The pixel code below relies on this format: 4 bytes a pixel, alpha in the top byte, then
    // red, green and blue.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        log_line(std::string("Renderer: could not create a surface: ") + SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    if (!r) {
        log_line(std::string("Renderer: could not create a software renderer: ") + SDL_GetError());
        SDL_FreeSurface(s);
        return nullptr;
    }
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(r, s));
}

SdlRenderer::~SdlRenderer() {
    // The surface goes last because a software renderer draws into it. SDL frees a renderer's
    // textures along with it, so Texture is told by id that its handles for this one are gone.
    SDL_DestroyRenderer(renderer_);
    Texture::renderer_destroyed(id_);
    if (surface_) SDL_FreeSurface(surface_);
}

void SdlRenderer::begin_frame(Color clear) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    if (float(w) != view().output_size().x || float(h) != view().output_size().y)
        view().set_output_size({float(w), float(h)});
    reset_frame_state();
    // The whole output turns black first, then the clear colour covers the view's area alone, so
    // any margin around a scaled view stays black. Alpha is forced to 1, which keeps that fill on
    // the opaque path.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    Rect whole{0, 0, view().view_size().x, view().view_size().y};
    output_fill(view().to_output(whole), Color{clear.r, clear.g, clear.b, 1});
}

void SdlRenderer::end_frame() {
    if (!surface_)
        SDL_RenderPresent(renderer_);
    else
        SDL_RenderFlush(renderer_);
}

uint32_t SdlRenderer::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return 0;
    SDL_RenderFlush(renderer_);
    // The pitch is in bytes and may exceed width * 4, so rows are stepped in bytes before the
    // cast.
    auto* row = static_cast<const uint8_t*>(surface_->pixels) + size_t(y) * surface_->pitch;
    return reinterpret_cast<const uint32_t*>(row)[x];
}

bool SdlRenderer::save_png(const std::string& path) const {
    if (!surface_) {
        log_line("Renderer: only the software renderer writes screenshots");
        return false;
    }
    SDL_RenderFlush(renderer_);
    if (IMG_SavePNG(surface_, path.c_str()) != 0) {
        log_line("Renderer: could not write " + path + ": " + IMG_GetError());
        return false;
    }
    return true;
}

namespace {
// v / 255, rounded, without a division, for products of two bytes. 100 * 200 = 20000: 20128 >> 8
// is 78, and (20128 + 78) >> 8 is 78, as 78.4 rounds.
uint32_t div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// Two 8-bit channels at once, 16 bits apart: each lane x / 255, rounded.
inline uint32_t div255_lanes(uint32_t x) {
    // Adds 128 to each lane for rounding. A lane holds at most 255 * 255 = 65025, and with both
    // additions 65407, so nothing carries into its neighbour.
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// `s` (its alpha byte ignored) over `d` with alpha `a` (1..254): out = s a + d (1 - a), and
// out alpha = a + d alpha (1 - a).
inline uint32_t blend_px(uint32_t s, uint32_t d, uint32_t a) {
    const uint32_t ia = 255 - a;
    // A source alpha of 255 lets the alpha lane use the colour formula: over an opaque pixel with
    // a = 128 it gives (255 * 128 + 255 * 127) / 255 = 255, still opaque. The weights add up to
    // 255, which keeps each lane within 16 bits.
    s |= 0xff000000u;
    const uint32_t rb = div255_lanes((s & 0x00ff00ffu) * a + (d & 0x00ff00ffu) * ia);
    const uint32_t ag = div255_lanes(((s >> 8) & 0x00ff00ffu) * a + ((d >> 8) & 0x00ff00ffu) * ia);
    return (ag << 8) | rb;
}
}  // namespace

bool SdlRenderer::pixel_span(const Rect& r, int& x0, int& y0, int& x1, int& y1, int& fx, int& fy,
                             int& fw, int& fh) const {
    // The same pixels SDL would cover: truncated corner, at least one pixel wide.
    fx = int(r.x), fy = int(r.y);
    // fx, fy, fw and fh stay unclipped, so that copy_to_surface can scale by the full size and a
    // clipped picture does not shift. x = 10.7, w = 5.9 covers pixels 10 to 14.
    fw = std::max(int(r.w), 1), fh = std::max(int(r.h), 1);
    x0 = std::max(fx, 0), y0 = std::max(fy, 0);
    x1 = std::min(fx + fw, surface_->w), y1 = std::min(fy + fh, surface_->h);
    if (clipping_) {
        x0 = std::max(x0, clip_[0]), y0 = std::max(y0, clip_[1]);
        x1 = std::min(x1, clip_[2]), y1 = std::min(y1, clip_[3]);
    }
    return x0 < x1 && y0 < y1;
}

void SdlRenderer::copy_to_surface(const Texture& t, const Rect& src, const Rect& dst, Color m,
                                  bool flip_h, bool flip_v) {
    int x0, y0, x1, y1, fx, fy, fw, fh;
    if (!pixel_span(dst, x0, y0, x1, y1, fx, fy, fw, fh)) return;
    const SDL_Surface* from = t.surface();
    // The source rectangle in whole pixels, inside the texture.
    const int sx0 = std::clamp(int(std::lround(src.x)), 0, t.width());
    const int sy0 = std::clamp(int(std::lround(src.y)), 0, t.height());
    // A source reaching past the texture is cut, and what is left is stretched over the full
    // destination: in a texture 64 wide, x = 60 and w = 10 leave 4 columns.
    const int sw = std::clamp(int(std::lround(src.w)), 0, t.width() - sx0);
    const int sh = std::clamp(int(std::lround(src.h)), 0, t.height() - sy0);
    if (sw <= 0 || sh <= 0) return;
    SDL_RenderFlush(renderer_);
    const uint32_t mr = Color::to_byte(m.r), mg = Color::to_byte(m.g), mb = Color::to_byte(m.b),
                   ma = Color::to_byte(m.a);
    const bool tint = mr != 255 || mg != 255 || mb != 255 || ma != 255;
    // Source column of each output column (nearest sample of the pixel's centre).
    std::vector<int> cols(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        // Counts from fx, not the clipped x0. With sw = 2 and fw = 4 the columns are 0, 0, 1, 1,
        // or 1, 1, 0, 0 when flipped. The products are 64-bit so that large sizes do not overflow.
        int i = int((int64_t(x - fx) * 2 + 1) * sw / (int64_t(fw) * 2));
        i = std::clamp(i, 0, sw - 1);
        cols[size_t(x - x0)] = sx0 + (flip_h ? sw - 1 - i : i);
    }
    const bool one_to_one = fw == sw && fh == sh && !flip_h && !flip_v;
    if (!tint && t.opaque() && one_to_one) {
        // A plain picture at its own size: whole rows at once.
        for (int y = y0; y < y1; ++y) {
            const auto* srow = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(from->pixels) + size_t(sy0 + y - fy) * from->pitch);
            auto* drow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface_->pixels) +
                                                     size_t(y) * surface_->pitch);
            // x0 - fx skips the source columns that clipping cut off on the left.
            std::memcpy(drow + x0, srow + sx0 + (x0 - fx), size_t(x1 - x0) * 4);
        }
        return;
    }
    for (int y = y0; y < y1; ++y) {
        int j = int((int64_t(y - fy) * 2 + 1) * sh / (int64_t(fh) * 2));
        j = std::clamp(j, 0, sh - 1);
        const int sy = sy0 + (flip_v ? sh - 1 - j : j);
        const auto* srow = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(from->pixels) + size_t(sy) * from->pitch);
        auto* drow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface_->pixels) +
                                                 size_t(y) * surface_->pitch);
        for (int x = x0; x < x1; ++x) {
            uint32_t p = srow[cols[size_t(x - x0)]];
            uint32_t a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (tint) {
                a = div255(a * ma), r = div255(r * mr), g = div255(g * mg), b = div255(b * mb);
            }
            // Tested after the tint, which can bring a faint alpha down to 0. With 255 written
            // directly below, blend_px gets 1 to 254.
            if (a == 0) continue;
            const uint32_t rgb = (r << 16) | (g << 8) | b;
            drow[x] = a == 255 ? 0xff000000u | rgb : blend_px(rgb, drow[x], a);
        }
    }
}

void SdlRenderer::blend_fill_surface(const Rect& r, Color c) {
    int x0, y0, x1, y1, fx, fy, fw, fh;
    if (!pixel_span(r, x0, y0, x1, y1, fx, fy, fw, fh)) return;
    SDL_RenderFlush(renderer_);  // earlier queued draws land first
    const uint32_t a = Color::to_byte(c.a);
    if (a == 0) return;
    const uint32_t rgb = (uint32_t(Color::to_byte(c.r)) << 16) |
                         (uint32_t(Color::to_byte(c.g)) << 8) | Color::to_byte(c.b);
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface_->pixels) +
                                                size_t(y) * surface_->pitch);
        // Should an alpha just under 1 become byte 255, the destination's weight is 0 and the
        // blend gives the plain colour.
        for (int x = x0; x < x1; ++x) row[x] = blend_px(rgb, row[x], a);
    }
}

void SdlRenderer::output_fill(const Rect& r, Color c) {
    if (surface_ && c.a < 1) {
        blend_fill_surface(r, c);
        return;
    }
    // An opaque colour needs no blending (a plain fill is much faster in software).
    SDL_SetRenderDrawBlendMode(renderer_, c.a >= 1 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, Color::to_byte(c.r), Color::to_byte(c.g), Color::to_byte(c.b),
                           Color::to_byte(c.a));
    SDL_FRect f = frect(r);
    SDL_RenderFillRectF(renderer_, &f);
}

void SdlRenderer::output_copy(const Texture& t, const Rect& src, const Rect& dst, Color m,
                              bool flip_h, bool flip_v) {
    if (surface_) {
        copy_to_surface(t, src, dst, m, flip_h, flip_v);
        return;
    }
    SDL_Texture* tex = t.sdl_texture(renderer_, id_);
    if (!tex) return;
    // Blending can be off only when neither the picture nor the modulation lets the background
    // through.
    SDL_SetTextureBlendMode(tex, t.opaque() && m.a >= 1 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    // SDL keeps these settings on the texture, so they are set for each copy, or an earlier tint
    // would carry over.
    SDL_SetTextureColorMod(tex, Color::to_byte(m.r), Color::to_byte(m.g), Color::to_byte(m.b));
    SDL_SetTextureAlphaMod(tex, Color::to_byte(m.a));
    SDL_Rect s{int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)),
               int(std::lround(src.h))};
    SDL_FRect d = frect(dst);
    int flip = (flip_h ? SDL_FLIP_HORIZONTAL : 0) | (flip_v ? SDL_FLIP_VERTICAL : 0);
    if (flip)
        SDL_RenderCopyExF(renderer_, tex, &s, &d, 0, nullptr, SDL_RendererFlip(flip));
    else
        SDL_RenderCopyF(renderer_, tex, &s, &d);
}

void SdlRenderer::output_clip(const Rect* r) {
    clipping_ = r != nullptr;
    if (!r) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    // Rounds outward so that partly covered edge pixels stay visible: 10.2 to 20.1 becomes 10 to
    // 21.
    int x0 = int(std::floor(r->x)), y0 = int(std::floor(r->y));
    int x1 = int(std::ceil(r->right())), y1 = int(std::ceil(r->bottom()));
    SDL_Rect c{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    // SDL reads an empty clip rectangle as "no clipping": keep a one-pixel box off screen.
    if (c.w == 0 || c.h == 0) c = SDL_Rect{-2, -2, 1, 1};
    // Right and bottom are exclusive, as in pixel_span. The off-screen box ends at -1, so there
    // every span comes out empty.
    clip_[0] = c.x, clip_[1] = c.y, clip_[2] = c.x + c.w, clip_[3] = c.y + c.h;
    SDL_RenderSetClipRect(renderer_, &c);
}

}  // namespace duel
