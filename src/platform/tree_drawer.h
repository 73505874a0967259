#pragma once
// Draws the element tree through a renderer: each visible control with its transform and the
// colour inherited down the tree, its material, then its children (clipped to it when it
// clips its contents). Later children draw on top. A fully transparent control and its
// subtree are skipped.
#include "platform/app.h"
#include "platform/renderer.h"

namespace duel {

class TreeDrawer : public FrameDrawer {
public:
    explicit TreeDrawer(Renderer& renderer, Color clear = {0.07f, 0.08f, 0.11f, 1})
        : renderer_(renderer), clear_(clear) {}

    // begin_frame, the tree, end_frame.
    void draw_frame(Control& root) override;
    // The tree alone, into a frame already begun.
    static void draw_tree(Renderer& renderer, Control& root);

private:
    Renderer& renderer_;
    Color clear_;
};

}  // namespace duel
