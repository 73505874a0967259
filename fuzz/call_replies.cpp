// Any text as a message from the server, read as the reply of every call and as every push of
// the table: no crash, and a message that reads well writes back to a message that reads the
// same (nothing is half-filled).
#include <string>

#include "fuzz_common.h"
#include "rules/bounded_json.h"
#include "rules/calls.h"
#include "rules/rules_log.h"

using namespace duel;
using fuzz::Json;

namespace {

template <class T>
void read_and_round_trip(const Json& message) {
    std::optional<T> read = calls::read<T>(message);
    if (!read) return;
    Json written = Json::object();
    calls::write_record(*read, written);
    std::optional<T> again = calls::read<T>(written);
    if (!again) fuzz::broken("a record that reads well does not read back from its own form");
    Json rewritten = Json::object();
    calls::write_record(*again, rewritten);
    if (rewritten != written) fuzz::broken("a record reads back as another");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        set_rules_log_sink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    Json message;
    if (read_bounded_json(std::string_view(reinterpret_cast<const char*>(data), size), message) !=
        JsonRead::ok)
        return 0;
    std::apply([&](auto... c) { (read_and_round_trip<typename decltype(c)::Reply>(message), ...); },
               calls::Calls());
    std::apply(
        [&](auto... c) { (read_and_round_trip<typename decltype(c)::Request>(message), ...); },
        calls::Calls());
    std::apply(
        [&](auto... p) { (read_and_round_trip<typename decltype(p)::Message>(message), ...); },
        calls::Pushes());
    return 0;
}
