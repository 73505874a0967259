#pragma once
// Materials change how a control draws. Two kinds exist:
//   greyscale  the texture is drawn from its cached grey copy (red = green = blue);
//   spotlight  the control's rectangle is dimmed with "color" except inside a rounded
//              rectangle given by the parameters "position" (centre), "size" (half extent) and
//              "radius" (corner rounding), in the control's own coordinates (the view's, for a
//              control that covers the view); a radius of 0.0 cuts no hole. The control draws
//              nothing else; its children draw as usual.
// A material file (res/shaders/*.material) is JSON: {"type": "greyscale"} or
// {"type": "spotlight", "params": {"position": [x, y], "size": [w, h], "radius": 10, "color":
// "#000000b0"}}.
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/draw_geometry.h"

namespace duel {

using ShaderParam = std::variant<float, Vec2, Color>;

class Material {
public:
    enum class Kind { Greyscale, Spotlight };

    explicit Material(Kind kind);
    // Null (with one log line naming `origin`) for text that is not a material.
    static std::shared_ptr<Material> parse(const std::string& text, const std::string& origin);

    Kind kind() const { return kind_; }
    std::shared_ptr<Material> duplicate() const { return std::make_shared<Material>(*this); }

    void set_shader_param(const std::string& name, ShaderParam value) { params_[name] = value; }
    bool has_shader_param(const std::string& name) const { return params_.count(name) > 0; }
    float get_float(const std::string& name, float fallback = 0) const;
    Vec2 get_vec2(const std::string& name, Vec2 fallback = {}) const;
    Color get_color(const std::string& name, Color fallback = {}) const;

private:
    Kind kind_;
    std::map<std::string, ShaderParam> params_;
};

}  // namespace duel
