/*
 * Runs one interpolation at a time: a tween_* call ends the current run, stores the new ends and
 * starts again, then advance moves it by clock time until it is done. Applying a value or emitting
 * a signal runs outside code that may release the tween, so weak references are checked before the
 * run goes on.
 */
#include "platform/tween.h"

#include <cmath>

namespace duel {

Tween::Tween(std::string name) : Node(std::move(name)) {}

void Tween::tween_property(Node* target, std::string property, Value from, Value to,
                           double seconds) {
    // Taken before end_running, since a resumed waiter may release the target. A target that was
    // null from the start is accepted, and the run then sets nothing.
    WeakRef<Node> keep(target);
    if (!end_running() || (target && !keep)) return;
    target_ = keep;
    property_ = std::move(property);
    method_ = nullptr;
    from_ = std::move(from);
    to_ = std::move(to);
    start_run(seconds);
}

void Tween::tween_method(std::function<void(const Value&)> apply, Value from, Value to,
                         double seconds) {
    if (!end_running()) return;
    target_.reset();
    property_.clear();
    method_ = std::move(apply);
    from_ = std::move(from);
    to_ = std::move(to);
    start_run(seconds);
}

bool Tween::end_running() {
    if (!running_) return true;
    WeakRef<Tween> self(this);
    end_run(false);  // the replaced run's waiters resume first
    return bool(self);
}

void Tween::start_run(double seconds) {
    duration_ms_ = uint64_t(std::llround(std::max(0.0, seconds) * 1000.0));
    elapsed_ms_ = 0;
    running_ = true;
    since_ms_ = clock_ms();
    apply_at(0);
}

void Tween::stop() {
    if (running_) end_run(false);
}

void Tween::end_run(bool finished) {
    running_ = false;
    last_finished_ = finished;
    // Moved out before emitting, so a waiter that starts a new run and awaits it gets a fresh
    // signal.
    if (auto ended = std::move(run_ended_)) ended->emit(finished);
}

Signal<bool>& Tween::run_ended() {
    if (!run_ended_) run_ended_ = std::make_unique<Signal<bool>>();
    return *run_ended_;
}

void Tween::apply_at(double t) {
    const Value v = lerp_value(from_, to_, t);
    if (method_)
        method_(v);
    else if (Node* n = target_.get())
        n->set_property(property_, v);
}

void Tween::advance(uint64_t ms) {
    if (!running_) return;
    elapsed_ms_ += step_since(since_ms_, ms);
    // A duration of 0 is done on the first advance, so the division below never meets a zero
    // divisor.
    const bool done = elapsed_ms_ >= duration_ms_;
    WeakRef<Tween> self(this);
    apply_at(done ? 1.0 : double(elapsed_ms_) / double(duration_ms_));
    if (!self || !done) return;
    running_ = false;
    last_finished_ = true;
    std::unique_ptr<Signal<bool>> ended = std::move(run_ended_);
    finished.emit();
    if (ended) ended->emit(true);
}

void Tween::on_tree_enter_internal() { join_list(LIST_ANIMATIONS); }
void Tween::on_tree_exit_internal() { leave_list(LIST_ANIMATIONS); }

}  // namespace duel
