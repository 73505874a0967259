#pragma once
// `scene_loader`: the only way the current screen is replaced. It owns the current screen
// (inside `scene_holder`, its first and only child), the transition image that slides over
// the view while the next screen loads, and the one notification banner, which it carries
// from each screen into the next.
//
//   goto_scene(name, backwards)  starts a change; returns at once, the change runs on over
//                                later frames. Backwards reverses the image's travel
//   possess_initial_scene        at the end of the start-up frame: the main screen moves
//                                into `scene_holder` and gets the banner
//   set_new_scene(template)      the swap, under cover of the image
//   per-frame polling            loads steps of the next screen for at most 16 ms a frame
//   F11, Alt+Enter               switch fullscreen, on every screen
//
// Overlapping requests: the screen asked for last is the one shown. A request made while
// the image slides in or covers the view replaces the pending load at once (the image stays
// and closes over the last request's screen); a request made while the image slides away
// waits for it to leave, then a new change starts. One sequence drives all changes, so no
// wait outlives the transition it waits for.
//
// A screen that fails to load leaves the old screen: the image slides away again, the log
// has "FAILURE: Could not load new scene" and a notification says so.
//
// Declared here, among the services that every floor reaches; built in
// shell/scene_loader.cpp, with the image and the banner it shows.
#include "platform/clock.h"
#include "platform/layout.h"
#include "platform/node.h"
#include "platform/object.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace duel {

class AnimationPlayer;
class Backend;
class Control;
class TransitionBg;

// A screen that plays one duel (the duel screen). The scene change hands it the backend in
// `global`'s slot as the screen is made, before it starts: a weak reference, since the slot
// keeps owning the backend; empty when the slot is (no backend), null once it is released.
class BackendScreen {
public:
    virtual void set_backend(WeakRef<Backend> backend) = 0;

protected:
    ~BackendScreen() = default;
};

class SceneLoader : public Node {
public:
    static constexpr uint64_t load_budget_ms = 16;  // of loading steps per frame
    static constexpr const char* failure_notification = "Could not open that screen.";

    SceneLoader();
    ~SceneLoader() override;

    // Starts a change to the screen "scenes/<scene_name>". A name with any character but
    // ASCII letters, digits and "_" is refused with a log line.
    void goto_scene(const std::string& scene_name, bool backwards = false);
    static bool is_valid_scene_name(std::string_view scene_name);

    // Moves the main screen (the last top-level control) into `scene_holder` and adds the
    // banner to it. Runs by itself at the end of the frame in which the service starts.
    void possess_initial_scene();
    // Releases the current screen at the end of the frame, starts the template's instance
    // as the current screen (a BackendScreen handed the backend first) and moves the banner
    // into it.
    void set_new_scene(const Layout& scene_template);

    // True from a request until the new screen has been swapped in (or the load failed):
    // the current screen is on its way out and takes no more back requests.
    bool is_leaving_current_scene() const { return phase_ == Phase::OPENING; }
    // True while a change runs (the image is in the tree).
    bool is_changing() const { return phase_ != Phase::IDLE; }
    // The clock the loading budget is measured on (default: the App's).
    void set_load_clock(const Clock* clock) { load_clock_ = clock; }

    Control* scene_holder = nullptr;
    TransitionBg* transition = nullptr;  // in the tree only while a change runs
    // The one banner (components/notification); `global`'s summon_notification pushes onto
    // it. Null when its layout does not build.
    Control* notification = nullptr;
    std::unique_ptr<LayoutLoader> loader;  // the next screen's load while it runs
    WeakRef<Node> current_scene;
    bool playing_backwards = false;

    // After every swap, with the new screen (tests and the tutorial follow changes by it).
    Signal<Node*> scene_changed;

protected:
    void ready() override;
    void process(double delta) override;

private:
    enum class Phase { IDLE, OPENING, CLOSING };
    struct Request {
        std::string name;
        bool backwards = false;
    };

    Task<> run_changes();
    void start_load(const std::string& scene_name);
    void show_transition();
    void hide_transition();
    AnimationPlayer* player() const;
    void play_half(bool opening);
    void notify_failure();

    Phase phase_ = Phase::IDLE;
    std::optional<Request> requested_;       // asked for while the image slides away
    std::shared_ptr<Layout> loaded_;         // the finished load, until the swap (null: failed)
    Signal<> load_ended;                     // the current load is done or failed
    std::unique_ptr<Node> transition_keep_;  // owns the image while it is out of the tree
    std::unique_ptr<Node> notification_keep_;
    const Clock* load_clock_ = nullptr;
};

}  // namespace duel
