// Any text as a state or a view: refused without change, or loaded to a state that saves
// to the same JSON (also as directly written text), loads again, resolves turns and replays
// its own records.
#include "fuzz_common.h"

#include "rules/game_view.h"

using namespace duel;
using fuzz::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RulesPtr& rules = fuzz::builtin_rules();
    const Json object = Json::parse(fuzz::as_text(data, size), nullptr, false);
    if (object.is_discarded()) return 0;
    GameView view;
    view.init_json(rules, object);
    GameState state = fuzz::mid_duel();
    if (!state.init_json(rules, object)) {
        if (state.as_json() != fuzz::mid_duel().as_json())
            fuzz::broken("a refused state replaced the one before");
        return 0;
    }
    const Json saved = state.as_json();
    GameState again;
    if (!again.init_json(rules, saved) || again.as_json() != saved)
        fuzz::broken("a loaded state does not round-trip");
    // Both players cast the first spell of their first book when they may, else nothing.
    Turn turn;
    for (int p = 0; p < 2; ++p) {
        const PlayerRecord& rec = state.players()[static_cast<std::size_t>(p)];
        Action a{rec.books.front()->get_spells().at(1)};
        if (state.is_valid_action(p, a)) turn[static_cast<std::size_t>(p)] = a;
    }
    if (state.as_json_text() != saved.dump())
        fuzz::broken("the state's text is not its tree's dump");
    GameState before = state;
    GameState by_text = state;
    const Json records = state.simulate_events(turn);
    if (by_text.simulate_events_text(turn) != records.dump())
        fuzz::broken("the records' text is not their dump");
    for (const Json& r : records) {
        if (!before.apply_event(r)) fuzz::broken("a record of the turn does not replay");
    }
    if (!(before.core() == state.core())) fuzz::broken("the replay differs from the resolved turn");
    state.winners();
    return 0;
}
