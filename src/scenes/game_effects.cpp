/*
 * Runs short animations over a screen from one list of timed effects: icons that fly or shatter
 * are child pieces made here, while shakes and pulses move elements owned elsewhere. Starting an
 * effect appends an entry and switches processing on; process() then advances the entries, draws
 * each from its elapsed share of its duration, and passes the ended ones to finish(), which frees
 * a piece or restores an element. Processing goes off once the list is empty.
 */
#include "scenes/game_effects.h"

#include "platform/texture.h"
#include "platform/texture_rect.h"

#include <algorithm>
#include <cmath>

namespace duel {
namespace {

constexpr float pi = 3.14159265f;

// Fast at first, slowing to a stop: t = 0.5 gives 0.75, so half the time covers three quarters of
// the way.
float ease_out(float t) { return 1 - (1 - t) * (1 - t); }
Vec2 lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }

}  // namespace

SpellEffects::SpellEffects() : Control("spell_effects") { set_mouse_filter(MouseFilter::IGNORE); }

// Undoes this node's on-screen offset and scale. With a size 800 wide drawn 400 wide at x = 100,
// the scale is 0.5 and view x 300 becomes (300 - 100) / 0.5 = 400. A node without width counts as
// unscaled, which avoids dividing by zero.
Vec2 SpellEffects::to_local(Vec2 view_point) const {
    const Rect r = global_rect();
    const Vec2 scale =
        get_size().x > 0 && r.w > 0 ? Vec2{r.w / get_size().x, r.h / get_size().y} : Vec2{1, 1};
    return {(view_point.x - r.x) / scale.x, (view_point.y - r.y) / scale.y};
}

TextureRect* SpellEffects::add_piece(std::shared_ptr<Texture> icon, Vec2 size) {
    auto piece = std::make_unique<TextureRect>("piece");
    piece->set_texture(std::move(icon));
    piece->set_size(size);
    // Scaling and rotation turn about the centre, so process() can place a piece by its centre
    // alone.
    piece->set_pivot_offset(size * 0.5f);
    piece->set_mouse_filter(MouseFilter::IGNORE);
    // Fully transparent until process() gives it a place and an opacity.
    piece->set_modulate({1, 1, 1, 0});
    return add(std::move(piece));
}

void SpellEffects::fly(std::shared_ptr<Texture> icon, Vec2 from, Vec2 to) {
    if (!icon) return;
    TextureRect* piece = add_piece(std::move(icon), {icon_size, icon_size});
    if (!piece) return;
    Effect& e = effects_.emplace_back(FLY, piece, fly_seconds);
    e.from = to_local(from);
    e.to = to_local(to);
    set_process(true);
    // A zero step puts the new piece at its start at once and leaves the clocks of the running
    // effects unchanged.
    process(0);
}

void SpellEffects::shatter(std::shared_ptr<Texture> icon, Vec2 at) {
    if (!icon) return;
    const Vec2 centre = to_local(at);
    const Vec2 shard{icon_size / shard_columns, icon_size / shard_rows};
    // The size of one tile in the texture's own pixels, which may differ from the shard's size on
    // screen.
    const float tw = float(icon->width()) / shard_columns, th = float(icon->height()) / shard_rows;
    for (int row = 0; row < shard_rows; ++row) {
        for (int col = 0; col < shard_columns; ++col) {
            TextureRect* piece = add_piece(icon, shard);
            if (!piece) continue;
            piece->set_region_enabled(true);
            piece->set_region_rect({col * tw, row * th, tw, th});
            // Each shard starts where it sat in the icon and flies out from the centre.
            const Vec2 start = centre + Vec2{(col + 0.5f) * shard.x - icon_size / 2,
                                             (row + 0.5f) * shard.y - icon_size / 2};
            const Vec2 away = start - centre;
            const float length = std::max(1.f, std::hypot(away.x, away.y));
            // 70 units outward plus 36 in y. The first shard starts at (-29.3, -22) from the
            // centre, 36.7 away, and so ends at about (-85.3, -28). The minimum length of 1 keeps
            // a shard lying on the centre from dividing by zero.
            const Vec2 end = start + away * (70.f / length) + Vec2{0, 36};
            // Left and right shards turn opposite ways: the first row gets -3.3, -1.1 and 1.1, the
            // second -1.1, 1.1 and 3.3.
            const float spin = (col - 1 + (row ? 0.5f : -0.5f)) * 2.2f;
            Effect& e = effects_.emplace_back(SHARD, piece, shatter_seconds);
            e.from = start;
            e.to = end;
            e.spin = spin;
        }
    }
    set_process(true);
    process(0);
}

SpellEffects::Effect* SpellEffects::find(Kind kind, Control* element) {
    for (Effect& e : effects_)
        if (e.kind == kind && e.element.get() == element) return &e;
    return nullptr;
}

void SpellEffects::shake(Control* element) {
    if (!element) return;
    if (Effect* running = find(SHAKE, element)) {
        running->elapsed = 0;  // a second hit restarts the shake from the same rest position
        return;
    }
    effects_.emplace_back(SHAKE, element, shake_seconds).from = element->get_position();
    set_process(true);
}

void SpellEffects::pulse(Control* element) {
    if (!element) return;
    if (Effect* running = find(PULSE, element)) {
        running->elapsed = 0;
        return;
    }
    Effect e(PULSE, element, pulse_seconds);
    e.rest_scale = element->get_scale();
    // Scale and pivot are saved before the pivot moves to the centre, since finish() puts both
    // back. A pulse leaves the position alone, so it can overlap a shake of the same element.
    e.rest_pivot = element->get_pivot_offset();
    element->set_pivot_offset(element->get_size() * 0.5f);
    effects_.push_back(e);
    set_process(true);
}

void SpellEffects::process(double delta) {
    for (Effect& e : effects_) {
        e.elapsed += delta;
        Control* c = e.element.get();
        if (!c) continue;
        // Clamped, so a long frame draws the end state and not something beyond it.
        const float t = float(std::min(1.0, e.elapsed / e.seconds));
        switch (e.kind) {
            case FLY: {
                // Fades in over the first tenth and out over the last 15 percent: t = 0.05 and t =
                // 0.925 both give 0.5.
                const float fade = std::min({1.f, t / 0.1f, (1 - t) / 0.15f});
                const float grow = 0.7f + 0.4f * ease_out(t);
                const Vec2 centre = lerp(e.from, e.to, ease_out(t));
                c->set_scale({grow, grow});
                c->set_position(centre - c->get_size() * 0.5f);
                c->set_modulate({1, 1, 1, std::max(0.f, fade)});
                break;
            }
            case SHARD: {
                const Vec2 centre = lerp(e.from, e.to, ease_out(t));
                c->set_position(centre - c->get_size() * 0.5f);
                c->set_rotation(e.spin * t);
                c->set_modulate({1, 0.85f, 0.85f, 1 - t * t});
                break;
            }
            case SHAKE: {
                // Four and a half swings of at most 12 units, shrinking to nothing at t = 1.
                const float swing = 12.f * std::sin(2 * pi * 4.5f * t) * (1 - t);
                c->set_position(e.from + Vec2{swing, 0});
                break;
            }
            case PULSE: {
                // Peaks at 1.28 times the rest scale halfway and is back at 1 at the end.
                const float grow = 1 + 0.28f * std::sin(pi * t);
                c->set_scale({e.rest_scale.x * grow, e.rest_scale.y * grow});
                break;
            }
        }
    }
    // Moves ended effects, and those whose element is gone, to the tail, so they can be finished
    // before the erase; the rest keep their order.
    auto done = std::stable_partition(effects_.begin(), effects_.end(), [](const Effect& e) {
        return e.element && e.elapsed < e.seconds;
    });
    for (auto it = done; it != effects_.end(); ++it) finish(*it);
    effects_.erase(done, effects_.end());
    if (effects_.empty()) set_process(false);
}

void SpellEffects::finish(Effect& e) {
    Control* c = e.element.get();
    if (!c) return;
    switch (e.kind) {
        case FLY:
        case SHARD: c->queue_free(); break;
        case SHAKE: c->set_position(e.from); break;
        case PULSE:
            c->set_scale(e.rest_scale);
            c->set_pivot_offset(e.rest_pivot);
            break;
    }
}

// Leaving mid-effect still puts shaken and pulsed elements back at rest.
void SpellEffects::exit_tree() {
    for (Effect& e : effects_) finish(e);
    effects_.clear();
    set_process(false);
}

}  // namespace duel
