#pragma once
// The SDL back ends: a window renderer (accelerated, vsync, batched; software when no
// accelerated one can be had) and a software renderer drawing into a surface of its own, for
// screenshots and pixel tests without a display.
#include <memory>
#include <string>

#include "platform/renderer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;

namespace duel {

class SdlRenderer : public Renderer {
public:
    // Null (with one log line) when SDL refuses.
    static std::unique_ptr<SdlRenderer> create_for_window(SDL_Window* window);
    static std::unique_ptr<SdlRenderer> create_software(int width, int height);
    ~SdlRenderer() override;

    void begin_frame(Color clear) override;
    void end_frame() override;

    // The software renderer's pixels (null for a window renderer).
    SDL_Surface* surface() const { return surface_; }
    // ARGB at an output pixel of the software surface; 0 outside or for a window renderer.
    uint32_t pixel(int x, int y) const;
    // Writes the software surface as PNG; false (with a log line) on failure.
    bool save_png(const std::string& path) const;
    SDL_Renderer* sdl() const { return renderer_; }

protected:
    void output_fill(const Rect& r, Color c) override;
    void output_copy(const Texture& t, const Rect& src, const Rect& dst, Color modulate,
                     bool flip_h, bool flip_v) override;
    void output_clip(const Rect* r) override;

private:
    SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface);
    // Blends a translucent colour straight into the software surface (SDL's own blended
    // fill costs several times more per pixel).
    void blend_fill_surface(const Rect& r, Color c);
    // Copies (nearest sample, tint, blend) straight into the software surface: SDL's scaled
    // and tinted blits are the slowest part of a software frame.
    void copy_to_surface(const Texture& t, const Rect& src, const Rect& dst, Color m, bool flip_h,
                         bool flip_v);
    // The output pixels [x0, x1) x [y0, y1) that a rectangle covers, within surface and clip.
    bool pixel_span(const Rect& r, int& x0, int& y0, int& x1, int& y1, int& full_x0, int& full_y0,
                    int& full_w, int& full_h) const;
    SDL_Renderer* renderer_;
    SDL_Surface* surface_;  // owned; software renderer only
    uint64_t id_;
    bool clipping_ = false;
    int clip_[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 of the clip in output pixels
};

// Draws nothing; the view and all measurement are the same as in the other back ends.
class NullRenderer : public Renderer {
public:
    void begin_frame(Color) override { reset_frame_state(); }
    void end_frame() override {}
    bool draws() const override { return false; }

protected:
    void output_fill(const Rect&, Color) override {}
    void output_copy(const Texture&, const Rect&, const Rect&, Color, bool, bool) override {}
    void output_clip(const Rect*) override {}
};

}  // namespace duel
