/*
 * Moves a control by building a throw-away Animation with two position keys and playing it on an
 * AnimationPlayer added under the root. tween_to sets this up, and on_finished removes the player
 * and passes the end on as `done`. The tree owns the player; the Tweener keeps only weak
 * references.
 */
#include "global/tweener.h"

#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/log.h"

#include <algorithm>

namespace duel {

Tweener::Tweener(Node* root) : root_(root) {}

Tweener::~Tweener() {
    if (AnimationPlayer* player = player_.get()) player->queue_free();
}

std::string Tweener::animation_name(const Node* element) {
    std::string name = element ? element->path() : std::string();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

bool Tweener::tween_to(Control* element, Vec2 destination, double seconds) {
    Node* root = root_.get();
    const bool below = root && element && (element == root || root->is_ancestor_of(element));
    if (!below || !root->is_inside_tree()) {
        log_line("Cannot tween an element that is not in the element tree");
        // Deferred, so a caller that connects to `done` after this call returns still hears it.
        if (App* app = App::current()) app->call_deferred(this, [this] { done.emit(); });
        return false;
    }
    if (AnimationPlayer* old = player_.get()) old->queue_free();

    auto owned = std::make_unique<AnimationPlayer>("Tweener");
    AnimationPlayer* player = owned.get();
    root->add_child(std::move(owned));
    player_ = player;

    const std::string name = animation_name(element);
    Animation animation(std::max(0.0, seconds));
    // The player resolves track paths from its parent, which is `root`.
    int track = animation.add_track(root->path_to(element) + ":position", Interpolation::CUBIC);
    animation.insert_key(track, 0.0, element->get_position());
    // With `seconds` 0 both keys fall on time 0 and insert_key keeps only the destination, which
    // play() applies at once.
    animation.insert_key(track, animation.length(), destination);
    player->add_animation(name, std::move(animation));
    player->animation_finished.connect(this, &Tweener::on_finished);
    player->play(name);
    return true;
}

void Tweener::on_finished(const std::string&) {
    if (AnimationPlayer* player = player_.get()) player->queue_free();
    // Cleared before the emit: a listener may call tween_to, and a later reset would drop the new
    // player.
    player_.reset();
    done.emit();
}

}  // namespace duel
