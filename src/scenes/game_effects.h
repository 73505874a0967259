#pragma once
// SpellEffects: what the duel screen draws over the combatants during playback, so a player
// sees what happened and not only numbers changing: a cast spell's icon flies from its
// caster toward its target, a countered one shatters against the defender, a struck avatar
// shakes, a sticky that takes effect pulses. Each effect is shorter than a playback tick and
// is never waited for; the pieces it adds are its own and leave with it.
#include "platform/control.h"

#include <memory>
#include <vector>

namespace duel {

class Texture;
class TextureRect;

class SpellEffects : public Control {
    DUEL_NODE_CLONE(SpellEffects)
public:
    static constexpr double fly_seconds = 0.42;
    static constexpr double shatter_seconds = 0.45;
    static constexpr double shake_seconds = 0.35;
    static constexpr double pulse_seconds = 0.35;
    static constexpr float icon_size = 88;
    static constexpr int shard_columns = 3, shard_rows = 2;

    SpellEffects();
    // A copy starts with no effect running.
    SpellEffects(const SpellEffects& other) : Control(other) {}

    // Points are view coordinates (centres).
    void fly(std::shared_ptr<Texture> icon, Vec2 from, Vec2 to);
    void shatter(std::shared_ptr<Texture> icon, Vec2 at);
    void shake(Control* element);
    void pulse(Control* element);

    size_t running() const { return effects_.size(); }

protected:
    void process(double delta) override;
    void exit_tree() override;

private:
    enum Kind { FLY, SHARD, SHAKE, PULSE };
    struct Effect {
        Effect(Kind kind, Control* element, double seconds)
            : kind(kind), element(element), seconds(seconds) {}
        Kind kind;
        WeakRef<Control> element;  // a piece of ours (FLY, SHARD) or the element moved
        double seconds;
        double elapsed = 0;
        Vec2 from, to;  // FLY, SHARD: local centres; SHAKE: the rest position
        Vec2 rest_scale{1, 1}, rest_pivot;
        float spin = 0;  // SHARD: radians over its life
    };
    TextureRect* add_piece(std::shared_ptr<Texture> icon, Vec2 size);
    Vec2 to_local(Vec2 view_point) const;
    // Puts an element we moved back where it rests; frees a piece of ours.
    void finish(Effect& e);
    // The running effect of that kind on that element, if any.
    Effect* find(Kind kind, Control* element);

    std::vector<Effect> effects_;
};

}  // namespace duel
