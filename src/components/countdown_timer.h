#pragma once
// `components/countdown_timer`: the turn clock. Setting `seconds` shows it and restarts the
// ticks (one a period of `timer`, a second in the layout); each tick above 0 counts down,
// and reaching 0 reports `finished`. In the last five seconds `bang` shows and bounces.
#include "components/elements.h"
#include "platform/control.h"
#include "platform/signal.h"

namespace duel {

class Label;
class Timer;
class AnimationPlayer;

class CountdownTimer : public Control {
    DUEL_NODE_CLONE(CountdownTimer)
public:
    static constexpr const char* layout = "components/countdown_timer";
    static constexpr int BANG_SECONDS = 5;
    CountdownTimer() : Control("countdown_timer") {}

    int get_seconds() const { return seconds_; }
    void set_seconds(int seconds);
    // The same for a time left that is not whole seconds: it shows the seconds rounded up,
    // and the first tick comes after the part of a second, so 0 comes when the time is up.
    void set_time_left_ms(int64_t ms);

    Signal<> finished;

    Control* bang() const { return el_->bang; }
    Label* label() const { return el_->label; }

protected:
    void ready() override;

private:
    struct Elements {
        bool bound = false;
        Label* label = nullptr;
        Control* bang = nullptr;
        Timer* timer = nullptr;
        AnimationPlayer* animation_player = nullptr;
    };
    void on_timer_timeout();
    void start_ticks();
    void show_value();

    int seconds_ = 60;
    bool started_ = false;    // `seconds` has been set: the ticks run
    double first_tick_ = -1;  // seconds to the first of them; below 0: a whole period
    Unshared<Elements> el_;
};

}  // namespace duel
