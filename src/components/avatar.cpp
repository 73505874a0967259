/*
 * Shows a portrait and starts its animation on each entry into the tree. `ready` binds the
 * elements, and both it and later calls of `enter_tree` go through `entered`. Changes made by
 * `set_portrait` or the `flipped` property end in `redraw`.
 */
#include "components/avatar.h"

#include "platform/animation_player.h"
#include "platform/layout.h"
#include "platform/resources.h"
#include "platform/texture_rect.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(Avatar, "avatar");

void Avatar::ready() {
    el_->avatar = bind<TextureRect>("avatar");
    el_->animation_player = bind<AnimationPlayer>("animation_player");
    entered();
}

// The first entry runs enter_tree before ready: `entered` then comes from ready.
void Avatar::enter_tree() {
    if (is_ready()) entered();
}

void Avatar::entered() {
    redraw();
    if (el_->animation_player) el_->animation_player->play("head_bounce");
}

void Avatar::set_portrait(std::string path) {
    portrait = std::move(path);
    redraw();
}

void Avatar::redraw() {
    // Before `ready` the new values just stay in their fields; `entered` draws them once the
    // elements are bound.
    if (!el_->avatar) return;
    el_->avatar->set_flip_h(flipped);
    if (shown_ != portrait) {  // the lookup once per picture
        el_->avatar->set_texture(Resources::texture(portrait));
        shown_ = portrait;
    }
}

bool Avatar::set_property(std::string_view name, const Value& value) {
    if (name == "flipped") {
        auto on = value_bool(value);
        // A value that does not read as a bool is refused and leaves `flipped` unchanged.
        if (!on) return false;
        flipped = *on;
        redraw();
        return true;
    }
    return Control::set_property(name, value);
}

Value Avatar::get_property(std::string_view name) const {
    if (name == "flipped") return flipped;
    return Control::get_property(name);
}

}  // namespace duel
