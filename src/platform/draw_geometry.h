/*
 * Gives points, rectangles and colours their arithmetic; each operation returns a new value and
 * leaves its operands alone.
 */
#pragma once
// Plain value types of the drawing code: points, rectangles and colours in view coordinates.
#include <algorithm>
#include <cstdint>

namespace duel {

struct Vec2 {
    float x = 0, y = 0;
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vec2, Vec2) = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    bool empty() const { return w <= 0 || h <= 0; }
    // Right and bottom edges are outside, so a point on a shared edge belongs to one neighbour.
    bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    Rect intersect(const Rect& o) const {
        // Spans 0 to 10 and 20 to 25 give l = 20 and r = 10: the width becomes 0, not -10, and
        // empty() holds.
        float l = std::max(x, o.x), t = std::max(y, o.y);
        float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0.f, r - l), std::max(0.f, b - t)};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Components from 0 to 1.
struct Color {
    // White by default, the colour that leaves the other factor of operator* unchanged.
    float r = 1, g = 1, b = 1, a = 1;
    friend Color operator*(Color p, Color q) {
        return {p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a};
    }
    friend bool operator==(Color, Color) = default;
    // Clamped first, as converting an out-of-range float is undefined; adding 0.5 rounds, so 0.5
    // gives 128.
    static uint8_t to_byte(float v) { return uint8_t(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }
};

}  // namespace duel
