#pragma once
// AnimationPlayer: holds named Animations and plays one at a time on the nodes below its
// root (its parent). Values are applied at once by play(), then every frame from the App's
// clock; `animation_finished(name)` is emitted after the last values are applied. A track's
// element is looked up by path when a play starts, and again only once it is released or
// queued for release (not every frame).
// `co_await finished()` always resumes: with the name when the animation ends, with nullopt
// ("did not finish") when it is stopped, replaced by another play, or the player is released.
#include "platform/animation.h"
#include "platform/node.h"

#include <map>

namespace duel {

class AnimationPlayer : public Node {
    DUEL_NODE_CLONE(AnimationPlayer)
public:
    explicit AnimationPlayer(std::string name = "AnimationPlayer");
    // A copy has the animations but plays none.
    AnimationPlayer(const AnimationPlayer& other) : Node(other), animations_(other.animations_) {}

    void add_animation(const std::string& name, Animation animation);
    bool has_animation(std::string_view name) const;
    // Mutable: key values can be rewritten before a play.
    Animation* animation(std::string_view name);
    std::vector<std::string> animation_names() const;

    // From the start (backwards: from the end). False, with a log line, for an unknown name.
    bool play(std::string_view name, double speed = 1.0);
    bool play_backwards(std::string_view name);
    // Stops where it is; no finished report (a finished() waiter resumes with nullopt).
    void stop();
    bool is_playing() const { return playing_; }
    const std::string& current_animation() const { return current_; }
    double current_position() const { return position_; }
    // Jumps to a time of the current animation and applies its values.
    void seek(double seconds);

    // The App's animation step.
    void advance(uint64_t ms);

    // Awaitable: the name when the current animation ends, nullopt when it does not finish.
    // At once when none plays: the last one's name if it ended, else nullopt.
    struct Finished {
        AnimationPlayer* player;
        std::optional<SignalAwaiter<const std::optional<std::string>&>> waiter;
        bool await_ready() const { return !player->is_playing(); }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            waiter.emplace(player->play_ended());
            waiter->await_suspend(h);
        }
        std::optional<std::string> await_resume() {
            if (!waiter) return player->last_outcome_;
            auto r = waiter->await_resume();
            return r ? *r : std::nullopt;
        }
    };
    Finished finished() { return Finished{this, std::nullopt}; }

    Signal<const std::string&> animation_finished;

protected:
    void on_tree_enter_internal() override;
    void on_tree_exit_internal() override;
    void animation_step(uint64_t ms) override { advance(ms); }
    void on_parent_changed() override { targets_.clear(); }

private:
    void apply(double time);
    Node* track_target(Node& root, size_t track, const AnimationTrack& t);
    // The running animation ends: `name` when it finished, nullopt when cut short.
    void end_play(std::optional<std::string> name);

    using PlayEnded = Signal<const std::optional<std::string>&>;
    // The finished() waiters of the running play. Each play has its own, so that a waiter
    // which starts the next play does not end the other waiters of its own.
    PlayEnded& play_ended();
    std::unique_ptr<PlayEnded> play_ended_;
    std::optional<std::string> last_outcome_;
    std::vector<WeakRef<Node>> targets_;  // of the current play's tracks, by track

    std::map<std::string, Animation, std::less<>> animations_;
    std::string current_;
    double position_ = 0;
    double speed_ = 1;
    bool backwards_ = false;
    bool playing_ = false;
    uint64_t since_ms_ = NO_STAMP;
};

}  // namespace duel
