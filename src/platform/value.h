#pragma once
// The one small value type of the toolkit: what properties set by name, animation keys and
// layout files carry. Numbers are doubles; points, sizes and colours use the drawing types.
#include "platform/draw_geometry.h"

#include <optional>
#include <string>
#include <variant>

namespace duel {

using Value = std::variant<std::monostate, bool, double, Vec2, Color, std::string>;

inline bool is_nil(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// A number from a double or a bool; nullopt for anything else.
std::optional<double> value_number(const Value& v);
std::optional<Vec2> value_vec2(const Value& v);
std::optional<Color> value_color(const Value& v);
std::optional<bool> value_bool(const Value& v);  // from a bool or a number (non-zero)

// Linear blend for numbers, points and colours (t from 0 to 1). Values of other kinds, or of
// two different kinds, do not blend: the result is `a` before t = 1, `b` from then on.
Value lerp_value(const Value& a, const Value& b, double t);

// a + (b - a) * w with a weight of any size (cubic curves overshoot 0..1); same kinds rule.
Value blend_value(const Value& a, const Value& b, double w);

// Short readable text for log lines ("(1, 2)", "true", "0.5").
std::string value_text(const Value& v);

}  // namespace duel
