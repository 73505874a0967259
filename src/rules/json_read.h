/*
 * Each typed reader finds its member through field, checks the type and then converts. The where
 * argument names the enclosing object and is joined with the key for the message, as in "player
 * 0.hp is out of range". Readers returning a reference point into the JSON passed in, which must
 * outlive the result.
 */
#pragma once
// Strict readers over JSON objects for the loaders. They throw JsonReadError with a message
// naming what is wrong; the loaders catch it at their edge, so nothing leaves the API.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "rules/enums.h"

namespace duel::detail {

using Json = nlohmann::ordered_json;

// Being a std::runtime_error, it is caught by the same std::exception handler as the JSON
// library's own errors.
struct JsonReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The noreturn mark tells the compiler that code after a failed check is not reached, such as the
// dereference in field.
[[noreturn]] inline void fail(const std::string& what) { throw JsonReadError(what); }

inline const Json& field(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object()) fail(where + " is not an object");
    auto it = object.find(key);
    if (it == object.end()) fail(where + " has no \"" + key + "\"");
    return *it;
}

// Both bounds are inclusive, and 5.0 is refused because it is not stored as an integer. The range
// is tested before narrowing, so 4294967297 is refused instead of turning into 1.
inline int read_int(const Json& value, const std::string& where, int lo = -1000000,
                    int hi = 1000000) {
    if (!value.is_number_integer()) fail(where + " is not an integer");
    auto v = value.get<long long>();
    if (v < lo || v > hi) fail(where + " is out of range");
    return static_cast<int>(v);
}

inline int int_field(const Json& object, const char* key, const std::string& where,
                     int lo = -1000000, int hi = 1000000) {
    return read_int(field(object, key, where), where + "." + key, lo, hi);
}

// The fallback stands in only for an absent key or a non-object. A key that is present with a
// wrong type or range still throws, and the fallback itself is not range-checked.
inline int int_or(const Json& object, const char* key, int fallback, const std::string& where,
                  int lo = -1000000, int hi = 1000000) {
    if (!object.is_object() || !object.contains(key)) return fallback;
    return int_field(object, key, where, lo, hi);
}

inline const std::string& string_field(const Json& object, const char* key,
                                       const std::string& where) {
    const Json& v = field(object, key, where);
    if (!v.is_string()) fail(where + "." + key + " is not a string");
    return v.get_ref<const std::string&>();
}

// Returns a copy, unlike string_field, because the fallback may be a temporary that dies with the
// call.
inline std::string string_or(const Json& object, const char* key, const std::string& fallback,
                             const std::string& where) {
    if (!object.is_object() || !object.contains(key)) return fallback;
    return string_field(object, key, where);
}

inline bool bool_or(const Json& object, const char* key, bool fallback, const std::string& where) {
    if (!object.is_object() || !object.contains(key)) return fallback;
    // Indexing a const object requires the key to exist, which the test above ensures.
    const Json& v = object[key];
    if (!v.is_boolean()) fail(where + "." + key + " is not a boolean");
    return v.get<bool>();
}

inline const Json& array_field(const Json& object, const char* key, const std::string& where) {
    const Json& v = field(object, key, where);
    if (!v.is_array()) fail(where + "." + key + " is not a list");
    return v;
}

template <typename E>
E enum_field(const Json& object, const char* key, const std::string& where,
             std::optional<E> (*from_name)(std::string_view)) {
    const std::string& name = string_field(object, key, where);
    auto value = from_name(name);
    if (!value) fail(where + "." + key + " has the unknown value \"" + name + "\"");
    return *value;
}

}  // namespace duel::detail
