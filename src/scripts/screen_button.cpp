/*
 * Makes a button open another screen, set up by two layout properties. `set_property` fills
 * `scene` and `backwards`, and `ready` then connects the press to the static `open`, so `scene`
 * has to be set before the button starts.
 */
#include "scripts/screen_button.h"

#include "global/global.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/layout.h"
#include "platform/log.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(ScreenButton, "screen_button");

void ScreenButton::open(const std::string& scene, bool backwards) {
    Global& g = global();
    if (g.sound) g.sound->play_sound("button");
    g.scene_loader->goto_scene(scene, backwards);
}

void ScreenButton::ready() {
    Button::ready();
    if (scene.empty()) {
        log_line("screen_button " + path() + " names no scene; it does nothing");
        return;
    }
    // Both fields are read at press time, so a later change to either applies to the next press.
    pressed.connect(this, [this] { open(scene, backwards); });
}

bool ScreenButton::set_property(std::string_view name, const Value& value) {
    if (name == "scene") {
        const auto* text = std::get_if<std::string>(&value);
        // A value of the wrong type is refused and the field keeps its old content.
        if (!text) return false;
        scene = *text;
        return true;
    }
    if (name == "backwards") {
        auto on = value_bool(value);
        if (!on) return false;
        backwards = *on;
        return true;
    }
    return Button::set_property(name, value);
}

Value ScreenButton::get_property(std::string_view name) const {
    if (name == "scene") return scene;
    if (name == "backwards") return backwards;
    return Button::get_property(name);
}

}  // namespace duel
