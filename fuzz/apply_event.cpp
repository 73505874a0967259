// Any text as event records on a duel in progress: each applies or is refused without any
// change, and the state stays one that saves, loads and resolves.
#include "fuzz_common.h"

using namespace duel;
using fuzz::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json input = Json::parse(fuzz::as_text(data, size), nullptr, false);
    if (input.is_discarded()) return 0;
    const Json records = input.is_array() ? input : Json::array({input});
    GameState state = fuzz::mid_duel();
    for (const Json& r : records) {
        const Json before = state.as_json();
        if (!state.apply_event(r) && state.as_json() != before)
            fuzz::broken("a refused record changed the state");
    }
    state.winners();
    state.simulate_events({});
    state.as_json().dump();
    return 0;
}
