// The duel screen's batching of events: the compatibility rules as one table of the
// documented pairs, the documented sequences, and the batches of random turns compared with
// the pairwise rule taken literally (every event already taken asked about the next), kept
// here as the reference.
#include "scenes/game_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

namespace duel {
namespace {

Ev point(Point p) { return {.type = EvType::TIME_POINT, .point = p}; }
Ev fire(int player, int index = 0) {
    return {.type = EvType::FIRE_SPELL, .player = player, .index = index};
}
// The acting player is set to the opponent of the target, so effect(EK_HEALTH, 0) comes from
// player 1. The pairwise rule reads only kind and target of an effect, which is why the table can
// leave the actor implicit.
Ev effect(EffectKind kind, int target) {
    return {
        .type = EvType::EFFECT, .player = 1 - target, .index = 0, .target = target, .kind = kind};
}
// Here `player` is the holder of the sticky and `index` its place among that player's stickies. An
// effect names the same holder in `target`, so the rules compare `target` with `player` across the
// two event types.
Ev sticky(EvType type, int player, int index) {
    return {.type = type, .player = player, .index = index};
}
Ev plain(EvType type, int player = 0) { return {.type = type, .player = player}; }

// The pairwise rule as written: whether `second` may be shown in the same tick as `first`.
bool reference_compatible(const Ev& first, const Ev& second) {
    // This must come before the next test: a time point may follow even a point that closes the
    // batch, so POSITION_END and then TURN_END share a tick.
    if (second.type == EvType::TIME_POINT) return true;
    // Any time point but these two shuts the batch to everything except further time points.
    if (first.type == EvType::TIME_POINT && first.point != Point::SPELLS_FIRED &&
        first.point != Point::SPELLS_HIT_OR_COUNTERED)
        return false;
    // STICKY_ACTIVATED is left out on purpose of the rule: an activation may share the tick in
    // which its holder gained a sticky.
    if (second.type == EvType::STICKY_AMOUNT || second.type == EvType::STICKY_DURATION ||
        second.type == EvType::STICKY_EXPIRED) {
        // The new sticky's index is not consulted, so a change to any sticky of that holder has to
        // wait, while the other player's stickies are unaffected.
        if (first.type == EvType::EFFECT && first.kind == EK_STICKY &&
            first.target == second.player)
            return false;
        // Only an amount change blocks later changes, and only on the same sticky. The relation is
        // therefore not symmetric: amount then duration splits, duration then amount does not.
        if (first.type == EvType::STICKY_AMOUNT && first.player == second.player &&
            first.index == second.index)
            return false;
    }
    // Index and acting player do not matter here. Two EK_STICKY effects on one target also split,
    // whatever stickies they bring.
    if (first.type == EvType::EFFECT && second.type == EvType::EFFECT &&
        first.kind == second.kind && first.target == second.target)
        return false;
    // Only mana landing on the caster splits from the cast; fire(0) followed by effect(EK_MANA, 1)
    // stays in one tick.
    if (first.type == EvType::FIRE_SPELL && second.type == EvType::EFFECT &&
        second.kind == EK_MANA && second.target == first.player)
        return false;
    return true;
}

// The batch taken literally: the next event joins when every event already taken allows it.
std::vector<Ev> reference_batch(std::deque<Ev>& events) {
    std::vector<Ev> batch;
    while (!events.empty()) {
        const Ev next = events.front();
        // With an empty batch all_of is true, so the first event is taken whatever it is. Each
        // call on a non-empty deque thus removes at least one event, which is what lets the loop
        // in batches() end.
        if (!std::all_of(batch.begin(), batch.end(),
                         [&next](const Ev& shown) { return reference_compatible(shown, next); }))
            break;
        // Popping comes after the question, so a refused event stays at the front and opens the
        // next batch.
        events.pop_front();
        // A leading time point is consumed but not recorded, so it restricts nothing: TURN_START
        // then fire(0) gives a batch holding just the cast. If the deque runs out here, the batch
        // returned is empty.
        if (batch.empty() && next.type == EvType::TIME_POINT) continue;
        batch.push_back(next);
    }
    return batch;
}

using Batcher = std::vector<Ev> (*)(std::deque<Ev>&);

// The batches a whole turn makes.
std::vector<std::vector<Ev>> batches(std::deque<Ev> events, Batcher take) {
    // The deque is taken by value and drained, so the caller's events survive and can be handed to
    // a second batcher. An empty batch is kept as an entry, not skipped.
    std::vector<std::vector<Ev>> out;
    while (!events.empty()) out.push_back(take(events));
    return out;
}

// `compatible` is about this order only; swapping `first` and `second` may change the answer.
struct Pair {
    const char* what;
    Ev first, second;
    bool compatible;
};

// An OTHER event opens the batch, so that `first` is judged as a member of it even when it
// is a time point (which would be dropped at the head); OTHER itself forbids nothing.
TEST(EventBatches, DocumentedPairs) {
    const Pair pairs[] = {
        {"a time point joins anything", fire(0), point(Point::TURN_END), true},
        {"a time point joins a closing time point", point(Point::TURN_END),
         point(Point::POSITION_END), true},
        {"after spells_fired the batch goes on", point(Point::SPELLS_FIRED), fire(1), true},
        {"after spells_hit_or_countered too", point(Point::SPELLS_HIT_OR_COUNTERED),
         effect(EK_HEALTH, 0), true},
        {"after another point it ends", point(Point::POSITION_END), fire(0), false},
        {"after the turn's start it ends", point(Point::TURN_START), effect(EK_HEALTH, 1), false},
        {"new sticky, then its holder's expiry", effect(EK_STICKY, 1),
         sticky(EvType::STICKY_EXPIRED, 1, 0), false},
        {"new sticky, then the other's expiry", effect(EK_STICKY, 1),
         sticky(EvType::STICKY_EXPIRED, 0, 0), true},
        {"new sticky, then its holder's amount", effect(EK_STICKY, 0),
         sticky(EvType::STICKY_AMOUNT, 0, 2), false},
        {"new sticky, then its holder's duration", effect(EK_STICKY, 0),
         sticky(EvType::STICKY_DURATION, 0, 1), false},
        {"new sticky, then its holder's activation", effect(EK_STICKY, 0),
         sticky(EvType::STICKY_ACTIVATED, 0, 0), true},
        {"amount twice on one sticky", sticky(EvType::STICKY_AMOUNT, 1, 0),
         sticky(EvType::STICKY_AMOUNT, 1, 0), false},
        {"amount on two stickies", sticky(EvType::STICKY_AMOUNT, 1, 0),
         sticky(EvType::STICKY_AMOUNT, 1, 1), true},
        {"amount then expiry of one sticky", sticky(EvType::STICKY_AMOUNT, 0, 1),
         sticky(EvType::STICKY_EXPIRED, 0, 1), false},
        {"amount then duration of one sticky", sticky(EvType::STICKY_AMOUNT, 0, 1),
         sticky(EvType::STICKY_DURATION, 0, 1), false},
        {"amount on one player's, expiry on the other's", sticky(EvType::STICKY_AMOUNT, 0, 1),
         sticky(EvType::STICKY_EXPIRED, 1, 1), true},
        {"duration then expiry of one sticky", sticky(EvType::STICKY_DURATION, 0, 0),
         sticky(EvType::STICKY_EXPIRED, 0, 0), true},
        {"two health effects on one player", effect(EK_HEALTH, 0), effect(EK_HEALTH, 0), false},
        {"health effects on two players", effect(EK_HEALTH, 0), effect(EK_HEALTH, 1), true},
        {"health then mana on one player", effect(EK_HEALTH, 0), effect(EK_MANA, 0), true},
        {"two tech effects on one player", effect(EK_TECH, 1), effect(EK_TECH, 1), false},
        {"two new stickies on one player", effect(EK_STICKY, 1), effect(EK_STICKY, 1), false},
        {"a cast, then its caster's mana", fire(0), effect(EK_MANA, 0), false},
        {"a cast, then the other's mana", fire(0), effect(EK_MANA, 1), true},
        {"a cast, then its caster's health", fire(1), effect(EK_HEALTH, 1), true},
        {"a cast, then its caster's regeneration", fire(1), effect(EK_REGEN, 1), true},
        {"two casts", fire(0), fire(1), true},
        {"a cast and its mana record", fire(0), plain(EvType::PLAYER_MP), true},
        {"events the client does not name share a tick", plain(EvType::OTHER), plain(EvType::OTHER),
         true},
        {"a turn's actions and a cast", plain(EvType::TURN_ACTIONS), fire(0), true},
    };
    // Running both batchers over the table also pins the reference itself, on which the random
    // comparison below relies.
    for (const Batcher take : {&take_event_batch, &reference_batch}) {
        for (const Pair& p : pairs) {
            EXPECT_EQ(reference_compatible(p.first, p.second), p.compatible) << p.what;
            // A compatible pair gives one batch of three events. Otherwise `second` is refused and
            // opens a batch of its own, giving two.
            const auto taken = batches({plain(EvType::OTHER), p.first, p.second}, take);
            EXPECT_EQ(taken.size() == 1, p.compatible) << p.what;
        }
    }
}

// The ticks the playback shows: each batch's types, joined.
std::vector<std::string> ticks(std::deque<Ev> events) {
    std::vector<std::string> out;
    for (const std::vector<Ev>& batch : batches(std::move(events), &take_event_batch)) {
        std::ostringstream tick;
        // The separator is empty for the first event and a space afterwards, so a batch without
        // events becomes "", the tick expected when a turn holds only time points.
        const char* gap = "";
        for (const Ev& e : batch) {
            tick << gap << event_type_name(e.type);
            gap = " ";
        }
        out.push_back(tick.str());
    }
    return out;
}

// `ticks` holds the expected strings, one per batch, with type names separated by single spaces.
// Types alone are compared, so players and indexes do not show in a mismatch.
struct Sequence {
    const char* what;
    std::deque<Ev> events;
    std::vector<std::string> ticks;
};

TEST(EventBatches, DocumentedSequences) {
    // In the case of one sticky's amount twice, the third event clashes with the first and not
    // with the second: the batch closes after two events and the third stands alone.
    const Sequence sequences[] = {
        {"a leading time point is dropped and the next event opens the batch",
         {point(Point::TURN_START), fire(0), fire(1)},
         {"fire_spell fire_spell"}},
        {"time points after a batch all join it",
         {fire(0), point(Point::SPELLS_FIRED), point(Point::POSITION_END), point(Point::TURN_END),
          fire(1)},
         {"fire_spell time_point time_point time_point", "fire_spell"}},
        {"after spells_fired the batch goes on, after position_end it ends",
         {fire(0), point(Point::SPELLS_FIRED), effect(EK_HEALTH, 1), point(Point::POSITION_END),
          effect(EK_HEALTH, 0)},
         {"fire_spell time_point effect time_point", "effect"}},
        {"a cast and its caster's mana take two ticks",
         {fire(0), effect(EK_MANA, 0)},
         {"fire_spell", "effect"}},
        {"a cast and the other's mana share one",
         {fire(0), effect(EK_MANA, 1)},
         {"fire_spell effect"}},
        {"two health effects on one player take two ticks, on two players one",
         {effect(EK_HEALTH, 1), effect(EK_HEALTH, 1), effect(EK_HEALTH, 0)},
         {"effect", "effect effect"}},
        {"a new sticky and its holder's expiry take two ticks",
         {effect(EK_STICKY, 1), sticky(EvType::STICKY_EXPIRED, 1, 0)},
         {"effect", "sticky_expired"}},
        {"a new sticky and the other's expiry share one",
         {effect(EK_STICKY, 1), sticky(EvType::STICKY_EXPIRED, 0, 0)},
         {"effect sticky_expired"}},
        {"one sticky's amount twice takes two ticks, two stickies' one",
         {sticky(EvType::STICKY_AMOUNT, 0, 0), sticky(EvType::STICKY_AMOUNT, 0, 1),
          sticky(EvType::STICKY_AMOUNT, 0, 0)},
         {"sticky_amount_changed sticky_amount_changed", "sticky_amount_changed"}},
        {"every event already taken is asked, not only the last",
         {fire(0), fire(1), effect(EK_MANA, 0)},
         {"fire_spell fire_spell", "effect"}},
        {"what the batch forbids ends with it",
         {fire(0), effect(EK_MANA, 0), effect(EK_MANA, 1)},
         {"fire_spell", "effect effect"}},
        {"only time points: nothing is shown",
         {point(Point::TURN_START), point(Point::TURN_END)},
         {""}},
    };
    for (const Sequence& s : sequences) EXPECT_EQ(ticks(s.events), s.ticks) << s.what;
}

TEST(EventBatches, OneBatchLeavesTheRestInOrder) {
    // fire(1) would be compatible with fire(0), but the refused mana effect stands between them.
    // The batch must stop there and not reach past it, or events would be shown out of order.
    std::deque<Ev> events{fire(0), effect(EK_MANA, 0), fire(1)};
    const std::vector<Ev> batch = take_event_batch(events);
    EXPECT_EQ(batch, std::vector<Ev>{fire(0)});
    EXPECT_EQ(events, (std::deque<Ev>{effect(EK_MANA, 0), fire(1)}));
    // batches() never passes an empty deque, so this case is checked directly.
    std::deque<Ev> none;
    EXPECT_TRUE(take_event_batch(none).empty());
}

// Random turns over a small alphabet, so that every rule meets its own kind often: the
// batches are exactly those of the pairwise rule.
TEST(EventBatches, RandomTurnsBatchAsThePairwiseRule) {
    // The fixed seed makes a failing turn number repeatable. The engine's sequence is set by the
    // C++ standard, whereas the library distributions may differ between implementations, so
    // pick() reduces the raw number itself.
    std::mt19937 rng(2026);
    // Gives 0 to n - 1 and needs n above zero. pick(60) therefore yields turns of 0 to 59 events,
    // and an empty turn makes no batches.
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    const EvType types[] = {
        EvType::TIME_POINT,     EvType::FIRE_SPELL,      EvType::PLAYER_MP,
        EvType::EFFECT,         EvType::SPELL_COUNTERED, EvType::SPELL_HIT,
        EvType::STICKY_AMOUNT,  EvType::STICKY_DURATION, EvType::STICKY_ACTIVATED,
        EvType::STICKY_EXPIRED, EvType::OTHER,           EvType::TURN_ACTIONS};
    size_t compared = 0, longest = 0;
    for (int turn = 0; turn < 2000; ++turn) {
        std::deque<Ev> events;
        const int length = pick(60);
        for (int i = 0; i < length; ++i) {
            // Every field is drawn whatever the type, so fields a rule should ignore carry varying
            // values and a batcher that wrongly reads them is caught. Braced initializers are
            // evaluated left to right, which keeps the order of draws fixed.
            Ev e{.type = types[pick(std::size(types))],
                 .player = pick(2),
                 .index = pick(3),
                 .target = pick(2)};
            // The added one makes EK_STICKY itself reachable; without it the new-sticky rule would
            // never be exercised. The same holds for TURN_END on the next draw.
            e.kind = EffectKind(pick(EK_STICKY + 1));
            e.point = Point(pick(int(Point::TURN_END) + 1));
            events.push_back(e);
        }
        const auto linear = batches(events, &take_event_batch);
        // Whole batches are compared, so both the cuts and the order of events must agree. The
        // assertion ends the test at the first differing turn.
        ASSERT_EQ(linear, batches(events, &reference_batch)) << "turn " << turn;
        compared += linear.size();
        for (const auto& b : linear) longest = std::max(longest, b.size());
    }
    // These two checks keep the comparison from passing on trivial input: over 2000 turns there
    // must be more than 5000 batches, and one of them must hold at least six events.
    EXPECT_GT(compared, 5000u);
    EXPECT_GT(longest, 5u) << "the turns make batches of several events";
}

}  // namespace
}  // namespace duel
