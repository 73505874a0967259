#include "components/tooltip.h"

#include "components/component_helpers.h"
#include "global/global.h"
#include "global/tree_helpers.h"
#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/rich_text_label.h"
#include "platform/texture_rect.h"

#include <algorithm>
#include <cmath>

namespace duel {

Tooltip::Tooltip(std::string name) : Control(std::move(name)) {}

Tooltip::Tooltip(const Tooltip& other)
    : Control(other), text(other.text), x(other.x), y(other.y), point_down(other.point_down) {}

void Tooltip::ready() {
    background_ = bind<Control>("background");
    frame_ = bind<Control>("background/nine_patch_rect");
    label_ = bind<RichTextLabel>("background/nine_patch_rect/rich_text_label");
    triangle_ = bind<TextureRect>("background/triangle");
    player_ = bind<AnimationPlayer>("animation_player");
    if (background_)
        background_->gui_input.connect(this,
                                       [this](const PointerEvent& e) { on_background_input(e); });
}

void Tooltip::set_target(float target_x, float target_y, bool down) {
    x = target_x;
    y = target_y;
    point_down = down;
}

std::string Tooltip::shown_text() const { return label_ ? label_->get_text() : text; }

void Tooltip::on_background_input(const PointerEvent& event) {
    if (event_is_pressed(event) && has_global()) global().close_tooltip();
}

void Tooltip::set_description(bool on) {
    description_ = on;
    press_watch_.disconnect();
    App* a = app();
    if (!on || !a) return;
    press_watch_ = a->input_hook.connect(this, [this](PointerEvent& e) {
        if (!event_is_pressed(e) || closing_ || !background_) return;
        if (background_->global_rect().contains(e.position)) return;  // its own press closes it
        if (has_global() && global().tooltip.get() == this) global().close_tooltip();
    });
}

Task<> Tooltip::redraw() {
    if (!background_ || !frame_ || !label_ || !triangle_) co_return;
    WeakRef<Tooltip> self(this);
    label_->set_text(text);
    const float margin = label_->get_position().y + frame_->get_position().y + 2;

    // The triangle keeps side_gap away from both sides of the visible area; screen x and
    // panel x agree, since the panel spans the view's width.
    const float visible_width = app() ? app()->root().get_size().x : VIEW_WIDTH;
    const Vec2 tri = triangle_->get_size();
    const float wanted = x - std::floor(tri.x / 2);
    const float left = std::min(visible_width - tri.x - side_gap, std::max(side_gap, wanted));
    triangle_->set_anchor(SIDE_LEFT, 0);
    triangle_->set_anchor(SIDE_RIGHT, 0);
    triangle_->Control::set_offset(SIDE_LEFT, left);
    triangle_->Control::set_offset(SIDE_RIGHT, left + tri.x);
    if (point_down) {
        // Hangs from the panel's bottom edge, the right way up.
        triangle_->set_anchor(SIDE_TOP, 1);
        triangle_->set_anchor(SIDE_BOTTOM, 1);
        triangle_->Control::set_offset(SIDE_TOP, -triangle_shift);
        triangle_->Control::set_offset(SIDE_BOTTOM, -triangle_shift + tri.y);
        triangle_->set_flip_v(false);
    } else {
        // Mirrored about the line triangle_shift below the top edge: it reaches above.
        triangle_->set_anchor(SIDE_TOP, 0);
        triangle_->set_anchor(SIDE_BOTTOM, 0);
        triangle_->Control::set_offset(SIDE_TOP, triangle_shift - tri.y);
        triangle_->Control::set_offset(SIDE_BOTTOM, triangle_shift);
        triangle_->set_flip_v(true);
    }

    // The panel keeps the triangle's reach away from the point, so the tip touches the
    // target's edge and the panel covers nothing of what it points at.
    const float reach = std::max(0.0f, tri.y - triangle_shift);
    passes_ = 0;
    int previous = -1;
    for (int pass = 0; pass < max_passes; ++pass) {
        const int lines = measured_lines(*label_);
        if (lines == previous) break;
        previous = lines;
        ++passes_;
        const float height = float(lines) * line_height + 2 * margin;
        background_->set_anchor(SIDE_TOP, 0);
        background_->set_anchor(SIDE_BOTTOM, 0);
        background_->set_offset(SIDE_TOP, point_down ? y - reach - height : y + reach);
        background_->set_offset(SIDE_BOTTOM, point_down ? y - reach : y + reach + height);
        if (is_inside_tree()) {
            co_await next_frame();
            if (!self) co_return;
        }
    }
    redrawn.emit();
}

void Tooltip::play_move(const char* name, Vec2 from, Vec2 to) {
    if (!player_) return;
    Animation* animation = player_->animation(name);
    if (!animation || animation->track_count() < 2) {
        log_line(std::string("Layout ") + layout_path + ": animation \"" + name +
                 "\" needs its position track second");
        return;
    }
    animation->set_key_value(1, 0, from);
    animation->set_key_value(1, animation->key_count(1) - 1, to);
    player_->play(name);
}

Task<> Tooltip::summon_sequence() {
    co_await redraw();
    // No longer the open one and not closing (its slot was taken without a close): it goes,
    // rather than stay in the tree unseen and taking presses.
    const bool open = has_global() && global().tooltip.get() == this;
    if (!open && !closing_) {
        log_line("A tooltip lost its slot without being closed; it is removed");
        summon_finished = true;
        summoned.emit();
        start(close_sequence());
        co_return;
    }
    if (open && background_ && player_) {
        const Vec2 at = background_->get_position();
        play_move("appear", at + Vec2{0, 20}, at);
        // A close meanwhile replaces appear with disappear: the summon completes when an
        // animation really ends.
        WeakRef<Tooltip> self(this);
        while (!(co_await player_->finished()) && self && player_->is_playing()) {
        }
    }
    summon_finished = true;
    summoned.emit();
}

Task<> Tooltip::close_sequence() {
    closing_ = true;
    // A closing tooltip is no longer the open one: presses go through it.
    if (background_) background_->set_mouse_filter(MouseFilter::IGNORE);
    if (background_ && player_) {
        const Vec2 at = background_->get_position();
        play_move("disappear", at, at - Vec2{0, 20});
        co_await player_->finished();
    }
    detach_and_release(this);
}

}  // namespace duel
