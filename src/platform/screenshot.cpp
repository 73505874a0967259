/*
 * Draws one frame of a control tree with a software renderer and saves it; false when creating the
 * renderer or saving fails.
 */
#include "platform/screenshot.h"

#include "platform/app.h"
#include "platform/sdl_renderer.h"
#include "platform/tree_drawer.h"

namespace duel {

bool save_screenshot(Control& root, const std::string& png_path) {
    auto renderer = SdlRenderer::create_software(int(VIEW_WIDTH), int(VIEW_HEIGHT));
    if (!renderer) return false;
    TreeDrawer drawer(*renderer);
    drawer.draw_frame(root);
    return renderer->save_png(png_path);
}

}  // namespace duel
