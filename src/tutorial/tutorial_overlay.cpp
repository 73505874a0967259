// The tutorial overlay's mechanics: popups, presses in both modes, finding elements and the
// spotlight. The lessons and the two button checks are in tutorial_lessons.cpp.
#include "tutorial/tutorial_overlay.h"

#include "components/component_helpers.h"
#include "components/tooltip.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/tree_helpers.h"
#include "platform/app.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/material.h"
#include "platform/rich_text_label.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>

namespace duel {

DUEL_REGISTER_CONTROLLER(TutorialOverlay, "TutorialOverlay");

namespace {

uint64_t now_ms() {
    App* app = App::current();
    return app ? app->now_ms() : 0;
}

// Nothing of the element or below it takes the pointer any more.
void let_pointer_through(Node* node) {
    if (Control* c = node->as_control()) c->set_mouse_filter(MouseFilter::IGNORE);
    for (const auto& child : node->children()) let_pointer_through(child.get());
}

}  // namespace

std::unique_ptr<TutorialOverlay> TutorialOverlay::create() {
    return instantiate_component<TutorialOverlay>(layout_path);
}

void TutorialOverlay::ready() {
    blocker_ = bind<Control>("mouse_blocker");
    big_window_ = bind<Control>("nine_patch_rect");
    big_label_ = bind<RichTextLabel>("nine_patch_rect/margin_container/rich_text_label");
    poll_timer_ = bind<Timer>("tree_poll_timer");
    if (blocker_) {
        blocker_->hide();
        blocker_->gui_input.connect(this, &TutorialOverlay::on_blocker_input);
        if (!blocker_->get_material())
            log_line("The tutorial's mouse_blocker has no spotlight material");
    }
    if (big_window_) big_window_->hide();
    if (poll_timer_) {
        poll_timer_->timeout.connect(this, &TutorialOverlay::on_tree_poll_timer_timeout);
        if (poll_timer_->is_stopped()) poll_timer_->start();
    }
    if (App* a = app())
        connections_ += a->input_hook.connect(this, &TutorialOverlay::on_input_hook);
    set_pass_through(pass_through_);
}

const std::shared_ptr<Material>& TutorialOverlay::spotlight() const {
    static const std::shared_ptr<Material> none;
    return blocker_ ? blocker_->get_material() : none;
}

// --- Popups ---------------------------------------------------------------------------------

void TutorialOverlay::close_blocker() {
    if (now_ms() - open_time < min_open_ms) return;
    if (force_click_rect && !force_click_rect->contains(pointer_)) return;
    force_click_rect.reset();
    if (big_window_) big_window_->hide();
    if (blocker_) blocker_->hide();
    if (has_global()) global().close_tooltip(false);  // the tooltip's own minimum still holds
    popup_closed.emit();
}

Task<> TutorialOverlay::show_big_window(std::string text) {
    open_time = now_ms();
    if (big_label_) big_label_->set_text(std::move(text));
    if (blocker_) blocker_->show();
    if (const auto& m = spotlight()) m->set_shader_param("radius", 0.0f);  // no hole
    if (big_window_) big_window_->show();
    co_await popup_closed;
}

Task<> TutorialOverlay::show_tooltip(Control* target, std::string text, bool force) {
    open_time = now_ms();
    if (!target) {
        log_line("Tutorial: a tooltip without a target");
        co_return;
    }
    WeakRef<Control> aim(target);
    if (blocker_) blocker_->show();
    // A target still growing or moving (a sticky that has just appeared) is aimed at once it
    // has rested for a few frames, so the spotlight and the forced rectangle are the ones the
    // player sees; the popup counts as open from then.
    Rect r = target->global_rect();
    for (int i = 0, still = 0; i < max_settle_frames && still < settle_still_frames; ++i) {
        co_await next_frame();
        if (!aim) break;
        const Rect now = aim->global_rect();
        still = now == r ? still + 1 : 0;
        r = now;
    }
    if (!aim) {
        dismiss_popup();
        co_return;
    }
    open_time = now_ms();
    if (force) force_click_rect = r;
    tween_spotlight_to({r.x + r.w / 2, r.y + r.h / 2}, {r.w / 2, r.h / 2});
    // A close that comes while the tip is still appearing counts: it is not waited for again.
    bool closed = false;
    ScopedConnection watch = popup_closed.connect(this, [&closed] { closed = true; });
    co_await global().summon_tooltip(aim.get(), std::move(text));
    if (closed) co_return;
    // Presses go to the blocker (or, passing through, to the elements), not to the tooltip.
    if (Tooltip* t = global().tooltip.get()) let_pointer_through(t);
    if (!aim) {
        dismiss_popup();
        co_return;
    }
    // Its element leaving (the screen was left) ends the popup too: nothing waits on a ghost.
    const std::optional<size_t> which = co_await first_of(popup_closed, aim->tree_exiting);
    if (which != size_t(0)) dismiss_popup();
}

void TutorialOverlay::dismiss_popup() {
    force_click_rect.reset();
    if (big_window_) big_window_->hide();
    if (blocker_) blocker_->hide();
    if (has_global()) global().close_tooltip(true);
    popup_closed.emit();
}

// --- Presses and modes ----------------------------------------------------------------------

void TutorialOverlay::set_pass_through(bool on) {
    pass_through_ = on;
    if (blocker_) blocker_->set_mouse_filter(on ? MouseFilter::IGNORE : MouseFilter::STOP);
}

void TutorialOverlay::on_blocker_input(const PointerEvent& event) {
    pointer_ = event.position;
    if (!pass_through_ && event_is_pressed(event)) close_blocker();
}

void TutorialOverlay::on_input_hook(PointerEvent& event) {
    pointer_ = event.position;
    if (!pass_through_ || !event_is_pressed(event)) return;
    if (force_click_rect && !force_click_rect->contains(event.position)) {
        event.accept();  // outside the forced rectangle: nothing receives it
        return;
    }
    close_blocker();  // and the press goes on to the element below
}

// --- Finding elements -----------------------------------------------------------------------

Node* TutorialOverlay::try_get_node(std::string_view path) const {
    if (!has_global()) return nullptr;
    SceneLoader* loader = global().scene_loader;
    if (!loader || !loader->scene_holder || loader->scene_holder->child_count() == 0)
        return nullptr;
    Node* screen = loader->scene_holder->get_child(0);
    if (!screen) return nullptr;
    return path.empty() ? screen : screen->get_node(path);
}

Task<Node*> TutorialOverlay::acquire_node(std::string path) {
    co_await next_frame();
    if (Node* n = try_get_node(path)) co_return n;
    desire_path = path;
    std::optional<Node*> found = co_await node_found;
    co_return found ? *found : nullptr;
}

void TutorialOverlay::on_tree_poll_timer_timeout() {
    if (!desire_path) return;
    Node* n = try_get_node(*desire_path);
    if (!n) return;
    desire_path.reset();  // one path at a time: cleared before the waiter resumes
    node_found.emit(n);
}

// --- The spotlight --------------------------------------------------------------------------

void TutorialOverlay::tween_spotlight_to(Vec2 position, Vec2 size) {
    const uint64_t now = now_ms();
    tween_start_time = now;
    tween_end_time = now + spotlight_move_ms;
    // The first move closes in from the whole view, undimmed.
    const Vec2 half{VIEW_WIDTH / 2, VIEW_HEIGHT / 2};
    old_spotlight_pos = new_spotlight_pos.value_or(half);
    old_spotlight_size = new_spotlight_size.value_or(half);
    new_spotlight_pos = position;
    new_spotlight_size = size;
    set_spotlight(*old_spotlight_pos, *old_spotlight_size);
    set_process(true);
}

void TutorialOverlay::process(double) {
    if (!tween_start_time || !tween_end_time) {
        set_process(false);
        return;
    }
    const double span = double(*tween_end_time - *tween_start_time);
    const double t = span > 0 ? double(now_ms() - *tween_start_time) / span : 1.0;
    const double linear = std::clamp(t, 0.0, 1.0);
    const float c = float(std::pow(linear, spotlight_ease));
    const Vec2 pos = *new_spotlight_pos * c + *old_spotlight_pos * (1 - c);
    const Vec2 size = *new_spotlight_size * c + *old_spotlight_size * (1 - c);
    set_spotlight(pos, size);
    if (linear >= 1.0) {
        tween_start_time.reset();
        tween_end_time.reset();
        set_process(false);
    }
}

void TutorialOverlay::set_spotlight(Vec2 position, Vec2 size) {
    const auto& m = spotlight();
    if (!m) return;
    m->set_shader_param("radius", spotlight_radius);
    m->set_shader_param("position", position);
    m->set_shader_param("size", size);
}

}  // namespace duel
