// SDL events as the App sees them: presses and touches, motion, the window close request
// (quitting, or reported once when the switch is off) and the back button.
#include "platform/sdl_events.h"
#include "platform/test_harness.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace duel {
namespace {

// Builds a mouse button event with the other fields zeroed. The last argument is the device id:
// SDL_TOUCH_MOUSEID marks a mouse event that SDL made from a finger, and the default 0 stands for
// an ordinary mouse.
SDL_Event button(Uint32 type, Uint8 which_button, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which_button;
    e.button.x = x;
    e.button.y = y;
    e.button.which = which;
    return e;
}

TEST(SdlEventsTest, PrimaryButtonAndTouchBecomePressesThroughTheViewMapping) {
    SdlEventSource source;
    // Constructing the source has set both hints. Touches then arrive as mouse events, so one code
    // path serves both, and a mouse does not produce touch events in return.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_TOUCH_MOUSE_EVENTS), "1");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_MOUSE_TOUCH_EVENTS), "0");
    // The mapping halves both coordinates, so a press at (100, 60) must come out at (50, 30). An
    // event passed on unmapped would show at once.
    source.set_view_mapping([](Vec2 p) { return Vec2{p.x / 2, p.y / 2}; });
    // One event is reused for all the calls, and it is read only after translate has returned
    // true.
    AppEvent out;
    ASSERT_TRUE(source.translate(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 60), out));
    EXPECT_EQ(out.kind, AppEvent::POINTER);
    EXPECT_TRUE(out.pointer.is_press());
    EXPECT_EQ(out.pointer.position, (Vec2{50, 30}));
    EXPECT_FALSE(out.pointer.touch);
    ASSERT_TRUE(source.translate(
        button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20, SDL_TOUCH_MOUSEID), out));
    EXPECT_TRUE(out.pointer.is_release());
    EXPECT_TRUE(out.pointer.touch);
    EXPECT_FALSE(source.translate(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1), out))
        << "only the primary button";
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = 40;
    m.motion.y = 8;
    // A motion event carries a mask of the buttons held during it, and button_down is derived from
    // that mask.
    m.motion.state = SDL_BUTTON_LMASK;
    ASSERT_TRUE(source.translate(m, out));
    EXPECT_TRUE(out.pointer.is_motion());
    EXPECT_TRUE(out.pointer.button_down);
    EXPECT_EQ(out.pointer.position, (Vec2{20, 4}));
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
    ASSERT_TRUE(source.translate(k, out));
    EXPECT_EQ(out.kind, AppEvent::BACK_BUTTON);
    // A plain letter has no meaning for the App, so translate returns false for it.
    k.key.keysym.scancode = SDL_SCANCODE_A;
    k.key.keysym.sym = SDLK_a;
    EXPECT_FALSE(source.translate(k, out));
    // The window keys, Alt with Enter included, and Space.
    struct KeyCase {
        SDL_Keycode sym;
        Uint16 mod;
        Key key;
        bool alt;
    };
    // Return comes first with Alt and then without, so the alt flag must be set anew for each
    // event and not left over from the one before.
    const KeyCase keys[] = {{SDLK_ESCAPE, 0, Key::ESCAPE, false},
                            {SDLK_F11, 0, Key::F11, false},
                            {SDLK_RETURN, KMOD_LALT, Key::ENTER, true},
                            {SDLK_RETURN, 0, Key::ENTER, false},
                            {SDLK_SPACE, 0, Key::SPACE, false}};
    for (const KeyCase& c : keys) {
        // Clears the scancode left by the cases above, so the key has to be recognised by its
        // keycode alone.
        k.key.keysym.scancode = SDL_SCANCODE_UNKNOWN;
        k.key.keysym.sym = c.sym;
        k.key.keysym.mod = c.mod;
        ASSERT_TRUE(source.translate(k, out));
        EXPECT_EQ(out.key, c.key);
        EXPECT_EQ(out.alt, c.alt);
    }
}

// A real (dummy-driver) window: its close request goes through SDL's queue into the frame.
class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this hint when its event system starts, so it has to be set before the init
        // call.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("test", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        h_.app().set_event_source(std::make_unique<SdlEventSource>());
        // Creating a window can queue events of its own. Pumping first collects them and flushing
        // then drops them, so a test's frame sees the events the test pushed.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Undoes the setup in reverse: the source goes while SDL is still running, and the window
    // before the video subsystem. The null check covers a setup that stopped before the window was
    // made.
    void TearDown() override {
        h_.app().set_event_source(nullptr);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    void push_close() {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(window_);
        SDL_PushEvent(&e);
        SDL_Event q{};
        q.type = SDL_QUIT;  // as SDL follows a last window's close
        SDL_PushEvent(&q);
    }
    TestHarness h_;
    SDL_Window* window_ = nullptr;
};

TEST_F(SdlWindowTest, ACloseRequestQuitsTheApp) {
    push_close();
    // frame() returns false once the App is quitting, which is what ends a main loop.
    EXPECT_FALSE(h_.app().frame());
    EXPECT_TRUE(h_.app().is_quitting());
}

TEST_F(SdlWindowTest, WithTheSwitchOffACloseIsReportedOnceAndTheAppRunsOn) {
    int reported = 0;
    h_.app().close_requested.connect_unowned([&] { ++reported; });
    h_.app().set_quit_on_close_request(false);
    push_close();
    EXPECT_TRUE(h_.app().frame());
    // push_close queues two events for one user action. The extra frames show that the SDL_QUIT of
    // the pair is not reported later as a second request.
    h_.frames(2);
    EXPECT_EQ(reported, 1);
    EXPECT_FALSE(h_.app().is_quitting());
    // A quit without a window event (a signal to the process) is a request of its own.
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
    h_.frames(1);
    EXPECT_EQ(reported, 2);
}

}  // namespace
}  // namespace duel
