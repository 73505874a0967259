#pragma once
// Animation: a named length and tracks of (time, value) keys on element properties.
// A track addresses "path/to/node:property" relative to the player's root (the player's
// parent); the property is any name set_property understands ("position", "modulate:a",
// "visible", a control's own numeric property).
//
// Interpolation: LINEAR, or CUBIC through the neighbouring keys (an end key is its own outer
// neighbour, so with two keys a share t of the time gives the share 0.5t + 1.5t^2 - t^3 of
// the way). DISCRETE tracks (booleans, text) hold each key's value until the next key.
#include "platform/value.h"

#include <string>
#include <vector>

namespace duel {

enum class Interpolation { LINEAR, CUBIC };

struct AnimationKey {
    double time = 0;  // seconds
    Value value;
};

struct AnimationTrack {
    std::string node_path;  // relative to the player's root; "" is the root
    std::string property;
    Interpolation interpolation = Interpolation::LINEAR;
    bool discrete = false;
    std::vector<AnimationKey> keys;  // sorted by time
};

class Animation {
public:
    Animation() = default;
    explicit Animation(double length, bool loop = false) : length_(length), loop_(loop) {}

    double length() const { return length_; }
    void set_length(double seconds) { length_ = seconds < 0 ? 0 : seconds; }
    bool loops() const { return loop_; }
    void set_loop(bool on) { loop_ = on; }

    // `target` is "node/path:property" (or ":property" / "property" for the root).
    // Booleans and text make a discrete track by themselves.
    int add_track(std::string_view target, Interpolation interpolation = Interpolation::LINEAR);
    int track_count() const { return int(tracks_.size()); }
    AnimationTrack* track(int index);
    const AnimationTrack* track(int index) const;
    int find_track(std::string_view target) const;  // -1 when none

    // Inserts keeping the keys sorted (a key at the same time is replaced).
    void insert_key(int track, double time, Value value);
    // Rewrites the value of key `key` of `track`; false when either does not exist.
    bool set_key_value(int track, int key, Value value);
    int key_count(int track) const;

    // The value of a track at a time (clamped to its keys); nil without keys.
    Value sample(int track, double time) const;

private:
    double length_ = 1.0;
    bool loop_ = false;
    std::vector<AnimationTrack> tracks_;
};

// The cubic share of the way between two keys, given their outer neighbours.
double cubic_blend(double pre, double a, double b, double post, double t);

}  // namespace duel
