#include "global/scene_loader.h"

#include "components/notification.h"
#include "components/transition_bg.h"
#include "global/backend.h"
#include "global/global.h"
#include "global/sound.h"
#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace duel {

namespace {
constexpr const char* transition_layout = "components/transition_bg";
}  // namespace

SceneLoader::SceneLoader() : Node("scene_loader") {
    // 1. The image and the banner are made once, outside the tree; every change reuses them.
    transition_keep_ = Layouts::instantiate(transition_layout);
    transition = dynamic_cast<TransitionBg*>(transition_keep_.get());
    if (!transition) {
        log_line("scene_loader: " + std::string(transition_layout) +
                 " is not a transition_bg; "
                 "screens change without the sliding image");
        transition_keep_.reset();
    }
    std::unique_ptr<Notification> banner = Notification::create();
    notification = banner.get();
    notification_keep_ = std::move(banner);
    // 3. The holder of the current screen: the service's first and only child.
    auto holder = std::make_unique<Control>("scene_holder");
    holder->set_full_rect();
    holder->set_mouse_filter(MouseFilter::IGNORE);
    scene_holder = add(std::move(holder));
}

SceneLoader::~SceneLoader() = default;

bool SceneLoader::is_valid_scene_name(std::string_view scene_name) {
    if (scene_name.empty()) return false;
    for (char c : scene_name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

void SceneLoader::ready() {
    scene_holder->set_full_rect();  // now that there is a view above it
    // F11 and Alt+Enter switch fullscreen whatever the screen.
    app()->key_pressed.connect(this, [this](const AppEvent& e) {
        if (e.key == Key::F11 || (e.key == Key::ENTER && e.alt)) app()->toggle_fullscreen();
    });
    // 2 and 4. The main screen is added after the services; it is taken at the end of the
    // start-up frame, once it has started.
    app()->call_deferred(this, [this] { possess_initial_scene(); });
}

void SceneLoader::possess_initial_scene() {
    if (current_scene) return;
    Control& root = app()->root();
    Node* main_screen = nullptr;
    for (size_t i = root.child_count(); i-- > 0 && !main_screen;) {
        Node* n = root.get_child(i);
        if (n != this && n != transition && n->as_control()) main_screen = n;
    }
    if (!main_screen) {
        log_line("scene_loader: no main screen to take");
        return;
    }
    // Moving it keeps it started: ready runs only on the first entry.
    scene_holder->add_child(root.remove_child(main_screen));
    current_scene = main_screen;
    if (notification_keep_) main_screen->add_child(std::move(notification_keep_));
}

void SceneLoader::goto_scene(const std::string& scene_name, bool backwards) {
    if (!is_valid_scene_name(scene_name)) {
        log_line("goto_scene: refused the screen name \"" + scene_name +
                 "\" (only ASCII letters, digits and _)");
        return;
    }
    if (!is_inside_tree()) {
        log_line("goto_scene: the scene loader is not running");
        return;
    }
    switch (phase_) {
        case Phase::IDLE:
            requested_ = Request{scene_name, backwards};
            start(run_changes());
            return;
        case Phase::OPENING:
            // The image is coming or covers the view: the newer request takes the place of
            // the pending one at once.
            playing_backwards = backwards;
            start_load(scene_name);
            return;
        case Phase::CLOSING:
            // The new screen runs already; this change begins once the image has gone.
            requested_ = Request{scene_name, backwards};
            return;
    }
}

Task<> SceneLoader::run_changes() {
    while (requested_) {
        const Request req = *requested_;
        requested_.reset();
        phase_ = Phase::OPENING;
        // A young tooltip stays: the close is not forced.
        if (has_global()) global().close_tooltip();
        start_load(req.name);
        show_transition();
        playing_backwards = req.backwards;
        play_half(true);
        if (has_global() && global().sound) global().sound->play_sound("screen_transition");

        if (AnimationPlayer* p = player()) co_await p->finished();
        // A newer request may replace the load while this waits: the last one counts.
        while (loader) co_await load_ended;

        // From here on a request waits for the image to leave (also one the new screen
        // makes as it starts).
        phase_ = Phase::CLOSING;
        if (loaded_) {
            const std::shared_ptr<Layout> next = std::move(loaded_);
            loaded_.reset();
            set_new_scene(*next);
        } else {
            notify_failure();
        }
        play_half(false);
        if (AnimationPlayer* p = player()) co_await p->finished();
        hide_transition();
    }
    phase_ = Phase::IDLE;
}

void SceneLoader::start_load(const std::string& scene_name) {
    loaded_.reset();
    const std::string path = "scenes/" + scene_name;
    if (!Resources::exists(Layouts::file_of(path))) {
        // No screen of that name: nothing to load; the change ends as a failed one.
        log_line("goto_scene: no screen \"" + scene_name + "\"");
        loader.reset();
        app()->call_deferred(this, [this] { load_ended.emit(); });
        return;
    }
    loader = std::make_unique<LayoutLoader>(path);
    set_process(true);
}

void SceneLoader::process(double) {
    if (!loader) {
        set_process(false);
        return;
    }
    const Clock& clock = load_clock_ ? *load_clock_ : app()->clock();
    const uint64_t t = clock.now_ms();
    // At least one step a frame, even when one step alone takes longer than the budget.
    do {
        const LoadStep step = loader->poll();
        if (step == LoadStep::MORE) continue;
        if (step == LoadStep::DONE) {
            loaded_ = loader->layout();
        } else {
            log_line("FAILURE: Could not load new scene");
        }
        loader.reset();
        set_process(false);
        load_ended.emit();
        return;
    } while (clock.now_ms() < t + load_budget_ms);
}

void SceneLoader::set_new_scene(const Layout& scene_template) {
    Node* old = current_scene.get();
    if (old) old->queue_free();
    std::unique_ptr<Node> made = scene_template.instantiate();
    if (auto* duel = dynamic_cast<BackendScreen*>(made.get()); duel && has_global())
        duel->set_backend(WeakRef<Backend>(global().backend.get()));
    // The new screen starts here, as it joins the holder.
    Node* scene = scene_holder->add_child(std::move(made));
    current_scene = scene;
    // The banner moves before the old screen goes, so it is never released with it.
    if (Control* n = notification; n && scene) {
        std::unique_ptr<Node> banner;
        if (Node* p = n->parent())
            banner = p->remove_child(n);
        else
            banner = std::move(notification_keep_);
        if (banner) scene->add_child(std::move(banner));
    }
    scene_changed.emit(scene);
}

void SceneLoader::show_transition() {
    if (!transition) return;
    transition->show();
    if (transition_keep_) app()->root().add_child(std::move(transition_keep_));
    transition->on_resize();
}

void SceneLoader::hide_transition() {
    if (!transition || transition_keep_) return;
    if (Node* p = transition->parent()) transition_keep_ = p->remove_child(transition);
}

AnimationPlayer* SceneLoader::player() const {
    return transition ? transition->animation_player() : nullptr;
}

void SceneLoader::play_half(bool opening) {
    AnimationPlayer* p = player();
    if (!p) return;
    // Forward: slide_in, then slide_out. Backwards: slide_out, then slide_in, both reversed.
    const char* name = opening != playing_backwards ? "slide_in" : "slide_out";
    if (playing_backwards)
        p->play_backwards(name);
    else
        p->play(name);
}

void SceneLoader::notify_failure() {
    // The old screen stays; the image slides away again so that it can be used.
    if (has_global()) global().summon_notification(failure_notification);
}

}  // namespace duel
