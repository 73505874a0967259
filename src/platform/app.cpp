#include "platform/app.h"

#include "platform/log.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace duel {

namespace {
// Live Apps, oldest first: current() is the last; any of them may go first.
std::vector<App*> g_apps;
constexpr size_t MAX_DEFERRED_PER_FRAME = 100000;  // a call that keeps re-deferring itself
}  // namespace

App::App(Clock* clock) : clock_(clock) {
    if (!clock_) {
        own_clock_ = std::make_unique<RealClock>();
        clock_ = own_clock_.get();
    }
    last_ms_ = clock_->now_ms();
    root_ = std::make_unique<Control>("root");
    root_->set_size({VIEW_WIDTH, VIEW_HEIGHT});
    root_->set_mouse_filter(MouseFilter::IGNORE);
    g_apps.push_back(this);
    root_->propagate_enter(this);
    root_->propagate_ready();
}

App::~App() {
    // The tree goes first, while the lists it leaves still exist.
    root_->propagate_exit();
    root_->release_subtree();
    root_.reset();
    scene_timers_.clear();
    destroy_doomed_tasks();
    for (NextFrame* w : frame_waiters_) w->app_ = nullptr;
    for (NextFrame* w : resuming_)
        if (w) w->app_ = nullptr;
    std::erase(g_apps, this);
}

App* App::current() { return g_apps.empty() ? nullptr : g_apps.back(); }

void App::make_current() {
    std::erase(g_apps, this);
    g_apps.push_back(this);
}

// One frame, in this order:
//   1. platform events (window, close, back) and pointer events; each pointer event passes
//      the input hooks, then the controls (topmost first, by mouse filter), then a press
//      nobody took is reported
//   2. timers (Timer nodes, then the App's one-shot timers)
//   3. per-frame updates: process(delta) of every node that asked, then next_frame() waits
//   4. animations and tweens
//   5. deferred calls, in request order
//   6. releases (queue_free), last: whatever ran before may still expect the nodes there
//   7. drawing, when a drawer is set
bool App::frame() {
    const uint64_t now = clock_->now_ms();
    const uint64_t ms = now >= last_ms_ ? now - last_ms_ : 0;
    last_ms_ = now;
    delta_s_ = double(ms) / 1000.0;
    ++frames_;

    events_.clear();
    if (source_) source_->poll(events_);
    events_.insert(events_.end(), pushed_.begin(), pushed_.end());
    pushed_.clear();
    for (auto& e : events_) handle_event(e);

    step_timers(ms);
    step_process(delta_s_);
    step_animations(ms);
    run_deferred();
    run_releases();

    if (drawer_) drawer_->draw_frame(*root_);
    return !quitting_;
}

void App::run(int64_t max_frames) {
    const bool pace = !clock_->is_virtual();
    for (int64_t n = 0; (max_frames < 0 || n < max_frames) && !quitting_; ++n) {
        const uint64_t start = clock_->now_ms();
        if (!frame()) break;
        if (pace) {
            const uint64_t spent = clock_->now_ms() - start;
            if (spent < 16) SDL_Delay(Uint32(16 - spent));
        }
    }
}

void App::handle_event(AppEvent& event) {
    switch (event.kind) {
        case AppEvent::POINTER: {
            PointerEvent& p = event.pointer;
            input_hook.emit_until([&p] { return p.is_accepted(); }, p);
            if (p.is_accepted()) return;
            const bool taken = router_.dispatch(*root_, p);
            if (!taken && p.is_press()) unhandled_press.emit(p);
            return;
        }
        case AppEvent::WINDOW_RESIZED:
            window_size_ = {float(event.width), float(event.height)};
            window_resized.emit(event.width, event.height);
            return;
        case AppEvent::CLOSE_REQUEST:
            if (quit_on_close_)
                quit();
            else
                close_requested.emit();
            return;
        case AppEvent::BACK_BUTTON:
            if (quit_on_back_)
                quit();
            else
                back_requested.emit();
            return;
        case AppEvent::KEY: {
            const bool window_key = event.key == Key::F11 || (event.key == Key::ENTER && event.alt);
            if (Control* modal = key_owner(); modal && !window_key) {
                Control* f = focus_.get();
                const bool inside =
                    f && f->is_visible_in_tree() && (f == modal || modal->is_ancestor_of(f));
                (inside && event.key != Key::ESCAPE ? f : modal)->key_input(event);
                return;
            }
            if (event.key == Key::ESCAPE || event.key == Key::F11 ||
                (event.key == Key::ENTER && event.alt)) {
                key_pressed.emit(event);
                return;
            }
            Control* f = focus_.get();
            const bool focused = f && f->is_inside_tree() && f->is_visible_in_tree();
            if (focused) {
                f->key_input(event);
            } else if (event.key != Key::SELECT_ALL && event.key != Key::BACKSPACE &&
                       event.key != Key::DELETE && event.key != Key::LEFT &&
                       event.key != Key::RIGHT) {
                key_pressed.emit(event);  // Enter, Space and the list keys
            }
            return;
        }
        case AppEvent::WHEEL: {
            // Not below an open popup: its blocker is under the pointer and scrolls nothing.
            for (Control* c = hit_test(event.pointer.position); c;
                 c = dynamic_cast<Control*>(c->parent()))
                if (c->is_visible_in_tree() && c->wheel_input(event.wheel)) break;
            return;
        }
        case AppEvent::TEXT_INPUT:
            if (Control* f = focus_.get(); f && f->is_inside_tree() && f->is_visible_in_tree()) {
                // Not into a field below an open popup.
                Control* modal = key_owner();
                if (!modal || f == modal || modal->is_ancestor_of(f)) f->key_input(event);
            }
            return;
    }
}

void App::take_keys(Control* modal) {
    std::erase_if(key_owners_, [](const WeakRef<Control>& c) { return !c; });
    key_owners_.emplace_back(modal);
}

Control* App::key_owner() const {
    for (auto it = key_owners_.rbegin(); it != key_owners_.rend(); ++it)
        if (Control* c = it->get(); c && c->is_inside_tree() && !c->is_queued_for_deletion())
            return c;
    return nullptr;
}

void App::step_timers(uint64_t ms) {
    auto& timers = lists_[Node::LIST_TIMERS];
    for (size_t i = 0; i < timers.size(); ++i)
        if (Node* n = timers[i]) static_cast<Timer*>(n)->advance(ms);
    compact_list(Node::LIST_TIMERS);

    const uint64_t now = clock_->now_ms();
    const size_t count = scene_timers_.size();  // timers made while firing wait a frame
    for (size_t i = 0; i < count; ++i) {
        SceneTimer* t = scene_timers_[i].get();
        if (!t->fired && t->due_ms <= now) {
            t->fired = true;
            t->timeout.emit();
        }
    }
}

void App::step_process(double delta) {
    auto& nodes = lists_[Node::LIST_PROCESS];
    const size_t count = nodes.size();  // nodes that start processing now begin next frame
    for (size_t i = 0; i < count; ++i)
        if (Node* n = nodes[i]) n->run_process(delta);
    compact_list(Node::LIST_PROCESS);

    // Waits begun during this step resume in the next frame.
    resuming_.swap(frame_waiters_);
    frame_waiters_.clear();
    for (size_t i = 0; i < resuming_.size(); ++i)
        if (NextFrame* w = resuming_[i]) {
            resuming_[i] = nullptr;
            w->fire();
        }
    resuming_.clear();
}

void App::step_animations(uint64_t ms) {
    auto& nodes = lists_[Node::LIST_ANIMATIONS];
    const size_t count = nodes.size();
    for (size_t i = 0; i < count; ++i) {
        Node* n = nodes[i];
        if (n) n->animation_step(ms);
    }
    compact_list(Node::LIST_ANIMATIONS);
}

void App::call_deferred(std::function<void()> fn) { deferred_.push_back({nullptr, std::move(fn)}); }

void App::call_deferred(const Object* owner, std::function<void()> fn) {
    deferred_.push_back({owner ? owner->life() : nullptr, std::move(fn)});
}

void App::run_deferred() {
    size_t ran = 0;
    while (!deferred_.empty()) {
        if (++ran > MAX_DEFERRED_PER_FRAME) {
            log_line("call_deferred: too many calls in one frame; the rest wait a frame");
            break;
        }
        Deferred d = std::move(deferred_.front());
        deferred_.pop_front();
        if (d.owner && !d.owner->object) continue;
        d.fn();
    }
}

void App::queue_release(Node* node) { releases_.emplace_back(node); }

void App::run_releases() {
    // Releasing may queue more (an exit handler frees another node): run until done.
    while (!releases_.empty()) {
        std::vector<WeakRef<Node>> batch;
        batch.swap(releases_);
        for (auto& ref : batch) {
            Node* n = ref.get();
            if (!n) continue;  // gone with an ancestor
            Node* parent = n->parent();
            if (!parent) {
                if (n == root_.get()) {
                    log_line("queue_free: the root is not released");
                    n->queued_ = false;
                    continue;
                }
                log_line("queue_free: '" + n->name() + "' has no parent and is not released");
                n->queued_ = false;
                continue;
            }
            std::unique_ptr<Node> owned = parent->remove_child(n);
            if (!owned) continue;
            owned->release_subtree();
            owned.reset();
        }
    }
    // Tasks that finished (or were killed) this frame are dropped by their owners.
    std::vector<WeakRef<Node>> owners;
    owners.swap(task_owners_);
    for (auto& ref : owners)
        if (Node* n = ref.get()) n->prune_tasks();
    std::erase_if(scene_timers_, [](const std::unique_ptr<SceneTimer>& t) { return t->fired; });
    destroy_doomed_tasks();
}

void App::destroy_doomed_tasks() {
    // Destroying a frame may release nodes whose own running tasks join the list.
    while (!doomed_tasks_.empty()) {
        std::vector<std::coroutine_handle<>> batch;
        batch.swap(doomed_tasks_);
        for (auto h : batch) h.destroy();
    }
}

SceneTimer* App::create_timer(double seconds) {
    const double ms = std::max(0.0, seconds * 1000.0);
    scene_timers_.push_back(
        std::make_unique<SceneTimer>(clock_->now_ms() + uint64_t(std::llround(ms))));
    return scene_timers_.back().get();
}

void App::remove_frame_waiter(NextFrame* w) {
    auto it = std::find(frame_waiters_.begin(), frame_waiters_.end(), w);
    if (it != frame_waiters_.end()) frame_waiters_.erase(it);
    for (auto& r : resuming_)
        if (r == w) r = nullptr;
}

void App::compact_list(int list) {
    if (!list_holes_[list]) return;
    auto& v = lists_[list];
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        Node* n = v[i];
        if (!n) continue;
        n->list_slot_[list] = int(out);
        v[out++] = n;
    }
    v.resize(out);
    list_holes_[list] = 0;
}

}  // namespace duel
