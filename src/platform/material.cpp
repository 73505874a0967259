/*
 * Builds materials from JSON text and reads their parameters back by name and type. Parsing picks
 * the kind first, so the constructor can fill in that kind's defaults, and the file's parameters
 * then overwrite them one by one. The getters return the caller's fallback instead of failing.
 */
#include "platform/material.h"

#include "platform/json.h"
#include "platform/log.h"
#include "platform/rich_text.h"

namespace duel {

Material::Material(Kind kind) : kind_(kind) {
    // A spotlight file may leave out any parameter: {"type": "spotlight"} alone keeps all four
    // values below.
    if (kind_ == Kind::Spotlight) {
        params_["position"] = Vec2{640, 360};
        params_["size"] = Vec2{640, 360};
        params_["radius"] = 0.f;
        params_["color"] = Color{0, 0, 0, 0.7f};
    }
}

std::shared_ptr<Material> Material::parse(const std::string& text, const std::string& origin) {
    std::string error;
    auto json = parse_object(text, &error);
    if (!json) {
        log_line("Material " + origin + ": " + error);
        return nullptr;
    }
    auto type = json->find("type");
    // A missing or non-string type becomes the empty string, which matches no kind and is refused
    // below with a log line.
    std::string kind = type != json->end() && type->is_string() ? type->get<std::string>() : "";
    std::shared_ptr<Material> m;
    if (kind == "greyscale")
        m = std::make_shared<Material>(Kind::Greyscale);
    else if (kind == "spotlight")
        m = std::make_shared<Material>(Kind::Spotlight);
    else {
        log_line("Material " + origin + ": unknown type \"" + kind + "\"");
        return nullptr;
    }
    if (auto params = json->find("params"); params != json->end() && params->is_object()) {
        for (auto it = params->begin(); it != params->end(); ++it) {
            const Json& v = it.value();
            if (v.is_number()) {
                m->set_shader_param(it.key(), v.get<float>());
            } else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
                // The JSON shape alone chooses the stored type, whatever the name. Values of other
                // shapes, such as a three-element array, are skipped without a log line.
                m->set_shader_param(it.key(), Vec2{v[0].get<float>(), v[1].get<float>()});
            } else if (v.is_string()) {
                // A string that doesn't parse as a colour leaves the default in place.
                if (auto c = parse_hex_color(v.get<std::string>()))
                    m->set_shader_param(it.key(), *c);
            }
        }
    }
    return m;
}

float Material::get_float(const std::string& name, float fallback) const {
    auto it = params_.find(name);
    if (it == params_.end()) return fallback;
    // The stored type must match exactly: a "radius" given as [1, 2] is held as a Vec2, so this
    // returns the fallback.
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    return fallback;
}

Vec2 Material::get_vec2(const std::string& name, Vec2 fallback) const {
    auto it = params_.find(name);
    if (it == params_.end()) return fallback;
    if (auto* v = std::get_if<Vec2>(&it->second)) return *v;
    return fallback;
}

Color Material::get_color(const std::string& name, Color fallback) const {
    auto it = params_.find(name);
    if (it == params_.end()) return fallback;
    if (auto* c = std::get_if<Color>(&it->second)) return *c;
    return fallback;
}

}  // namespace duel
