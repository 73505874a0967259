#include "components/transition_bg.h"

#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/layout.h"
#include "platform/texture_rect.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(TransitionBg, "transition_bg");

TransitionBg::Placement TransitionBg::place(Vec2 view, Vec2 texture) {
    const float W = view.x, H = view.y, m = margin;
    // A texture without size (a missing image) is laid out as a square.
    const float tw = texture.x > 0 && texture.y > 0 ? texture.x : 1.f;
    const float th = texture.x > 0 && texture.y > 0 ? texture.y : 1.f;
    float h = H + 2 * m;
    float w = h * tw / th;
    if (w < 1.25f * W + 2 * m) {
        w = 1.25f * W + 2 * m;
        h = w * th / tw;
    }
    const float x = W + m;
    const float dx = W / 2 + w / 2 + 2 * m;
    const float y = -(h - H) / 2;
    return {{w, h}, {x, y}, {x - dx, y}, {x - 2 * dx, y}};
}

TransitionBg::TransitionBg(std::string name) : Control(std::move(name)) {
    set_mouse_filter(MouseFilter::IGNORE);
}

void TransitionBg::ready() {
    player_ = bind<AnimationPlayer>("animation_player");
    image_ = bind<TextureRect>("texture_rect");
    app()->window_resized.connect(this, [this](int, int) { on_resize(); });
    on_resize();
}

void TransitionBg::on_resize() {
    if (!player_ || !image_) return;
    // The view is the control above this one (the root once it is shown).
    const Control* view = nullptr;
    for (Node* n = parent(); n && !view; n = n->parent()) view = n->as_control();
    const Vec2 view_size = view ? view->get_size() : Vec2{VIEW_WIDTH, VIEW_HEIGHT};
    const auto& tex = image_->get_texture();
    const Placement p =
        place(view_size, tex ? Vec2{float(tex->width()), float(tex->height())} : Vec2{0, 0});
    image_->set_size(p.size);
    image_->set_pivot_offset({p.size.x / 2, p.size.y / 2});
    auto rewrite = [this](const char* name, Vec2 from, Vec2 to) {
        Animation* a = player_->animation(name);
        if (!a || a->track_count() == 0) return;
        a->set_key_value(0, 0, Value(from));
        a->set_key_value(0, 1, Value(to));
    };
    rewrite("slide_in", p.pos_0, p.pos_1);
    rewrite("slide_out", p.pos_1, p.pos_2);
    // Where an animation stands (running or ended), its values again with the new keys;
    // before any, the image waits out of sight right of the view.
    if (!player_->current_animation().empty())
        player_->seek(player_->current_position());
    else
        image_->set_position(p.pos_0);
}

}  // namespace duel
