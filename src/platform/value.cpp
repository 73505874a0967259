/*
 * Reads, blends and prints the variant that carries property values. The value_* readers give
 * nullopt for a kind they cannot convert, lerp_value settles the two ends and leaves the range
 * between to blend_value, and value_text covers every kind. Nothing here keeps state.
 */
#include "platform/value.h"

#include <cstdio>

namespace duel {

std::optional<double> value_number(const Value& v) {
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<Vec2> value_vec2(const Value& v) {
    if (auto p = std::get_if<Vec2>(&v)) return *p;
    return std::nullopt;
}

std::optional<Color> value_color(const Value& v) {
    if (auto c = std::get_if<Color>(&v)) return *c;
    return std::nullopt;
}

std::optional<bool> value_bool(const Value& v) {
    if (auto b = std::get_if<bool>(&v)) return *b;
    if (auto d = std::get_if<double>(&v)) return *d != 0.0;
    return std::nullopt;
}

// The weight is not clamped: from 10 to 20, a weight of 1.5 gives 25. Kinds must match exactly, so
// a bool and a double are not blended although value_number reads both.
Value blend_value(const Value& a, const Value& b, double w) {
    auto mix = [w](float p, float q) { return float(p + (q - p) * w); };
    if (auto x = std::get_if<double>(&a))
        if (auto y = std::get_if<double>(&b)) return *x + (*y - *x) * w;
    if (auto x = std::get_if<Vec2>(&a))
        if (auto y = std::get_if<Vec2>(&b)) return Vec2{mix(x->x, y->x), mix(x->y, y->y)};
    if (auto x = std::get_if<Color>(&a))
        if (auto y = std::get_if<Color>(&b))
            return Color{mix(x->r, y->r), mix(x->g, y->g), mix(x->b, y->b), mix(x->a, y->a)};
    return w < 1.0 ? a : b;
}

Value lerp_value(const Value& a, const Value& b, double t) {
    // The ends are returned as they are, so a finished animation lands on exactly b, without
    // rounding.
    if (t <= 0.0) return a;
    if (t >= 1.0) return b;
    return blend_value(a, b, t);
}

std::string value_text(const Value& v) {
    char buf[128];
    if (std::holds_alternative<std::monostate>(v)) return "nil";
    if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (auto d = std::get_if<double>(&v)) {
        // %g keeps six significant digits: 0.1234567 prints as 0.123457.
        std::snprintf(buf, sizeof buf, "%g", *d);
        return buf;
    }
    if (auto p = std::get_if<Vec2>(&v)) {
        std::snprintf(buf, sizeof buf, "(%g, %g)", double(p->x), double(p->y));
        return buf;
    }
    if (auto c = std::get_if<Color>(&v)) {
        std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", double(c->r), double(c->g), double(c->b),
                      double(c->a));
        return buf;
    }
    // Only the string is left here; a kind added to Value needs its own branch above, or this get
    // throws.
    return std::get<std::string>(v);
}

}  // namespace duel
