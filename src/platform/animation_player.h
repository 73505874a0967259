#pragma once
// AnimationPlayer: holds named Animations and plays one at a time on the nodes below its
// root (its parent). Values are applied at once by play(), then every frame from the App's
// clock; `animation_finished(name)` is emitted after the last values are applied.
#include "platform/animation.h"
#include "platform/node.h"

#include <map>

namespace duel {

class AnimationPlayer : public Node {
    DUEL_NODE_CLONE(AnimationPlayer)
public:
    explicit AnimationPlayer(std::string name = "AnimationPlayer");
    // A copy has the animations but plays none.
    AnimationPlayer(const AnimationPlayer& other)
        : Node(other), animations_(other.animations_) {}

    void add_animation(const std::string& name, Animation animation);
    bool has_animation(std::string_view name) const;
    // Mutable: key values can be rewritten before a play.
    Animation* get_animation(std::string_view name);
    std::vector<std::string> animation_names() const;

    // From the start (backwards: from the end). False, with a log line, for an unknown name.
    bool play(std::string_view name, double speed = 1.0);
    bool play_backwards(std::string_view name);
    // Stops where it is; no finished report.
    void stop();
    bool is_playing() const { return playing_; }
    const std::string& current_animation() const { return current_; }
    double current_position() const { return position_; }
    // Jumps to a time of the current animation and applies its values.
    void seek(double seconds);

    // The App's animation step.
    void advance(uint64_t ms);

    // Awaitable: resumes with the name when the current animation ends, at once if none plays.
    struct Finished {
        AnimationPlayer* player;
        std::optional<SignalAwaiter<const std::string&>> waiter;
        bool await_ready() const { return !player->is_playing(); }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            waiter.emplace(player->animation_finished);
            waiter->await_suspend(h);
        }
        std::string await_resume() {
            return waiter ? waiter->await_resume() : player->current_animation();
        }
    };
    Finished finished() { return Finished{this, std::nullopt}; }

    Signal<const std::string&> animation_finished;

protected:
    void on_tree_enter_internal() override;
    void on_tree_exit_internal() override;

private:
    void apply(double time);

    std::map<std::string, Animation, std::less<>> animations_;
    std::string current_;
    double position_ = 0;
    double speed_ = 1;
    bool backwards_ = false;
    bool playing_ = false;
    uint64_t since_ms_ = NO_STAMP;
};

}  // namespace duel
