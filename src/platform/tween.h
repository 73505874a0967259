#pragma once
// Tween: moves one value (a number, or a pair as a Vec2, or a colour) linearly from one
// end to the other over a duration, from the App's clock; reports `finished` at the end.
// Either it sets a property of a target node, or it hands each value to a function.
// `co_await tween->done()` (or `co_await tween->finished`, the same) always resumes: true
// when the run ends, false when it is stopped, replaced by a new tween_*, or the tween is
// released; at once (with the last run's outcome) when none runs, so a wait begun after the
// end never hangs. Connections to `finished` are called at each end, as with any signal.
#include "platform/node.h"

#include <functional>

namespace duel {

class Tween : public Node {
    DUEL_NODE_CLONE(Tween)
public:
    explicit Tween(std::string name = "Tween");
    // A copy does nothing until it is told what to move.
    Tween(const Tween& other) : Node(other) {}

    // Replaces what the tween did before and starts; the first value is applied at once.
    void tween_property(Node* target, std::string property, Value from, Value to, double seconds);
    void tween_method(std::function<void(const Value&)> apply, Value from, Value to,
                      double seconds);
    void stop();
    bool is_running() const { return running_; }
    double elapsed() const { return double(elapsed_ms_) / 1000.0; }

    // The App's animation step.
    void advance(uint64_t ms);

    // A signal that knows its tween, so that awaiting it is awaiting done().
    struct Finished : Signal<> {
        explicit Finished(Tween* t) : tween(t) {}
        Tween* tween;
    };
    Finished finished{this};

    struct Done {
        Tween* tween;
        std::optional<SignalAwaiter<bool>> waiter;
        bool await_ready() const { return !tween->is_running(); }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            waiter.emplace(tween->run_ended());
            waiter->await_suspend(h);
        }
        bool await_resume() {
            if (!waiter) return tween->last_finished_;
            return waiter->await_resume().value_or(false);
        }
    };
    Done done() { return Done{this, std::nullopt}; }
    friend Done operator co_await(Finished& f) { return f.tween->done(); }

protected:
    void on_tree_enter_internal() override;
    void on_tree_exit_internal() override;
    void animation_step(uint64_t ms) override { advance(ms); }

private:
    void apply_at(double t);
    // The running tween ends (finished or cut short); a new one may start right after.
    void end_run(bool finished);
    void start_run(double seconds);
    bool end_running();  // false when a waiter released the tween
    Signal<bool>& run_ended();

    std::unique_ptr<Signal<bool>> run_ended_;  // the done() waiters of the running tween
    bool last_finished_ = false;

    WeakRef<Node> target_;
    std::string property_;
    std::function<void(const Value&)> method_;
    Value from_, to_;
    uint64_t duration_ms_ = 0, elapsed_ms_ = 0;
    bool running_ = false;
    uint64_t since_ms_ = NO_STAMP;
};

}  // namespace duel
