#pragma once
// Tweener: a one-shot animation of one element's position. It attaches an animation player
// under `root`, moves the element along a cubic curve to the destination and emits `done`
// once. It belongs to whoever started it; released early, it takes its player with it and
// never emits.
#include "platform/control.h"
#include "platform/object.h"
#include "platform/signal.h"

#include <string>

namespace duel {

class AnimationPlayer;

class Tweener : public Object {
public:
    explicit Tweener(Node* root);
    ~Tweener() override;
    Tweener(const Tweener&) = delete;
    Tweener& operator=(const Tweener&) = delete;

    // Starts moving `element` from where it is to `destination` over `seconds`. False, with
    // a log line, when the element is not below `root`; `done` is then emitted at the end of
    // the frame so that waiters never hang.
    bool tween_to(Control* element, Vec2 destination, double seconds);

    // The animation's name for an element: its path in the tree with "/" replaced by "-".
    static std::string animation_name(const Node* element);

    Node* root() const { return root_.get(); }
    bool is_running() const { return static_cast<bool>(player_); }

    Signal<> done;

private:
    void on_finished(const std::string& name);

    WeakRef<Node> root_;
    WeakRef<AnimationPlayer> player_;
};

}  // namespace duel
