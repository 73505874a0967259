#pragma once
// Timer: a node that emits `timeout` after wait_time seconds, once or repeatedly. It counts
// the App's clock only while inside the tree. SceneTimer: the App's one-shot timer that
// belongs to no screen (App::create_timer, delay()).
#include "platform/node.h"

#include <cstdint>

namespace duel {

class Timer : public Node {
    DUEL_NODE_CLONE(Timer)
public:
    explicit Timer(std::string name = "Timer", double wait_time = 1.0, bool one_shot = false);
    // A copy keeps the settings, not the count: it waits for start() or autostart.
    Timer(const Timer& other);

    double get_wait_time() const { return wait_time_; }
    void set_wait_time(double seconds);
    bool is_one_shot() const { return one_shot_; }
    void set_one_shot(bool on) { one_shot_ = on; }
    bool has_autostart() const { return autostart_; }
    void set_autostart(bool on) { autostart_ = on; }

    // Starts (or restarts) with the given time, or wait_time when negative.
    void start(double seconds = -1);
    // Starts (or restarts) with the first timeout after `first_seconds` (0: at the next step),
    // then every wait_time.
    void start_first_after(double first_seconds);
    void stop() { running_ = false; }
    bool is_stopped() const { return !running_; }
    double time_left() const { return running_ ? double(left_ms_) / 1000.0 : 0.0; }

    // The App's timer step.
    void advance(uint64_t ms);

    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

    Signal<> timeout;

protected:
    void on_tree_enter_internal() override;
    void on_tree_exit_internal() override;

private:
    double wait_time_;
    bool one_shot_;
    bool autostart_ = false;
    bool running_ = false;
    int64_t left_ms_ = 0;
    int64_t period_ms_ = 0;
    uint64_t since_ms_ = NO_STAMP;
};

class SceneTimer : public Object {
public:
    explicit SceneTimer(uint64_t due_ms) : due_ms(due_ms) {}
    Signal<> timeout;
    uint64_t due_ms;
    bool fired = false;
};

}  // namespace duel
