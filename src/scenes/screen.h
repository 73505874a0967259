#pragma once
// Screen: the base of every screen controller (title, game_mode_select, game, ...).
//
// How a screen is written:
//   layout      res/scenes/<name>.json; its root element is a full-view "Control" named
//               <name> whose "controller" is <name> (use "mouse_filter": "ignore" on it)
//   class       `class Title : public Screen` with DUEL_NODE_CLONE(Title) and
//               `Title() : Screen("title", QuitRequest::QUIT) {}`, registered in its .cpp
//               with DUEL_REGISTER_CONTROLLER(Title, "title"). Screens are copied from their
//               layout's built tree, so members are bound in on_ready, never in the constructor
//   start       override on_ready(): runs once, when the screen enters the tree (inside
//               `goto_scene`'s swap, or at launch for the main screen). Bind elements there:
//               `play_button = bind<TextureButton>("ui/play_button");` (Node::bind: null and one
//               log line naming the layout and the path when it is missing or of another type)
//   signals     connect with the screen as receiver, `play_button->pressed.connect(this, ...)`,
//               or keep the handles in a ConnectionSet member: either way the connection ends
//               with the screen. Tasks: `start(some_task())`, released with the screen and
//               never resumed after it
//   back        override back_action(): the back button's action (play "button", confirm when
//               the screen asks, then `global().scene_loader->goto_scene("title", true)`).
//               Escape runs it (after closing an open panel, close_open_panel), and so does a quit
//               request on a BACK screen, at the end of the frame. The default goes back to `title`
//   navigation  `global().scene_loader->goto_scene(name, backwards)`; nothing else changes
//               the screen. A button that only opens a screen needs no code: a "Button" with
//               "controller": "screen_button" and the screen in its "scene" property
//               (scripts/screen_button.h), in the layout of the screen it is reached from
//   a duel      a new duel's backend is made with backends/hold_backend.h, into `global`'s
//               slot; a screen that plays it also derives from BackendScreen
//               (global/scene_loader.h) and is handed it as the scene changes
//
// Quit requests (closing the window): QUIT ends the application (the title; it also turns
// quitting on the system back button on, and no screen turns it off); BACK runs back_action
// at the end of the frame; IGNORE does nothing (game_waiting). F11 and Alt+Enter switch
// fullscreen on every screen (the scene loader takes them).
#include "global/global.h"
#include "global/networking.h"
#include "platform/control.h"

#include <string>

namespace duel {

class Screen : public Control {
    DUEL_NODE_CLONE(Screen)
public:
    enum class QuitRequest { QUIT, BACK, IGNORE };

    explicit Screen(std::string name = "Screen", QuitRequest on_quit = QuitRequest::BACK);
    // A copy (templates, the layout's instances) keeps the name and the quit rule only.
    Screen(const Screen& other);

    QuitRequest quit_request_rule() const { return on_quit_; }
    // The back request (Escape, a quit request on a BACK screen): back_action at the end of
    // the frame, unless the screen is not the current one or a change away from it has begun.
    void request_back();

protected:
    // Once, when the screen first enters the tree.
    virtual void on_ready() {}
    // What the back button does. Default: back to `title`.
    virtual void back_action();
    // Escape closes an open panel before it leaves the screen: true when one was closed.
    virtual bool close_open_panel() { return false; }
    // Plays the named sound ("button", ...) when the sound service is there.
    static void play_sound(const std::string& name);
    // Starts the tutorial (the title's first-play offer, the game mode screen; they play the
    // sound "button" first): a new TutorialBackend in `global`, the overlay in `global`'s slot
    // as the last child of the root, its lesson sequence, then the book selection screen.
    // Built by the tutorial, a floor above the screens (tutorial/tutorial_lessons.cpp).
    static void start_tutorial();
    // The date of a server time stamp ("2026-12-24 10:00:00" gives "2026-12-24"): the text up
    // to its first space, all of it when there is none.
    static std::string date_of(const std::string& timestamp);
    // Follows the connection's status with the screen's three hooks, the current one called
    // at once (Networking::register_handlers); without the networking service it is offline.
    template <class T>
    void follow_connection(T* self, void (T::*on_connected)(), void (T::*on_disconnected)(),
                           void (T::*on_out_of_date)()) {
        if (Networking* net = global().network)
            net->register_handlers(self, on_connected, on_disconnected, on_out_of_date);
        else
            (self->*on_disconnected)();
    }

    void ready() final;

private:
    bool is_current() const;
    void on_close_requested();
    void on_key(const AppEvent& event);

    QuitRequest on_quit_;
};

}  // namespace duel
