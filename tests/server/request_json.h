#pragma once
// A request object for tests: the handler name first, then the given fields in order.
#include <nlohmann/json.hpp>

#include <string>

namespace duel::test {

inline nlohmann::ordered_json request(
    const std::string& name, nlohmann::ordered_json fields = nlohmann::ordered_json::object()) {
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    r["api_handler_name"] = name;
    for (auto& [k, v] : fields.items()) r[k] = v;
    return r;
}

}  // namespace duel::test
