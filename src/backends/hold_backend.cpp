/*
 * Makes the backend for a new duel and moves it into the global slot, giving the caller a
 * reference or pointer that owns nothing. Only a replay can turn out not to be makeable, so only
 * that call returns a pointer.
 */
#include "backends/hold_backend.h"

#include "backends/online.h"
#include "backends/random_ai.h"
#include "backends/replay.h"
#include "backends/tutorial.h"
#include "global/global.h"

namespace duel {

namespace {

// Made first, then held: while it is made, `global` still holds the duel before it.
template <class T>
T& hold(std::unique_ptr<T> made) {
    // Taken before the move, which empties `made`; the object stays where it is, so the reference
    // remains good.
    T& held = *made;
    global().backend = std::move(made);
    return held;
}

}  // namespace

OnlineBackend& hold_online_backend(std::optional<std::string> friend_code) {
    return hold(std::make_unique<OnlineBackend>(std::move(friend_code)));
}

RandomAiBackend& hold_ai_backend() { return hold(std::make_unique<RandomAiBackend>()); }

TutorialBackend& hold_tutorial_backend() { return hold(std::make_unique<TutorialBackend>()); }

ReplayBackend* hold_replay_backend(std::shared_ptr<GameRules> rules, const Json& final_state,
                                   int view_player_id, const std::string& opponent_name) {
    std::unique_ptr<ReplayBackend> replay =
        ReplayBackend::create(std::move(rules), final_state, view_player_id, opponent_name);
    return replay ? &hold(std::move(replay)) : nullptr;
}

}  // namespace duel
