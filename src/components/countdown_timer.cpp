/*
 * Counts whole seconds down on a repeating timer and shows the value. Both setters store the
 * seconds and the delay of the first tick, then start the timer if the elements are bound;
 * otherwise ready() starts it because started_ is set. Each timeout lowers the value and shows it.
 */
#include "components/countdown_timer.h"

#include "platform/animation_player.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/timer.h"

#include <algorithm>

namespace duel {

DUEL_REGISTER_CONTROLLER(CountdownTimer, "countdown_timer");

void CountdownTimer::ready() {
    Elements& e = *el_;
    e.label = bind<Label>("label");
    e.bang = bind<Control>("bang");
    e.timer = bind<Timer>("timer");
    e.animation_player = bind<AnimationPlayer>("animation_player");
    e.bound = e.label && e.bang && e.timer && e.animation_player;
    if (!e.bound) return;
    e.timer->set_one_shot(false);  // it keeps ticking through the whole duel
    e.timer->timeout.connect(this, &CountdownTimer::on_timer_timeout);
    // Seconds set before the elements existed: shown now, and the ticks start now.
    show_value();
    if (started_) start_ticks();
}

void CountdownTimer::set_seconds(int seconds) {
    seconds_ = seconds;
    // Drops a fractional first tick left by an earlier set_time_left_ms().
    first_tick_ = -1;
    started_ = true;
    show_value();
    if (el_->bound) start_ticks();
}

void CountdownTimer::set_time_left_ms(int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    seconds_ = int((ms + 999) / 1000);
    // For 3400 ms the display shows 4 and the first tick comes after (3400 - 3000) / 1000 = 0.4 s;
    // for 3000 ms it shows 3 and the tick comes after 1 s.
    first_tick_ = seconds_ > 0 ? double(ms - int64_t(seconds_ - 1) * 1000) / 1000.0 : -1;
    started_ = true;
    show_value();
    if (el_->bound) start_ticks();
}

void CountdownTimer::start_ticks() {
    if (first_tick_ >= 0)
        el_->timer->start_first_after(first_tick_);
    else
        el_->timer->start();
}

void CountdownTimer::on_timer_timeout() {
    // The timer goes on repeating at 0; this return keeps the value from going negative and
    // finished from being emitted again.
    if (seconds_ <= 0) return;
    --seconds_;
    show_value();
    if (seconds_ == 0) finished.emit();
}

void CountdownTimer::show_value() {
    Elements& e = *el_;
    if (!e.bound) return;
    e.label->set_text(std::to_string(seconds_));
    if (seconds_ <= BANG_SECONDS) {
        e.bang->show();
        // Ticks inside the last seconds must not restart a bounce that is still playing.
        if (!e.animation_player->is_playing()) e.animation_player->play("bounce_bang");
    } else {
        e.bang->hide();
        e.animation_player->stop();
    }
}

}  // namespace duel
