/*
 * Translates SDL's event queue into AppEvents. poll() drains the queue and appends what
 * translate() accepts; a false return drops the event. Positions of pointer and wheel events go
 * through to_view(), while a resize passes on the window's numbers as they are. close_seen_ links
 * the events of one poll, so that closing the window is reported once.
 */
#include "platform/sdl_events.h"

#include <SDL.h>

namespace duel {

SdlEventSource::SdlEventSource() {
    // Touches arrive as mouse events and mouse input makes no touch events, so the mouse cases
    // below serve both and each press is reported once.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Makes Android's back button arrive as the AC_BACK key handled in translate().
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    // Closing the window is one request (the window event), not a second one as a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
}

void SdlEventSource::poll(std::vector<AppEvent>& out) {
    SDL_Event e;
    // Reset on each poll, so a window close suppresses only a quit that follows in the same batch.
    close_seen_ = false;
    while (SDL_PollEvent(&e)) {
        AppEvent a;
        if (translate(e, a)) out.push_back(a);
    }
}

bool SdlEventSource::translate(const SDL_Event& e, AppEvent& out) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.button != SDL_BUTTON_LEFT) return false;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            out = AppEvent::pointer_event(down ? PointerAction::PRESS : PointerAction::RELEASE,
                                          to_view({float(e.button.x), float(e.button.y)}), down);
            // SDL marks mouse events made from touches with this id, the one trace left of their
            // origin.
            out.pointer.touch = e.button.which == SDL_TOUCH_MOUSEID;
            return true;
        }
        case SDL_MOUSEMOTION:
            // Motion carries the left button's state, which tells a drag from a hover.
            out = AppEvent::motion(to_view({float(e.motion.x), float(e.motion.y)}),
                                   (e.motion.state & SDL_BUTTON_LMASK) != 0);
            out.pointer.touch = e.motion.which == SDL_TOUCH_MOUSEID;
            return true;
        case SDL_WINDOWEVENT:
            // SIZE_CHANGED also covers size changes made by the program, where SDL's RESIZED event
            // reports only outside ones.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                out = AppEvent::resized(e.window.data1, e.window.data2);
                return true;
            }
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                close_seen_ = true;
                out = AppEvent::of(AppEvent::CLOSE_REQUEST);
                return true;
            }
            return false;
        case SDL_QUIT:
            // After a window's close request this is the same request again.
            if (close_seen_) return false;
            out = AppEvent::of(AppEvent::CLOSE_REQUEST);
            return true;
        case SDL_KEYDOWN:
            // Checked before the other keys, by scancode or by key code, so either form of the
            // back key counts.
            if (e.key.keysym.scancode == SDL_SCANCODE_AC_BACK || e.key.keysym.sym == SDLK_AC_BACK) {
                out = AppEvent::of(AppEvent::BACK_BUTTON);
                return true;
            }
            // Only editing and control keys are handled here; typed characters come as
            // SDL_TEXTINPUT. Repeats of a held key are not filtered, so each one gives another
            // press.
            switch (e.key.keysym.sym) {
                case SDLK_BACKSPACE: out = AppEvent::key_press(Key::BACKSPACE); return true;
                case SDLK_DELETE: out = AppEvent::key_press(Key::DELETE); return true;
                case SDLK_LEFT: out = AppEvent::key_press(Key::LEFT); return true;
                case SDLK_RIGHT: out = AppEvent::key_press(Key::RIGHT); return true;
                case SDLK_HOME: out = AppEvent::key_press(Key::HOME); return true;
                case SDLK_END: out = AppEvent::key_press(Key::END); return true;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    out = AppEvent::key_press(Key::ENTER, (e.key.keysym.mod & KMOD_ALT) != 0);
                    return true;
                case SDLK_ESCAPE: out = AppEvent::key_press(Key::ESCAPE); return true;
                case SDLK_F11: out = AppEvent::key_press(Key::F11); return true;
                case SDLK_SPACE: out = AppEvent::key_press(Key::SPACE); return true;
                case SDLK_UP: out = AppEvent::key_press(Key::UP); return true;
                case SDLK_DOWN: out = AppEvent::key_press(Key::DOWN); return true;
                case SDLK_PAGEUP: out = AppEvent::key_press(Key::PAGE_UP); return true;
                case SDLK_PAGEDOWN: out = AppEvent::key_press(Key::PAGE_DOWN); return true;
                case SDLK_a:
                    // Without Ctrl the letter is left to the text input event.
                    if (!(e.key.keysym.mod & KMOD_CTRL)) return false;
                    out = AppEvent::key_press(Key::SELECT_ALL);
                    return true;
                default: return false;
            }
        case SDL_MOUSEWHEEL: {
            // Where the pointer is now: the wheel event carries no position before SDL 2.26.
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            // A flipped wheel reports opposite signs; multiplying by -1 restores the usual
            // direction, so y = -1 becomes 1.
            const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
            out = AppEvent::wheel_at(to_view({float(x), float(y)}),
                                     {flip * float(e.wheel.x), flip * float(e.wheel.y)});
            // An event without whole notches is dropped, although out has been filled in.
            return e.wheel.x != 0 || e.wheel.y != 0;
        }
        case SDL_TEXTINPUT: out = AppEvent::text_input(e.text.text); return true;
        default: return false;
    }
}

}  // namespace duel
