#pragma once
// The duel screen's playback in batches: which event records may be shown in one tick, and
// taking the next tick's batch off the records still to play.
#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace duel {

using Json = nlohmann::ordered_json;

// Whether `second` may be shown in the same tick as `first` (the first rule that applies
// decides; records missing keys compare as null and are never a fault).
bool events_compatible(const Json& first, const Json& second);

// Removes the next batch from the front of `events`: records compatible with every record
// already taken; a "time_point" that would open the batch is dropped, neither shown nor
// returned. Empty only when `events` ran out.
std::vector<Json> take_event_batch(std::vector<Json>& events);

}  // namespace duel
