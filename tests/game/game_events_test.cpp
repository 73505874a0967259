// The duel screen's batching of event records: the compatibility rules and how a tick's
// batch is taken, as one table of the documented examples and the rules' consequences.
#include "scenes/game_events.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace duel {
namespace {

Json point(const std::string& p) { return {{"type", "time_point"}, {"point", p}}; }
Json fire(int player, int index = 0) {
    return {{"type", "fire_spell"}, {"player", player}, {"index", index}};
}
Json effect(const std::string& kind, int target) {
    return {{"type", "effect"}, {"player", 1 - target}, {"index", 0},
            {"effect", {{"kind", kind}, {"target_player", target}}}};
}
Json sticky(const std::string& type, int player, int index) {
    return {{"type", type}, {"player", player}, {"sticky_index", index}};
}
Json plain(const std::string& type, int player = 0) { return {{"type", type}, {"player", player}}; }

struct Pair {
    const char* what;
    Json first, second;
    bool compatible;
};

TEST(EventsCompatible, DocumentedPairs) {
    const Pair pairs[] = {
        {"a time point joins anything", fire(0), point("turn_end"), true},
        {"a time point joins a closing time point", point("turn_end"), point("position_end"), true},
        {"after spells_fired the batch goes on", point("spells_fired"), fire(1), true},
        {"after spells_hit_or_countered too", point("spells_hit_or_countered"), effect("health", 0), true},
        {"after another point it ends", point("position_end"), fire(0), false},
        {"after an unnamed point it ends", point("some_new_point"), effect("health", 1), false},
        {"a point without a value ends it", Json{{"type", "time_point"}}, fire(0), false},
        {"new sticky, then its holder's expiry", effect("sticky", 1), sticky("sticky_expired", 1, 0), false},
        {"new sticky, then the other's expiry", effect("sticky", 1), sticky("sticky_expired", 0, 0), true},
        {"new sticky, then its holder's amount", effect("sticky", 0), sticky("sticky_amount_changed", 0, 2), false},
        {"new sticky, then its holder's duration", effect("sticky", 0), sticky("sticky_duration_changed", 0, 1), false},
        {"new sticky, then its holder's activation", effect("sticky", 0), sticky("sticky_activated", 0, 0), true},
        {"amount twice on one sticky", sticky("sticky_amount_changed", 1, 0), sticky("sticky_amount_changed", 1, 0), false},
        {"amount on two stickies", sticky("sticky_amount_changed", 1, 0), sticky("sticky_amount_changed", 1, 1), true},
        {"amount then expiry of one sticky", sticky("sticky_amount_changed", 0, 1), sticky("sticky_expired", 0, 1), false},
        {"amount on one player's, expiry on the other's", sticky("sticky_amount_changed", 0, 1), sticky("sticky_expired", 1, 1), true},
        {"duration then expiry of one sticky", sticky("sticky_duration_changed", 0, 0), sticky("sticky_expired", 0, 0), true},
        {"two health effects on one player", effect("health", 0), effect("health", 0), false},
        {"health effects on two players", effect("health", 0), effect("health", 1), true},
        {"health then mana on one player", effect("health", 0), effect("mana", 0), true},
        {"two tech effects on one player", effect("tech", 1), effect("tech", 1), false},
        {"a cast, then its caster's mana", fire(0), effect("mana", 0), false},
        {"a cast, then the other's mana", fire(0), effect("mana", 1), true},
        {"a cast, then its caster's health", fire(1), effect("health", 1), true},
        {"two casts", fire(0), fire(1), true},
        {"a cast and its mana record", fire(0), plain("player_mp"), true},
        {"unknown types share a tick", plain("something_new"), plain("another"), true},
        {"records that are no objects", Json::array(), Json(3), true},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(events_compatible(p.first, p.second), p.compatible) << p.what;
}

// The ticks the playback would show: each batch's types, joined.
std::vector<std::string> ticks(std::vector<Json> events) {
    std::vector<std::string> out;
    while (!events.empty()) {
        std::ostringstream tick;
        const char* gap = "";
        for (const Json& e : take_event_batch(events)) {
            tick << gap << e["type"].get<std::string>();
            if (e.contains("point")) tick << ":" << e["point"].get<std::string>();
            gap = " ";
        }
        out.push_back(tick.str());
    }
    return out;
}

struct Sequence {
    const char* what;
    std::vector<Json> events;
    std::vector<std::string> ticks;
};

TEST(EventBatches, DocumentedSequences) {
    const Sequence sequences[] = {
        {"a leading time point is dropped and the next record opens the batch",
         {point("turn_start"), fire(0), fire(1)}, {"fire_spell fire_spell"}},
        {"time points after a batch all join it",
         {fire(0), point("spells_fired"), point("position_end"), point("turn_end"), fire(1)},
         {"fire_spell time_point:spells_fired time_point:position_end time_point:turn_end",
          "fire_spell"}},
        {"after spells_fired the batch goes on, after position_end it ends",
         {fire(0), point("spells_fired"), effect("health", 1), point("position_end"), effect("health", 0)},
         {"fire_spell time_point:spells_fired effect time_point:position_end", "effect"}},
        {"a cast and its caster's mana take two ticks",
         {fire(0), effect("mana", 0)}, {"fire_spell", "effect"}},
        {"a cast and the other's mana share one",
         {fire(0), effect("mana", 1)}, {"fire_spell effect"}},
        {"two health effects on one player take two ticks, on two players one",
         {effect("health", 1), effect("health", 1), effect("health", 0)},
         {"effect", "effect effect"}},
        {"a new sticky and its holder's expiry take two ticks",
         {effect("sticky", 1), sticky("sticky_expired", 1, 0)}, {"effect", "sticky_expired"}},
        {"a new sticky and the other's expiry share one",
         {effect("sticky", 1), sticky("sticky_expired", 0, 0)}, {"effect sticky_expired"}},
        {"one sticky's amount twice takes two ticks, two stickies' one",
         {sticky("sticky_amount_changed", 0, 0), sticky("sticky_amount_changed", 0, 1),
          sticky("sticky_amount_changed", 0, 0)},
         {"sticky_amount_changed sticky_amount_changed", "sticky_amount_changed"}},
        {"every record already taken is asked, not only the last",
         {fire(0), fire(1), effect("mana", 0)}, {"fire_spell fire_spell", "effect"}},
        {"only time points: nothing is shown", {point("turn_start"), point("turn_end")}, {""}},
    };
    for (const Sequence& s : sequences) EXPECT_EQ(ticks(s.events), s.ticks) << s.what;
}

TEST(EventBatches, OneBatchLeavesTheRestInOrder) {
    std::vector<Json> events{fire(0), effect("mana", 0), fire(1)};
    const std::vector<Json> batch = take_event_batch(events);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0], fire(0));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], effect("mana", 0));
    EXPECT_EQ(events[1], fire(1));
    std::vector<Json> none;
    EXPECT_TRUE(take_event_batch(none).empty());
}

}  // namespace
}  // namespace duel
