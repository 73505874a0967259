// The JSON operations of the field lists, and the table of calls and pushes as data.
#include "rules/calls.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "rules/rules_log.h"

namespace duel::calls {
namespace detail {

// A value that is not an object gives null just like an absent key, so `read_field` treats both as
// a missing field. The pointer leads into `object` and holds only while that object is unchanged.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool is_null(const Json& value) { return value.is_null(); }
bool is_object(const Json& value) { return value.is_object(); }
bool is_array(const Json& value) { return value.is_array(); }
size_t size(const Json& array) { return array.size(); }
// The index is not checked here: it must be below `size(array)`, as in the loop of `read_value`.
const Json& at(const Json& array, size_t index) { return array[index]; }

bool get(const Json& value, std::string& out) {
    // The type is tested first because the library's `get` throws on a mismatch, while callers
    // expect false and an untouched `out`.
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

bool get(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

bool get(const Json& value, int64_t& out) {
    // The parser stores non-negative integers as unsigned, so 5 takes this branch and -5 the one
    // below. 9223372036854775808 is refused here instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v > uint64_t(std::numeric_limits<int64_t>::max())) return false;
        out = int64_t(v);
        return true;
    }
    // This test is also true for unsigned values, so the range check above must come first. A
    // float such as 1.0 fails it.
    if (!value.is_number_integer()) return false;
    out = value.get<int64_t>();
    return true;
}

bool get(const Json& value, int& out) {
    int64_t wide = 0;
    // Reading through 64 bits lets 3000000000 be refused rather than cut down to a negative int.
    if (!get(value, wide) || wide < std::numeric_limits<int>::min() ||
        wide > std::numeric_limits<int>::max())
        return false;
    out = int(wide);
    return true;
}

bool get(const Json& value, JsonObject& out) {
    if (!value.is_object()) return false;
    // A deep copy, so the record can outlive the message it was read from; copies of the record
    // then share this one constant value.
    out.value = std::make_shared<const Json>(value);
    return true;
}

bool get(const Json& value, JsonArray& out) {
    if (!value.is_array()) return false;
    out.value = std::make_shared<const Json>(value);
    return true;
}

void put(Json& object, std::string_view key, const std::string& value) {
    object[std::string(key)] = value;
}
void put(Json& object, std::string_view key, bool value) { object[std::string(key)] = value; }
void put(Json& object, std::string_view key, int value) { object[std::string(key)] = value; }
void put(Json& object, std::string_view key, int64_t value) { object[std::string(key)] = value; }

void put(Json& object, std::string_view key, const JsonObject& value) {
    // An unset value is written as {}, so the field keeps its type for the reader.
    object[std::string(key)] = value.value ? *value.value : Json::object();
}

void put(Json& object, std::string_view key, const JsonArray& value) {
    object[std::string(key)] = value.value ? *value.value : Json::array();
}

void put_null(Json& object, std::string_view key) { object[std::string(key)] = nullptr; }

Json& put_object(Json& object, std::string_view key) {
    // The ordered object keeps its members in a vector, so adding another key to `object` can
    // invalidate this reference. `write_value` fills the child before the next field is added.
    Json& made = object[std::string(key)];
    made = Json::object();
    return made;
}

Json& put_array(Json& object, std::string_view key) {
    Json& made = object[std::string(key)];
    made = Json::array();
    return made;
}

void append(Json& array, const std::string& value) { array.push_back(value); }
void append(Json& array, int value) { array.push_back(value); }

Json& append_object(Json& array) {
    array.push_back(Json::object());
    // Valid until the next append, which may move the elements.
    return array.back();
}

void log_dropped_entry(std::string_view list_key, std::string_view problem) {
    rules_log("Dropped an entry of " + std::string(list_key) + " that " + std::string(problem) +
              ".");
}

Builder::Builder() : json_(std::make_unique<Json>(Json::object())) {}
// Defined here because destroying the `unique_ptr` needs the complete JSON type, which the header
// only declares.
Builder::~Builder() = default;

// Invalid UTF-8 in a user-typed text is replaced rather than thrown on.
std::string Builder::text() const {
    // The indent of -1 gives compact text, and line feeds inside strings are escaped, so the
    // result is one line.
    return json_->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace detail

namespace {

template <class C>
MessageInfo call_info() {
    return MessageInfo{C::name,
                       false,
                       C::login,
                       std::span<const int>(C::codes),
                       describe<typename C::Request>(),
                       describe<typename C::Reply>()};
}

template <class P>
MessageInfo push_info() {
    // A push's fields go in the `reply` slot; its codes and request stay empty.
    return MessageInfo{P::name, true, false, {}, {}, describe<typename P::Message>()};
}

std::vector<MessageInfo> make_table() {
    std::vector<MessageInfo> out;
    // The tuple's elements serve only for their types; the fold keeps the order of the list.
    std::apply([&](auto... c) { (out.push_back(call_info<decltype(c)>()), ...); }, Calls());
    std::apply([&](auto... p) { (out.push_back(push_info<decltype(p)>()), ...); }, Pushes());
    return out;
}

}  // namespace

const std::vector<MessageInfo>& table() {
    // Built once on first use and never changed, so the pointers `find` returns stay valid.
    static const std::vector<MessageInfo> made = make_table();
    return made;
}

const MessageInfo* find(std::string_view name) {
    for (const MessageInfo& m : table())
        if (m.name == name) return &m;
    return nullptr;
}

bool is_call(std::string_view name) {
    const MessageInfo* m = find(name);
    return m && !m->is_push;
}

}  // namespace duel::calls
