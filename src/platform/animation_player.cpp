/*
 * Plays one animation at a time by writing sampled values into node properties. play() sets the
 * state and applies the first values; advance() then moves the position by the elapsed time and
 * applies again. A natural end goes out through animation_finished and then to the finished()
 * waiters, while a cut-short play reaches the waiters alone. Setters and listeners may start
 * another play or release the player, so state is settled before each emit.
 */
#include "platform/animation_player.h"

#include "platform/log.h"

#include <algorithm>

namespace duel {

AnimationPlayer::AnimationPlayer(std::string name) : Node(std::move(name)) {}

void AnimationPlayer::add_animation(const std::string& name, Animation animation) {
    animations_[name] = std::move(animation);
}

bool AnimationPlayer::has_animation(std::string_view name) const {
    return animations_.find(name) != animations_.end();
}

Animation* AnimationPlayer::animation(std::string_view name) {
    auto it = animations_.find(name);
    return it == animations_.end() ? nullptr : &it->second;
}

std::vector<std::string> AnimationPlayer::animation_names() const {
    std::vector<std::string> out;
    for (auto& [n, a] : animations_) out.push_back(n);
    return out;
}

bool AnimationPlayer::play(std::string_view name, double speed) {
    auto it = animations_.find(name);
    if (it == animations_.end()) {
        log_line("AnimationPlayer '" + this->name() + "': no animation '" + std::string(name) +
                 "'");
        return false;
    }
    const bool replacing = playing_;
    current_ = it->first;
    targets_.clear();
    // A speed of zero or below falls back to 1; direction is set only by play_backwards.
    speed_ = speed > 0 ? speed : 1.0;
    backwards_ = false;
    playing_ = true;
    position_ = 0;
    since_ms_ = clock_ms();
    if (replacing) {
        // Waiters of the replaced play resume now; this play's waiters come after.
        WeakRef<AnimationPlayer> self(this);
        last_outcome_.reset();
        if (auto ended = std::move(play_ended_)) ended->emit(std::nullopt);
        // A waiter may have released the player. If it started another play instead, the apply
        // below uses that one's state.
        if (!self) return true;
    }
    apply(position_);
    return true;
}

bool AnimationPlayer::play_backwards(std::string_view name) {
    // play() resets the direction and applies the start values, so both are changed after it; the
    // end values overwrite those before this call returns.
    if (!play(name)) return false;
    backwards_ = true;
    position_ = animations_.find(name)->second.length();
    apply(position_);
    return true;
}

void AnimationPlayer::stop() {
    if (!playing_) return;
    end_play(std::nullopt);
}

void AnimationPlayer::end_play(std::optional<std::string> name) {
    playing_ = false;
    last_outcome_ = name;
    // Moved to a local first, so a waiter that calls play() gets a fresh signal and one that
    // releases the player does not destroy the signal during its emit.
    if (auto ended = std::move(play_ended_)) ended->emit(name);
}

AnimationPlayer::PlayEnded& AnimationPlayer::play_ended() {
    if (!play_ended_) play_ended_ = std::make_unique<PlayEnded>();
    return *play_ended_;
}

// Also works after a play has ended, since `current_` is kept, but does not resume it.
void AnimationPlayer::seek(double seconds) {
    auto it = animations_.find(current_);
    if (it == animations_.end()) return;
    position_ = std::clamp(seconds, 0.0, it->second.length());
    apply(position_);
}

void AnimationPlayer::advance(uint64_t ms) {
    if (!playing_) return;
    auto it = animations_.find(current_);
    if (it == animations_.end()) {
        end_play(std::nullopt);
        return;
    }
    const Animation& anim = it->second;
    const double length = anim.length();
    const double step = double(step_since(since_ms_, ms)) / 1000.0 * speed_;
    position_ += backwards_ ? -step : step;
    bool ended = false;
    // A looping animation of length 2 at position 2.3 wraps to 0.3 and never reports an end.
    // Length 0 is kept out, as the wrapping would not terminate.
    if (anim.loops() && length > 0) {
        while (position_ > length) position_ -= length;
        while (position_ < 0) position_ += length;
    } else if (!backwards_ && position_ >= length) {
        position_ = length;
        ended = true;
    } else if (backwards_ && position_ <= 0) {
        position_ = 0;
        ended = true;
    }
    // Setting a property can run code that releases this player, hence the check after apply. The
    // name is copied because a listener's play() rewrites `current_`.
    WeakRef<AnimationPlayer> self(this);
    const std::string name = current_;
    apply(position_);
    if (!self || !ended) return;
    playing_ = false;
    last_outcome_ = name;
    // Taken before the first emit: if a listener starts the next play, these waiters still get the
    // name and not nullopt.
    std::unique_ptr<PlayEnded> waiters = std::move(play_ended_);
    animation_finished.emit(name);
    if (waiters) waiters->emit(name);
}

void AnimationPlayer::apply(double time) {
    auto it = animations_.find(current_);
    if (it == animations_.end()) return;
    const Animation& anim = it->second;
    // Without a parent, paths are resolved from the player itself.
    Node* root = parent() ? parent() : this;
    for (int i = 0; i < anim.track_count(); ++i) {
        const AnimationTrack* t = anim.track(i);
        if (t->keys.empty()) continue;
        Node* target = track_target(*root, size_t(i), *t);
        if (!target) continue;
        target->set_property(t->property, anim.sample(i, time));
    }
}

// A lookup that finds nothing is repeated at the next apply, so a node added during the play is
// picked up.
Node* AnimationPlayer::track_target(Node& root, size_t track, const AnimationTrack& t) {
    if (track >= targets_.size()) targets_.resize(track + 1);
    Node* n = targets_[track].get();
    if (!n || n->is_queued_for_deletion()) {
        n = root.get_node(t.node_path);
        targets_[track] = WeakRef<Node>(n);
    }
    return n;
}

void AnimationPlayer::on_tree_enter_internal() { join_list(LIST_ANIMATIONS); }
void AnimationPlayer::on_tree_exit_internal() { leave_list(LIST_ANIMATIONS); }

}  // namespace duel
