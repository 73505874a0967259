#pragma once
// `background`: an image that fills the view with its texture repeated, drifting right and
// down at 60 pixels a second and wrapping after one texture size, so no edge ever shows.
// The drawn region is the view plus one texture each way (recomputed when the window's size
// changes); the drawing offset is `ofs` - `texture_size`, in whole pixels. A layout gives it as
// {"type": "TextureRect", "controller": "background", "properties": {"texture": ...}}.
#include "platform/texture_rect.h"

namespace duel {

class Background : public TextureRect {
    DUEL_NODE_CLONE(Background)
public:
    static constexpr float speed = 60.f;  // pixels a second on each axis

    explicit Background(std::string name = "background") : TextureRect(std::move(name)) {}
    Background(const Background& other) : TextureRect(other) {}

    Vec2 ofs{0, 0};           // the drift, each component in [0, texture size)
    Vec2 texture_size{1, 1};  // taken when the element starts

    void on_resize();

protected:
    void ready() override;
    void process(double delta) override;

private:
    void apply_offset();
};

}  // namespace duel
