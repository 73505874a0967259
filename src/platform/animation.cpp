/*
 * Stores keyframes by track and works out a track's value at a given time. add_track returns the
 * index that the other calls take, and insert_key keeps the keys in the time order that sample's
 * binary search depends on. A bad index is no error: it ends as a null pointer, a skipped insert,
 * false, 0 or an empty value.
 */
#include "platform/animation.h"

#include <algorithm>

namespace duel {

// A Catmull-Rom spline: t = 0 gives `a`, t = 1 gives `b`, and the slopes there are (b - pre) / 2
// and (post - a) / 2. With pre = a = 0, b = post = 100 and t = 0.25 the result is 0.5 * (25 +
// 18.75 - 3.125) = 20.3125.
double cubic_blend(double pre, double a, double b, double post, double t) {
    const double t2 = t * t, t3 = t2 * t;
    return 0.5 * ((2 * a) + (-pre + b) * t + (2 * pre - 5 * a + 4 * b - post) * t2 +
                  (-pre + 3 * a - 3 * b + post) * t3);
}

int Animation::add_track(std::string_view target, Interpolation interpolation) {
    AnimationTrack t;
    const size_t colon = target.rfind(':');
    if (colon == std::string_view::npos) {
        t.property = std::string(target);
    } else {
        // "a/b:modulate:a" keeps the component with the property: split at the first colon.
        const size_t first = target.find(':');
        // ":position" gives an empty path here, just as a bare "position" does above; both address
        // the root.
        t.node_path = std::string(target.substr(0, first));
        t.property = std::string(target.substr(first + 1));
    }
    t.interpolation = interpolation;
    tracks_.push_back(std::move(t));
    return int(tracks_.size()) - 1;
}

int Animation::find_track(std::string_view target) const {
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const auto& t = tracks_[i];
        const std::string full = t.node_path.empty() ? t.property : t.node_path + ":" + t.property;
        // Root tracks are stored without their colon, so the second test lets ":position" find
        // them too.
        if (full == target || (t.node_path.empty() && ":" + t.property == target)) return int(i);
    }
    return -1;
}

// Points into the vector, so a later add_track can leave the pointer dangling; the index stays
// valid.
AnimationTrack* Animation::track(int index) {
    return index >= 0 && size_t(index) < tracks_.size() ? &tracks_[size_t(index)] : nullptr;
}
const AnimationTrack* Animation::track(int index) const {
    return index >= 0 && size_t(index) < tracks_.size() ? &tracks_[size_t(index)] : nullptr;
}

void Animation::insert_key(int index, double time, Value value) {
    AnimationTrack* t = track(index);
    if (!t) return;
    // One such key makes the whole track discrete, and later numeric keys do not undo it.
    if (std::holds_alternative<bool>(value) || std::holds_alternative<std::string>(value))
        t->discrete = true;
    auto it = std::lower_bound(t->keys.begin(), t->keys.end(), time,
                               [](const AnimationKey& k, double at) { return k.time < at; });
    if (it != t->keys.end() && it->time == time)
        it->value = std::move(value);
    else
        t->keys.insert(it, AnimationKey{time, std::move(value)});
}

bool Animation::set_key_value(int index, int key, Value value) {
    AnimationTrack* t = track(index);
    if (!t || key < 0 || size_t(key) >= t->keys.size()) return false;
    t->keys[size_t(key)].value = std::move(value);
    return true;
}

int Animation::key_count(int index) const {
    const AnimationTrack* t = track(index);
    return t ? int(t->keys.size()) : 0;
}

namespace {
// Per-number cubic blend of values of one kind; other kinds take the nearer key.
Value cubic_value(const Value& pre, const Value& a, const Value& b, const Value& post, double t) {
    auto mix = [t](float p, float x, float y, float q) {
        return float(cubic_blend(p, x, y, q, t));
    };
    // Blending needs four values of one kind, or the std::get calls below would throw.
    if (a.index() != b.index() || pre.index() != a.index() || post.index() != a.index())
        return t < 1.0 ? a : b;
    if (auto x = std::get_if<double>(&a))
        return cubic_blend(std::get<double>(pre), *x, std::get<double>(b), std::get<double>(post),
                           t);
    if (auto x = std::get_if<Vec2>(&a)) {
        auto &p = std::get<Vec2>(pre), &y = std::get<Vec2>(b), &q = std::get<Vec2>(post);
        return Vec2{mix(p.x, x->x, y.x, q.x), mix(p.y, x->y, y.y, q.y)};
    }
    if (auto x = std::get_if<Color>(&a)) {
        auto &p = std::get<Color>(pre), &y = std::get<Color>(b), &q = std::get<Color>(post);
        return Color{mix(p.r, x->r, y.r, q.r), mix(p.g, x->g, y.g, q.g), mix(p.b, x->b, y.b, q.b),
                     mix(p.a, x->a, y.a, q.a)};
    }
    return t < 1.0 ? a : b;
}
}  // namespace

Value Animation::sample(int index, double time) const {
    const AnimationTrack* t = track(index);
    if (!t || t->keys.empty()) return {};
    const auto& k = t->keys;
    // Besides clamping, these two returns leave only times between the first and last key, so both
    // `i` and `i + 1` below exist.
    if (time <= k.front().time) return k.front().value;
    if (time >= k.back().time) return k.back().value;
    // The last key at or before `time`.
    auto it = std::upper_bound(k.begin(), k.end(), time,
                               [](double at, const AnimationKey& key) { return at < key.time; });
    // With keys at 0, 1 and 2 and time 1, upper_bound finds the key at 2, so `i` is 1 and the
    // share starts at 0.
    const size_t i = size_t(it - k.begin()) - 1;
    if (t->discrete) return k[i].value;
    const AnimationKey &a = k[i], &b = k[i + 1];
    const double span = b.time - a.time;
    const double share = span > 0 ? (time - a.time) / span : 1.0;
    if (t->interpolation == Interpolation::LINEAR) return lerp_value(a.value, b.value, share);
    // Only the neighbours' values count, not their times, so with unevenly spaced keys the speed
    // can jump at a key.
    const Value& pre = i > 0 ? k[i - 1].value : a.value;
    const Value& post = i + 2 < k.size() ? k[i + 2].value : b.value;
    return cubic_value(pre, a.value, b.value, post, share);
}

}  // namespace duel
