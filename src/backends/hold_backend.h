#pragma once
// The one place the client makes backends. Each call makes the backend of a new duel, puts it
// into `global`'s slot, which owns it (a backend held before is released once the new one
// is there), and returns it. The screens reach it through the slot; the duel screen is handed
// it as a weak reference when the scene changes (SceneLoader, BackendScreen).
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace duel {

using Json = nlohmann::ordered_json;

class GameRules;
class OnlineBackend;
class RandomAiBackend;
class ReplayBackend;
class TutorialBackend;

// A duel through the game server: open matchmaking, or with the friend of `friend_code` (a
// challenge sent or accepted). The rejoin of an active game starts from one as well.
OnlineBackend& hold_online_backend(std::optional<std::string> friend_code = std::nullopt);
RandomAiBackend& hold_ai_backend();
TutorialBackend& hold_tutorial_backend();
// A stored duel watched again under `rules`, the set it was played under; null, with the slot
// left as it is, when it cannot be replayed (ReplayBackend::create).
ReplayBackend* hold_replay_backend(std::shared_ptr<GameRules> rules, const Json& final_state,
                                   int view_player_id, const std::string& opponent_name);

}  // namespace duel
