#include "platform/tween.h"

#include <cmath>

namespace duel {

Tween::Tween(std::string name) : Node(std::move(name)) {}

void Tween::tween_property(Node* target, std::string property, Value from, Value to,
                           double seconds) {
    target_ = WeakRef<Node>(target);
    property_ = std::move(property);
    method_ = nullptr;
    from_ = std::move(from);
    to_ = std::move(to);
    duration_ms_ = uint64_t(std::llround(std::max(0.0, seconds) * 1000.0));
    elapsed_ms_ = 0;
    running_ = true;
    since_ms_ = clock_ms();
    apply_at(0);
}

void Tween::tween_method(std::function<void(const Value&)> apply, Value from, Value to,
                         double seconds) {
    target_.reset();
    property_.clear();
    method_ = std::move(apply);
    from_ = std::move(from);
    to_ = std::move(to);
    duration_ms_ = uint64_t(std::llround(std::max(0.0, seconds) * 1000.0));
    elapsed_ms_ = 0;
    running_ = true;
    since_ms_ = clock_ms();
    apply_at(0);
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
    const bool done = elapsed_ms_ >= duration_ms_;
    WeakRef<Tween> self(this);
    apply_at(done ? 1.0 : double(elapsed_ms_) / double(duration_ms_));
    if (!self || !done) return;
    running_ = false;
    finished.emit();
}

void Tween::on_tree_enter_internal() { join_list(LIST_ANIMATIONS); }
void Tween::on_tree_exit_internal() { leave_list(LIST_ANIMATIONS); }

}  // namespace duel
