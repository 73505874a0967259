/*
 * Routes the window's close request and the Escape key to a screen's back action, and holds small
 * helpers for sounds and dates. ready applies the quit rule and connects both signals before it
 * calls the derived screen's on_ready. Both routes meet in request_back, which defers the action
 * and relies on is_current to drop requests for a screen that is no longer in charge.
 */
#include "scenes/screen.h"

#include "global/global.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/app.h"

namespace duel {

Screen::Screen(std::string name, QuitRequest on_quit)
    : Control(std::move(name)), on_quit_(on_quit) {
    set_full_rect();
    set_mouse_filter(MouseFilter::IGNORE);
}

Screen::Screen(const Screen& other) : Control(other), on_quit_(other.on_quit_) {}

std::string Screen::date_of(const std::string& timestamp) {
    // Without a space, find gives npos and substr takes the whole text.
    return timestamp.substr(0, timestamp.find(' '));
}

void Screen::play_sound(const std::string& name) {
    if (Sound* sound = global().sound) sound->play_sound(name);
}

void Screen::ready() {
    App* a = app();
    // The title lets both requests end the application; every other screen answers the
    // close request itself. The system back button is never turned off again.
    if (on_quit_ == QuitRequest::QUIT) {
        a->set_quit_on_close_request(true);
        a->set_quit_on_back_button(true);
    } else {
        a->set_quit_on_close_request(false);
    }
    a->close_requested.connect(this, [this] { on_close_requested(); });
    a->key_pressed.connect(this, [this](const AppEvent& e) { on_key(e); });
    on_ready();
}

void Screen::back_action() {
    if (has_global() && global().scene_loader) global().scene_loader->goto_scene("title", true);
}

bool Screen::is_current() const {
    if (is_queued_for_deletion() || !is_inside_tree()) return false;
    if (!has_global() || !global().scene_loader) return true;  // a screen shown on its own
    const SceneLoader& loader = *global().scene_loader;
    return loader.current_scene.get() == this && !loader.is_leaving_current_scene();
}

void Screen::request_back() {
    if (!is_current() || on_quit_ == QuitRequest::QUIT) return;
    // The screen is checked again when the deferred call runs, because a change may have begun
    // since the request. If two requests come in one frame and the first starts a scene change,
    // the second does nothing.
    app()->call_deferred(this, [this] {
        if (is_current()) back_action();
    });
}

void Screen::on_close_requested() {
    if (on_quit_ == QuitRequest::BACK) request_back();
}

void Screen::on_key(const AppEvent& e) {
    if (e.key != Key::ESCAPE || !is_current()) return;
    if (!close_open_panel()) request_back();
}

}  // namespace duel
