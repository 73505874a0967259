/*
 * Keeps an image's pixels in one ARGB8888 surface and derives an opacity flag, a grey copy, a
 * repeated copy and a GPU texture from them on request. Each result is cached in a mutable member,
 * and set_pixel invalidates them together, so pixels changed by any other route leave the caches
 * stale. A shared set of destroyed renderer ids decides whether a GPU texture may still be freed.
 */
#include "platform/texture.h"

#include <algorithm>

#include <SDL.h>

#include <unordered_set>

namespace duel {

namespace {
// Renderers that have been destroyed, by id: their textures went with them. One thread only.
std::unordered_set<uint64_t>& dead_renderers() {
    // Ids are added and never removed, so a renderer id must not be used twice: a live renderer
    // with an old id would never get its textures destroyed.
    static std::unordered_set<uint64_t> ids;
    return ids;
}
}  // namespace

// Owns `surface` from the call on: it is kept, or freed after conversion, even when the conversion
// fails. The caller must not free it.
std::shared_ptr<Texture> Texture::from_surface(SDL_Surface* surface) {
    if (!surface) return nullptr;
    SDL_Surface* argb = surface;
    if (surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
        argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(surface);
        if (!argb) return nullptr;
    }
    return std::shared_ptr<Texture>(new Texture(argb));
}

std::shared_ptr<Texture> Texture::create(int width, int height, uint32_t argb) {
    // A size below 1 is raised to 1, so create(0, 5) gives a 1x5 texture.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32,
                                                    SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    SDL_FillRect(s, nullptr, argb);
    return std::shared_ptr<Texture>(new Texture(s));
}

Texture::Texture(SDL_Surface* argb_surface)
    : surface_(argb_surface), width_(argb_surface->w), height_(argb_surface->h) {
    SDL_SetSurfaceBlendMode(surface_, SDL_BLENDMODE_BLEND);
}

Texture::~Texture() {
    if (gpu_ && !dead_renderers().count(gpu_renderer_)) SDL_DestroyTexture(gpu_);
    SDL_FreeSurface(surface_);
}

void Texture::renderer_destroyed(uint64_t renderer_id) { dead_renderers().insert(renderer_id); }

uint32_t Texture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // The pitch counts bytes and may exceed width * 4, so the row is found on a byte pointer
    // before the cast to pixels.
    auto* row = static_cast<const uint8_t*>(surface_->pixels) + size_t(y) * surface_->pitch;
    return reinterpret_cast<const uint32_t*>(row)[x];
}

void Texture::set_pixel(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    auto* row = static_cast<uint8_t*>(surface_->pixels) + size_t(y) * surface_->pitch;
    reinterpret_cast<uint32_t*>(row)[x] = argb;
    // Copies already handed out live on with their holders and keep the old pixels; only the next
    // request builds a new one.
    grey_.reset();
    repeated_.reset();
    opaque_ = -1;
    gpu_dirty_ = true;
}

bool Texture::opaque() const {
    if (opaque_ < 0) {
        opaque_ = 1;
        for (int y = 0; y < height_ && opaque_; ++y) {
            auto* row = static_cast<const uint32_t*>(static_cast<const void*>(
                static_cast<const uint8_t*>(surface_->pixels) + size_t(y) * surface_->pitch));
            for (int x = 0; x < width_; ++x)
                if ((row[x] >> 24) != 0xff) {
                    opaque_ = 0;
                    break;
                }
        }
    }
    return opaque_ == 1;
}

std::shared_ptr<Texture> Texture::repeated(int min_size) const {
    if (width_ <= 0 || height_ <= 0) return nullptr;
    // Rounds up to whole copies: a width of 48 with min_size 256 gives 303 / 48 = 6 copies, 288
    // pixels.
    const int nx = std::max(1, (min_size + width_ - 1) / width_);
    const int ny = std::max(1, (min_size + height_ - 1) / height_);
    // One size is cached; a min_size that needs another number of copies replaces it.
    if (repeated_ && repeated_->width() == nx * width_ && repeated_->height() == ny * height_)
        return repeated_;
    auto big = create(nx * width_, ny * height_, 0);
    if (!big) return nullptr;
    for (int y = 0; y < big->height(); ++y)
        for (int x = 0; x < big->width(); ++x) big->set_pixel(x, y, pixel(x % width_, y % height_));
    repeated_ = big;
    return repeated_;
}

std::shared_ptr<Texture> Texture::greyscale() const {
    if (grey_) return grey_;
    auto copy = create(width_, height_, 0);
    if (!copy) return nullptr;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            uint32_t p = pixel(x, y);
            uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Rec. 601 luma in integers, so equal inputs give equal outputs on every machine.
            uint32_t l = (r * 299 + g * 587 + b * 114 + 500) / 1000;
            // The weights sum to 1000 and the 500 rounds to nearest: white stays 255, pure red
            // becomes 76.
            copy->set_pixel(x, y, (p & 0xff000000u) | (l << 16) | (l << 8) | l);
        }
    }
    grey_ = copy;
    return grey_;
}

SDL_Texture* Texture::sdl_texture(SDL_Renderer* renderer, uint64_t renderer_id) const {
    // There is one GPU copy, so drawing in turn with two renderers uploads again at each switch. A
    // failed upload leaves gpu_ null and is tried again on the next call.
    if (gpu_ && gpu_renderer_ == renderer_id && !gpu_dirty_) return gpu_;
    if (gpu_ && !dead_renderers().count(gpu_renderer_)) SDL_DestroyTexture(gpu_);
    gpu_ = SDL_CreateTextureFromSurface(renderer, surface_);
    gpu_renderer_ = renderer_id;
    gpu_dirty_ = false;
    if (gpu_) SDL_SetTextureBlendMode(gpu_, SDL_BLENDMODE_BLEND);
    return gpu_;
}

}  // namespace duel
