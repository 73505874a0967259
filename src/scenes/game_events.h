#pragma once
// The duel screen's playback in batches: taking the next tick's batch of mutually compatible
// events off the events still to play.
#include "rules/event.h"

#include <deque>
#include <vector>

namespace duel {

// Removes the next batch from the front of `events`: each event joins when it is compatible
// with every event already taken (the first rule that applies decides):
//  1. a time point joins anything;
//  2. after a time point other than spells_fired and spells_hit_or_countered, nothing else;
//  3. an amount change, duration change or expiry of a player's sticky does not join a new
//     sticky on that player, nor an amount change of the same sticky;
//  4. an effect does not join an effect of the same kind on the same player;
//  5. a mana effect does not join a cast by its target;
//  6. anything else joins.
// A time point that would open the batch is dropped, neither shown nor returned. Empty only
// when `events` ran out. Each event is judged against a summary of the batch, not against
// every event in it, so a turn takes time in proportion to its events. Players are 0 and 1,
// as the rules library gives them.
std::vector<Ev> take_event_batch(std::deque<Ev>& events);

}  // namespace duel
