#include "scripts/background.h"

#include "platform/app.h"
#include "platform/layout.h"

#include <cmath>

namespace duel {

DUEL_REGISTER_CONTROLLER(Background, "background");

void Background::ready() {
    if (const auto& t = get_texture()) texture_size = {float(t->width()), float(t->height())};
    set_region_enabled(true);
    on_resize();
    app()->window_resized.connect(this, [this](int, int) { on_resize(); });
    set_process(true);
}

void Background::on_resize() {
    const Vec2 view = app() ? app()->root().get_size() : Vec2{VIEW_WIDTH, VIEW_HEIGHT};
    set_region_rect({0, 0, view.x + texture_size.x, view.y + texture_size.y});
    apply_offset();
}

void Background::apply_offset() {
    // Whole pixels, so every copy of the texture lands on the same pixel grid (no seams).
    set_offset({std::floor(ofs.x) - texture_size.x, std::floor(ofs.y) - texture_size.y});
}

void Background::process(double delta) {
    const float step = speed * float(delta);
    // The remainder wraps in constant time; a texture without size does not drift at all.
    if (texture_size.x > 0) ofs.x = std::fmod(ofs.x + step, texture_size.x);
    if (texture_size.y > 0) ofs.y = std::fmod(ofs.y + step, texture_size.y);
    apply_offset();
}

}  // namespace duel
