#include "platform/sdl_renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>

#include "platform/log.h"

namespace duel {

namespace {
uint64_t next_renderer_id() {
    static uint64_t id = 0;
    return ++id;
}
SDL_FRect frect(const Rect& r) { return {r.x, r.y, r.w, r.h}; }
}  // namespace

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
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r) r = SDL_CreateRenderer(window, -1, 0);
    if (!r) {
        log_line(std::string("Renderer: could not create a window renderer: ") + SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(r, nullptr));
}

std::unique_ptr<SdlRenderer> SdlRenderer::create_software(int width, int height) {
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
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    Rect whole{0, 0, view().view_size().x, view().view_size().y};
    output_fill(view().to_output(whole), Color{clear.r, clear.g, clear.b, 1});
}

void SdlRenderer::end_frame() {
    if (!surface_) SDL_RenderPresent(renderer_);
    else SDL_RenderFlush(renderer_);
}

uint32_t SdlRenderer::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return 0;
    SDL_RenderFlush(renderer_);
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

void SdlRenderer::output_fill(const Rect& r, Color c) {
    SDL_SetRenderDrawColor(renderer_, Color::to_byte(c.r), Color::to_byte(c.g),
                           Color::to_byte(c.b), Color::to_byte(c.a));
    SDL_FRect f = frect(r);
    SDL_RenderFillRectF(renderer_, &f);
}

void SdlRenderer::output_copy(const Texture& t, const Rect& src, const Rect& dst, Color m,
                              bool flip_h, bool flip_v) {
    SDL_Texture* tex = t.sdl_texture(renderer_, id_);
    if (!tex) return;
    SDL_SetTextureColorMod(tex, Color::to_byte(m.r), Color::to_byte(m.g), Color::to_byte(m.b));
    SDL_SetTextureAlphaMod(tex, Color::to_byte(m.a));
    SDL_Rect s{int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)),
               int(std::lround(src.h))};
    SDL_FRect d = frect(dst);
    int flip = (flip_h ? SDL_FLIP_HORIZONTAL : 0) | (flip_v ? SDL_FLIP_VERTICAL : 0);
    if (flip) SDL_RenderCopyExF(renderer_, tex, &s, &d, 0, nullptr, SDL_RendererFlip(flip));
    else SDL_RenderCopyF(renderer_, tex, &s, &d);
}

void SdlRenderer::output_clip(const Rect* r) {
    if (!r) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    int x0 = int(std::floor(r->x)), y0 = int(std::floor(r->y));
    int x1 = int(std::ceil(r->right())), y1 = int(std::ceil(r->bottom()));
    SDL_Rect c{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    // SDL reads an empty clip rectangle as "no clipping": keep a one-pixel box off screen.
    if (c.w == 0 || c.h == 0) c = SDL_Rect{-2, -2, 1, 1};
    SDL_RenderSetClipRect(renderer_, &c);
}

}  // namespace duel
