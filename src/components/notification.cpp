/*
 * Shows one text at a time in a sliding banner and queues the rest. A push shows at once only when
 * the banner is ready and idle; otherwise it waits, and the end of each leave takes the next entry
 * from the front. The timer and a press both go through exit_notification, which starts leave.
 * showing_notification stays true until a leave finds the queue empty, so a push during the
 * slide-out cannot overtake those waiting.
 */
#include "components/notification.h"

#include "components/component_helpers.h"
#include "global/tree_helpers.h"
#include "platform/animation_player.h"
#include "platform/font.h"
#include "platform/log.h"
#include "platform/rich_text_label.h"
#include "platform/timer.h"

#include <algorithm>

namespace duel {

Notification::Notification(std::string name) : Control(std::move(name)) {}

// Copies what is shown and what waits, but not the element pointers or the ready and leaving
// flags. Those start from their defaults, and the copy's own ready binds its own elements; copied
// pointers would lead into the other banner.
Notification::Notification(const Notification& other)
    : Control(other),
      showing_notification(other.showing_notification),
      future_notifications(other.future_notifications),
      text(other.text),
      sticky(other.sticky),
      on_click(other.on_click) {}

std::unique_ptr<Notification> Notification::create() {
    return instantiate_component<Notification>(layout_path);
}

void Notification::ready() {
    background_ = bind<Control>("mover/background");
    frame_ = bind<Control>("mover/background/nine_patch_rect");
    label_ = bind<RichTextLabel>("mover/background/nine_patch_rect/rich_text_label");
    player_ = bind<AnimationPlayer>("animation_player");
    timer_ = bind<Timer>("timer");
    if (background_)
        background_->gui_input.connect(this,
                                       [this](const PointerEvent& e) { on_background_input(e); });
    if (timer_) {
        timer_->set_one_shot(true);
        timer_->timeout.connect(this, [this] {
            if (!sticky) exit_notification();
        });
    }
    ready_ = true;
    // What was pushed before the banner was in the tree shows now (a copy shows its text again).
    if (showing_notification && text) {
        // The parameters are built from these members before show_notification writes to the same
        // members, so moving out of them loses nothing.
        show_notification(std::move(*text), sticky, std::move(on_click));
    } else if (!future_notifications.empty()) {
        Entry next = std::move(future_notifications.front());
        future_notifications.pop_front();
        show_notification(std::move(next.text), next.sticky, std::move(next.on_click));
    }
}

bool Notification::is_sliding() const { return player_ && player_->is_playing(); }

bool Notification::holds(const std::string& wanted) const {
    if (text == wanted) return true;
    for (const Entry& e : future_notifications)
        if (e.text == wanted) return true;
    return false;
}

void Notification::push_notification(std::string new_text, bool new_sticky,
                                     std::function<void()> callback, std::string kind) {
    // Cutting comes before the choice between showing and queueing, so the byte limit holds for
    // both.
    Entry entry{cut_text(std::move(new_text), max_text_bytes), new_sticky, std::move(callback),
                std::move(kind)};
    if (!showing_notification && ready_) {
        show_notification(std::move(entry.text), entry.sticky, std::move(entry.on_click));
        return;
    }
    enqueue(std::move(entry));
}

// Plain entries and entries with an action follow separate rules: only plain ones are counted and
// dropped, and only those with an action and a named kind replace each other.
void Notification::enqueue(Entry entry) {
    if (entry.on_click) {
        if (entry.kind.empty()) {
            future_notifications.push_back(std::move(entry));
            return;
        }
        // Only waiting entries are compared, not the one on screen. The newer entry takes the
        // older one's place in the queue instead of going to the back.
        auto same =
            std::find_if(future_notifications.begin(), future_notifications.end(),
                         [&](const Entry& e) { return e.on_click && e.kind == entry.kind; });
        if (same != future_notifications.end()) {
            *same = std::move(entry);
            return;
        }
        future_notifications.push_back(std::move(entry));
        return;
    }
    size_t plain = 0;
    for (const Entry& e : future_notifications)
        if (!e.on_click) ++plain;
    if (plain >= max_waiting_plain) {
        // The count above has just found at least max_waiting_plain plain entries, so the search
        // succeeds and erase gets a valid position. With four waiting, a fifth push removes the
        // first plain one and leaves four; entries with an action keep their order.
        auto oldest = std::find_if(future_notifications.begin(), future_notifications.end(),
                                   [](const Entry& e) { return !e.on_click; });
        future_notifications.erase(oldest);
        if (!drop_logged_)
            log_line("Notification: too many waiting; dropping the oldest plain ones.");
        drop_logged_ = true;
    }
    future_notifications.push_back(std::move(entry));
}

// Replaces whatever is showing without looking at the queue; push_notification is the way in that
// respects it. The text must be stored before redraw starts, because redraw reads it from the
// member.
void Notification::show_notification(std::string new_text, bool new_sticky,
                                     std::function<void()> callback) {
    showing_notification = true;
    leaving_ = false;
    text = std::move(new_text);
    sticky = new_sticky;
    on_click = std::move(callback);
    if (timer_) {
        if (sticky)
            timer_->stop();
        else
            timer_->start();
    }
    start(redraw());
    if (player_) player_->play("slide_in");
}

void Notification::on_background_input(const PointerEvent& event) {
    // Presses during a slide, in or out, are ignored.
    if (!event_is_pressed(event) || is_sliding()) return;
    exit_notification();
}

void Notification::exit_notification() {
    // A second request while leaving (a press during the slide-out, then the timer) would
    // pop the queue twice and lose a notification: only the first counts.
    if (!showing_notification || leaving_) return;
    // Set before the action runs, so an action that itself asks the banner to leave is refused.
    leaving_ = true;
    if (timer_) timer_->stop();
    start(leave());
}

Task<> Notification::leave() {
    if (on_click) {
        // The action is moved out and the member cleared before the call, so it cannot run twice
        // for one notification. Anything it pushes is queued, since the banner still counts as
        // showing, and can be taken up at the end of this same leave.
        std::function<void()> callback = std::move(on_click);
        on_click = nullptr;
        callback();
    }
    if (player_ && player_->has_animation("slide_in")) {
        player_->play_backwards("slide_in");
        co_await player_->finished();
    }
    leaving_ = false;
    if (!future_notifications.empty()) {
        Entry next = std::move(future_notifications.front());
        future_notifications.pop_front();
        show_notification(std::move(next.text), next.sticky, std::move(next.on_click));
    } else {
        showing_notification = false;
        // The queue is empty again, so the next overflow may be logged once more.
        drop_logged_ = false;
    }
}

// Moving the bottom edge can change the measured line count, so the pass measures again after a
// frame and stops once two counts agree or max_passes is reached. Outside the tree it does not
// wait between passes.
Task<> Notification::redraw() {
    if (!text || !background_ || !frame_ || !label_) co_return;
    WeakRef<Notification> self(this);
    label_->set_text(*text);
    // The space above and below the text together, plus 2 (bottom offsets are negative).
    const float margin = (label_->get_offset(SIDE_TOP) - label_->get_offset(SIDE_BOTTOM)) +
                         (frame_->get_offset(SIDE_TOP) - frame_->get_offset(SIDE_BOTTOM)) + 2;
    // No line count equals -1, so the first pass sets the offset.
    int previous = -1;
    for (int pass = 0; pass < max_passes; ++pass) {
        const int lines = measured_lines(*label_);
        if (lines == previous) break;
        previous = lines;
        background_->set_offset(SIDE_BOTTOM, float(lines) * line_height + margin);
        if (is_inside_tree()) {
            co_await next_frame();
            // The banner may have been freed during the wait, so no member may be touched before
            // this check.
            if (!self) co_return;
        }
    }
}

}  // namespace duel
