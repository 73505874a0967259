#pragma once
// Input as the App sees it: pointer events in view coordinates (touches arrive as primary
// presses), window size changes, the close request and the system back button.
#include "platform/draw_geometry.h"

#include <string>
#include <vector>

namespace duel {

enum class PointerAction { PRESS, RELEASE, MOTION };

// Lines of one wheel notch, and pixels of a line, for scroll areas.
inline constexpr float WHEEL_LINE_PIXELS = 48.f;

struct PointerEvent {
    PointerAction action = PointerAction::MOTION;
    Vec2 position;             // view coordinates
    Vec2 local;                // in the control that receives it (set on delivery)
    bool touch = false;        // came from a touch screen
    bool button_down = false;  // the primary button is held (motion)

    bool is_press() const { return action == PointerAction::PRESS; }
    bool is_release() const { return action == PointerAction::RELEASE; }
    bool is_motion() const { return action == PointerAction::MOTION; }

    // An input hook consumes the event, or a control takes it: it goes no further.
    void accept() { accepted = true; }
    bool is_accepted() const { return accepted; }
    bool accepted = false;
};

// Editing keys that text fields understand (KEY events), and the window keys ESCAPE and F11,
// which go to the App's key_pressed hooks instead (as does ENTER with Alt held). ENTER, SPACE
// and the list keys (UP, DOWN, PAGE_UP, PAGE_DOWN, HOME, END) reach those hooks too while no
// control has the focus (a screen's own shortcuts). `ctrl` marks Ctrl+A as SELECT_ALL.
enum class Key {
    NONE,
    BACKSPACE,
    DELETE,
    LEFT,
    RIGHT,
    HOME,
    END,
    ENTER,
    ESCAPE,
    F11,
    SPACE,
    UP,
    DOWN,
    PAGE_UP,
    PAGE_DOWN,
    SELECT_ALL
};

struct AppEvent {
    // TEXT_INPUT and KEY go to the App's focus control. WHEEL goes to the control under the
    // pointer and up its ancestors until one scrolls (Control::wheel_input).
    enum Kind { POINTER, WINDOW_RESIZED, CLOSE_REQUEST, BACK_BUTTON, TEXT_INPUT, KEY, WHEEL };
    Kind kind = POINTER;
    PointerEvent pointer;
    int width = 0, height = 0;  // WINDOW_RESIZED, in window pixels
    std::string text;           // TEXT_INPUT, UTF-8
    Key key = Key::NONE;        // KEY
    bool alt = false;           // KEY: an Alt key was held
    Vec2 wheel;                 // WHEEL: notches, positive y away from the player (up)

    static AppEvent wheel_at(Vec2 view_point, Vec2 notches) {
        AppEvent e;
        e.kind = WHEEL;
        e.pointer.position = view_point;
        e.wheel = notches;
        return e;
    }

    static AppEvent text_input(std::string utf8) {
        AppEvent e;
        e.kind = TEXT_INPUT;
        e.text = std::move(utf8);
        return e;
    }
    static AppEvent key_press(Key k, bool alt = false) {
        AppEvent e;
        e.kind = KEY;
        e.key = k;
        e.alt = alt;
        return e;
    }

    static AppEvent press(Vec2 p) { return pointer_event(PointerAction::PRESS, p, true); }
    static AppEvent release(Vec2 p) { return pointer_event(PointerAction::RELEASE, p, false); }
    static AppEvent motion(Vec2 p, bool down = false) {
        return pointer_event(PointerAction::MOTION, p, down);
    }
    static AppEvent pointer_event(PointerAction a, Vec2 p, bool down) {
        AppEvent e;
        e.pointer.action = a;
        e.pointer.position = p;
        e.pointer.button_down = down;
        return e;
    }
    static AppEvent resized(int w, int h) {
        AppEvent e;
        e.kind = WINDOW_RESIZED;
        e.width = w;
        e.height = h;
        return e;
    }
    static AppEvent of(Kind k) {
        AppEvent e;
        e.kind = k;
        return e;
    }
};

// Where platform events come from (SDL in the game; nothing in headless runs).
class EventSource {
public:
    virtual ~EventSource() = default;
    virtual void poll(std::vector<AppEvent>& out) = 0;
};

}  // namespace duel
