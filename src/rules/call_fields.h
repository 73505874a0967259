#pragma once
// The fields of a message as data: each record (a request, a reply, a push, an entry of a list)
// lists its fields with `static constexpr auto fields()`, and the templates below read and
// write any record from that list. The JSON work itself is done by the plain functions of
// calls.cpp, so a file that includes this header never compiles the JSON library.
//
// A member's type says what its field holds and whether it must be there:
//   std::string, bool, int, int64_t         a text, a boolean, an integer
//   std::vector<std::string>, <int>         an array of them; one wrong element spoils it
//   JsonObject, JsonArray                   an object or array kept as it came
//   a record, std::vector<record>           an object, or an array of them: an entry that
//                                           cannot be read is dropped alone, with a log line
//   std::optional<any of these>             the field may be absent (or null)
// `nullable_field`s are required but may be null (they are written as null when empty).
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace duel::calls {

using Json = nlohmann::ordered_json;

// An object or array of a message, kept whole for the rules library's own readers.
struct JsonObject {
    std::shared_ptr<const Json> value;
    const Json& operator*() const { return *value; }
    const Json* operator->() const { return value.get(); }
};
struct JsonArray {
    std::shared_ptr<const Json> value;
    const Json& operator*() const { return *value; }
    const Json* operator->() const { return value.get(); }
};

enum class Presence { required, optional, nullable };

template <class S, class M>
struct Field {
    using Member = M;
    std::string_view key;
    M S::*member;
    Presence presence;
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view key, M S::*member) {
    return {key, member, Presence::required};
}
template <class S, class M>
constexpr Field<S, std::optional<M>> optional_field(std::string_view key,
                                                    std::optional<M> S::*member) {
    return {key, member, Presence::optional};
}
template <class S, class M>
constexpr Field<S, std::optional<M>> nullable_field(std::string_view key,
                                                    std::optional<M> S::*member) {
    return {key, member, Presence::nullable};
}

template <class T>
concept Record = requires {
    T::fields();
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Item = T;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Item = T;
};

// The plain JSON operations the templates are made of (calls.cpp).
namespace detail {
const Json* member(const Json& object, std::string_view key);  // null when absent
bool is_null(const Json& value);
bool is_object(const Json& value);
bool is_array(const Json& value);
size_t size(const Json& array);
const Json& at(const Json& array, size_t index);
bool get(const Json& value, std::string& out);
bool get(const Json& value, bool& out);
bool get(const Json& value, int& out);
bool get(const Json& value, int64_t& out);
bool get(const Json& value, JsonObject& out);
bool get(const Json& value, JsonArray& out);

void put(Json& object, std::string_view key, const std::string& value);
void put(Json& object, std::string_view key, bool value);
void put(Json& object, std::string_view key, int value);
void put(Json& object, std::string_view key, int64_t value);
void put(Json& object, std::string_view key, const JsonObject& value);
void put(Json& object, std::string_view key, const JsonArray& value);
void put_null(Json& object, std::string_view key);
Json& put_object(Json& object, std::string_view key);  // a new empty object under the key
Json& put_array(Json& object, std::string_view key);   // a new empty array under the key
void append(Json& array, const std::string& value);
void append(Json& array, int value);
Json& append_object(Json& array);

// Logged once for each list entry dropped.
void log_dropped_entry(std::string_view list_key, std::string_view problem);

// A new empty object, owned, and its compact text.
class Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    Json& root() { return *json_; }
    std::string text() const;

private:
    std::unique_ptr<Json> json_;
};

}  // namespace detail

template <Record T>
bool read_record(const Json& object, T& out, std::string& problem);
template <Record T>
void write_record(const T& record, Json& object);

namespace detail {

// Reads the value of one field into `out`; false, with `problem` naming it, when it is wrong.
template <class M>
bool read_value(const Json& value, M& out, std::string_view key, std::string& problem) {
    auto wrong = [&](std::string_view what) {
        problem = std::string(key) + " " + std::string(what);
        return false;
    };
    if constexpr (Record<M>) {
        if (!is_object(value)) return wrong("is not an object");
        std::string inner;
        if (!read_record(value, out, inner)) return wrong("has " + inner);
        return true;
    } else if constexpr (IsVector<M>::value) {
        using Item = typename IsVector<M>::Item;
        if (!is_array(value)) return wrong("is not an array");
        out.clear();
        for (size_t i = 0; i < size(value); ++i) {
            Item item{};
            std::string inner;
            if constexpr (Record<Item>) {
                if (!is_object(at(value, i)) || !read_record(at(value, i), item, inner)) {
                    log_dropped_entry(key, inner.empty() ? "is not an object" : inner);
                    continue;
                }
            } else if (!get(at(value, i), item)) {
                return wrong("holds an element of the wrong type");
            }
            out.push_back(std::move(item));
        }
        return true;
    } else {
        if (!get(value, out)) return wrong("has the wrong type");
        return true;
    }
}

template <class S, class M>
bool read_field(const Json& object, const Field<S, M>& f, S& out, std::string& problem) {
    const Json* value = member(object, f.key);
    if constexpr (IsOptional<M>::value) {
        (out.*f.member).reset();
        if (!value || is_null(*value)) {
            if (!value && f.presence == Presence::nullable) {
                problem = std::string(f.key) + " is missing";
                return false;
            }
            return true;
        }
        typename IsOptional<M>::Item item{};
        if (!read_value(*value, item, f.key, problem)) return false;
        out.*f.member = std::move(item);
        return true;
    } else {
        if (!value) {
            problem = std::string(f.key) + " is missing";
            return false;
        }
        return read_value(*value, out.*f.member, f.key, problem);
    }
}

template <class M>
void write_value(Json& object, std::string_view key, const M& value) {
    if constexpr (Record<M>) {
        write_record(value, put_object(object, key));
    } else if constexpr (IsVector<M>::value) {
        Json& array = put_array(object, key);
        for (const auto& item : value) {
            if constexpr (Record<typename IsVector<M>::Item>)
                write_record(item, append_object(array));
            else
                append(array, item);
        }
    } else {
        put(object, key, value);
    }
}

template <class S, class M>
void write_field(Json& object, const Field<S, M>& f, const S& record) {
    const M& value = record.*f.member;
    if constexpr (IsOptional<M>::value) {
        if (value)
            write_value(object, f.key, *value);
        else if (f.presence == Presence::nullable)
            put_null(object, f.key);
    } else {
        write_value(object, f.key, value);
    }
}

}  // namespace detail

// Reads a record from a JSON object: unknown fields are ignored; a required field that is
// missing, or any field of the wrong type, fails the whole record (`problem` says which).
template <Record T>
bool read_record(const Json& object, T& out, std::string& problem) {
    return std::apply(
        [&](const auto&... f) { return (detail::read_field(object, f, out, problem) && ...); },
        T::fields());
}

template <Record T>
std::optional<T> read(const Json& object, std::string* problem = nullptr) {
    T out{};
    std::string why;
    if (!detail::is_object(object))
        why = "the message is not an object";
    else if (read_record(object, out, why))
        return out;
    if (problem) *problem = why;
    return std::nullopt;
}

// Writes the record's fields into an object, in the order of its field list.
template <Record T>
void write_record(const T& record, Json& object) {
    std::apply([&](const auto&... f) { (detail::write_field(object, f, record), ...); },
               T::fields());
}

// One field of a record as the table describes it.
struct FieldInfo {
    std::string key;
    std::string kind;
    Presence presence;
    std::vector<FieldInfo> fields;  // a record's, or a list of records' entries'
};

template <Record T>
std::vector<FieldInfo> describe();

namespace detail {
// The kind of a member's type, in words.
template <class M>
std::string kind_of() {
    if constexpr (IsOptional<M>::value)
        return kind_of<typename IsOptional<M>::Item>();
    else if constexpr (std::is_same_v<M, std::string>)
        return "text";
    else if constexpr (std::is_same_v<M, bool>)
        return "bool";
    else if constexpr (std::is_integral_v<M>)
        return "integer";
    else if constexpr (std::is_same_v<M, JsonObject> || Record<M>)
        return "object";
    else if constexpr (std::is_same_v<M, JsonArray>)
        return "array";
    else if constexpr (IsVector<M>::value) {
        using Item = typename IsVector<M>::Item;
        if constexpr (Record<Item>)
            return "array of objects";
        else
            return "array of " + kind_of<Item>() + "s";
    }
}

template <class M>
std::vector<FieldInfo> inner_fields() {
    if constexpr (IsOptional<M>::value)
        return inner_fields<typename IsOptional<M>::Item>();
    else if constexpr (Record<M>)
        return describe<M>();
    else if constexpr (IsVector<M>::value) {
        if constexpr (Record<typename IsVector<M>::Item>)
            return describe<typename IsVector<M>::Item>();
        else
            return {};
    } else
        return {};
}
}  // namespace detail

template <Record T>
std::vector<FieldInfo> describe() {
    std::vector<FieldInfo> out;
    std::apply(
        [&](const auto&... f) {
            (out.push_back(FieldInfo{
                 std::string(f.key),
                 detail::kind_of<typename std::remove_cvref_t<decltype(f)>::Member>(), f.presence,
                 detail::inner_fields<typename std::remove_cvref_t<decltype(f)>::Member>()}),
             ...);
        },
        T::fields());
    return out;
}

}  // namespace duel::calls
