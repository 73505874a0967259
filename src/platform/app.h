#pragma once
// App: the root view, the clock and the frame loop. frame() runs one frame in a fixed order
// (see App::frame in app.cpp). The root is the view, 1280x720 logical pixels; an element
// added to the root later is drawn and hit above those before it.
#include "platform/clock.h"
#include "platform/control.h"
#include "platform/input.h"
#include "platform/pointer_router.h"
#include "platform/signal.h"
#include "platform/timer.h"

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace duel {

class NextFrame;

inline constexpr float VIEW_WIDTH = 1280.f;
inline constexpr float VIEW_HEIGHT = 720.f;

// What draws a frame: the renderers implement it. With none, nothing is drawn.
class FrameDrawer {
public:
    virtual ~FrameDrawer() = default;
    virtual void draw_frame(Control& root) = 0;
};

class App : public Object {
public:
    // Without a clock the App keeps its own real clock.
    explicit App(Clock* clock = nullptr);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The most recently made App that still exists, or the one made current since.
    static App* current();
    // Makes this App the current one (a test running two clients in one process).
    void make_current();

    Control& root() { return *root_; }
    Clock& clock() { return *clock_; }
    uint64_t now_ms() const { return clock_->now_ms(); }
    uint64_t frame_count() const { return frames_; }
    double last_delta() const { return delta_s_; }

    // One frame. False once the App quits.
    bool frame();
    // Frames until quit (or max_frames); paces a real clock at about 60 frames a second.
    void run(int64_t max_frames = -1);
    void quit() { quitting_ = true; }
    bool is_quitting() const { return quitting_; }

    void set_quit_on_close_request(bool on) { quit_on_close_ = on; }
    bool quit_on_close_request() const { return quit_on_close_; }
    void set_quit_on_back_button(bool on) { quit_on_back_ = on; }
    bool quit_on_back_button() const { return quit_on_back_; }

    // Events: from the source (SDL) and pushed ones (tests), handled in the next frame.
    void set_event_source(std::unique_ptr<EventSource> source) { source_ = std::move(source); }
    EventSource* event_source() const { return source_.get(); }
    void push_event(const AppEvent& event) { pushed_.push_back(event); }

    void set_drawer(FrameDrawer* drawer) { drawer_ = drawer; }
    FrameDrawer* drawer() const { return drawer_; }

    // Runs at the end of this frame, in request order; requests made then run too.
    void call_deferred(std::function<void()> fn);
    void call_deferred(const Object* owner, std::function<void()> fn);  // skipped if released

    // A one-shot timer that belongs to no screen; released after it fires.
    SceneTimer* create_timer(double seconds);

    PointerRouter& pointer() { return router_; }
    Control* hit_test(Vec2 view_point) { return router_.hit_test(*root_, view_point); }
    Vec2 window_size() const { return window_size_; }
    // The control that receives keyboard and text input (null: none).
    void set_focus(Control* c) { focus_ = WeakRef<Control>(c); }
    Control* focus() const { return focus_.get(); }

    // A modal control (a popup) takes the keys while it is in the tree: the last one that
    // asked and is still there gets every key in its key_input, except the window keys (F11,
    // Alt+Enter), which still reach key_pressed. Editing keys, Enter and text go to the focus
    // control instead when it is inside the modal one; Escape always goes to the modal one.
    void take_keys(Control* modal);
    Control* key_owner() const;

    // Every pointer event passes the hooks first, in connection order; a hook that calls
    // event.accept() consumes it.
    Signal<PointerEvent&> input_hook;
    Signal<const PointerEvent&> unhandled_press;  // a press no hook or control took
    Signal<> close_requested;                     // when quit_on_close_request is off
    Signal<> back_requested;                      // when quit_on_back_button is off
    Signal<int, int> window_resized;              // window pixels
    // Window keys (Escape, F11, Alt+Enter), whichever control has the focus.
    Signal<const AppEvent&> key_pressed;

    // Switches the window between fullscreen and windowed; the window's owner sets how.
    // False when nothing is set (headless runs, tests).
    void set_fullscreen_toggle(std::function<void()> fn) { fullscreen_toggle_ = std::move(fn); }
    bool toggle_fullscreen() {
        if (!fullscreen_toggle_) return false;
        fullscreen_toggle_();
        return true;
    }

private:
    friend class Node;
    friend class NextFrame;

    void handle_event(AppEvent& event);
    void step_timers(uint64_t ms);
    void step_process(double delta);
    void step_animations(uint64_t ms);
    void run_deferred();
    void run_releases();
    void compact_list(int list);

    void queue_release(Node* node);
    void note_task_owner(Node* node) { task_owners_.emplace_back(node); }
    void destroy_task_later(std::coroutine_handle<> frame) { doomed_tasks_.push_back(frame); }
    void destroy_doomed_tasks();
    void add_frame_waiter(NextFrame* w) { frame_waiters_.push_back(w); }
    void remove_frame_waiter(NextFrame* w);

    std::unique_ptr<Clock> own_clock_;
    Clock* clock_;
    std::unique_ptr<Control> root_;
    PointerRouter router_;
    WeakRef<Control> focus_;
    std::vector<WeakRef<Control>> key_owners_;  // in the order they asked
    std::unique_ptr<EventSource> source_;
    std::vector<AppEvent> pushed_, events_;
    FrameDrawer* drawer_ = nullptr;

    std::vector<Node*> lists_[3];
    size_t list_holes_[3] = {0, 0, 0};
    std::vector<NextFrame*> frame_waiters_, resuming_;
    struct Deferred {
        std::shared_ptr<ObjectLife> owner;
        std::function<void()> fn;
    };
    std::deque<Deferred> deferred_;
    std::vector<WeakRef<Node>> releases_;
    std::vector<WeakRef<Node>> task_owners_;
    std::vector<std::coroutine_handle<>> doomed_tasks_;
    std::vector<std::unique_ptr<SceneTimer>> scene_timers_;
    std::function<void()> fullscreen_toggle_;

    uint64_t frames_ = 0;
    uint64_t last_ms_ = 0;
    double delta_s_ = 0;
    bool quitting_ = false;
    bool quit_on_close_ = true;
    bool quit_on_back_ = true;
    Vec2 window_size_{VIEW_WIDTH, VIEW_HEIGHT};
};

}  // namespace duel
