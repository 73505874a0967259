#pragma once
// An image in memory: the pixels (an SDL surface, ARGB8888) and, made on demand, one GPU copy
// for the renderer that draws it. Textures are shared through std::shared_ptr.
#include <cstdint>
#include <memory>
#include <string>

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;

namespace duel {

class Texture {
public:
    // Takes the surface (any format; converted to ARGB8888). Null for a null surface.
    static std::shared_ptr<Texture> from_surface(SDL_Surface* surface);
    // A blank texture of the size, filled with one ARGB value.
    static std::shared_ptr<Texture> create(int width, int height, uint32_t argb);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    SDL_Surface* surface() const { return surface_; }
    uint32_t pixel(int x, int y) const;  // ARGB; 0 outside
    // Every pixel fully opaque (drawn without blending when its tint is opaque too).
    bool opaque() const;
    void set_pixel(int x, int y, uint32_t argb);

    // The same picture in grey (red = green = blue, alpha kept); made once and cached.
    std::shared_ptr<Texture> greyscale() const;
    // The picture repeated in whole copies to at least `min_size` pixels each way; made once.
    // Tiling draws from it, so that a small tile does not cost one draw per copy.
    std::shared_ptr<Texture> repeated(int min_size) const;

    // The GPU copy for this renderer, made on first use. `renderer_id` tells renderers apart,
    // since SDL frees a renderer's textures with it.
    SDL_Texture* sdl_texture(SDL_Renderer* renderer, uint64_t renderer_id) const;

    // Bytes of pixel memory held (the surface), for accounting.
    size_t byte_size() const { return size_t(width_) * size_t(height_) * 4; }

    // Renderers announce their end so that textures do not free into a dead renderer.
    static void renderer_destroyed(uint64_t renderer_id);

private:
    explicit Texture(SDL_Surface* argb_surface);
    SDL_Surface* surface_ = nullptr;
    int width_ = 0, height_ = 0;
    mutable std::shared_ptr<Texture> grey_;
    mutable std::shared_ptr<Texture> repeated_;
    mutable SDL_Texture* gpu_ = nullptr;
    mutable uint64_t gpu_renderer_ = 0;
    mutable bool gpu_dirty_ = false;
    mutable int opaque_ = -1;  // unknown until asked
};

}  // namespace duel
