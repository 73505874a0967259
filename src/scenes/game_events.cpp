#include "scenes/game_events.h"

#include <array>
#include <cstdint>
#include <unordered_set>

namespace duel {
namespace {

bool is_player(int id) { return id == 0 || id == 1; }

bool changes_a_sticky(const Ev& e) {
    return e.type == EvType::STICKY_AMOUNT || e.type == EvType::STICKY_DURATION ||
           e.type == EvType::STICKY_EXPIRED;
}

// What the events of a batch forbid the next one, kept as they join: enough to judge an
// event against all of them at once.
class BatchSummary {
public:
    bool admits(const Ev& next) const {
        if (next.type == EvType::TIME_POINT) return true;
        if (closed_) return false;
        if (changes_a_sticky(next) && is_player(next.player) &&
            (sticky_added_[size_t(next.player)] || amounts_.contains(key(next.player, next.index))))
            return false;
        if (next.type == EvType::EFFECT && is_player(next.target)) {
            if (effect_seen(next.kind, next.target)) return false;
            if (next.kind == EK_MANA && fired_[size_t(next.target)]) return false;
        }
        return true;
    }

    void add(const Ev& e) {
        switch (e.type) {
            case EvType::TIME_POINT:
                closed_ |=
                    e.point != Point::SPELLS_FIRED && e.point != Point::SPELLS_HIT_OR_COUNTERED;
                break;
            case EvType::FIRE_SPELL:
                if (is_player(e.player)) fired_[size_t(e.player)] = true;
                break;
            case EvType::EFFECT:
                if (!is_player(e.target) || !is_kind(e.kind)) break;
                effects_[size_t(e.kind)][size_t(e.target)] = true;
                if (e.kind == EK_STICKY) sticky_added_[size_t(e.target)] = true;
                break;
            case EvType::STICKY_AMOUNT: amounts_.insert(key(e.player, e.index)); break;
            default: break;  // forbids nothing
        }
    }

private:
    static constexpr size_t kinds = size_t(EK_STICKY) + 1;
    static bool is_kind(EffectKind kind) { return kind >= 0 && size_t(kind) < kinds; }
    static uint64_t key(int player, int sticky_index) {
        return uint64_t(uint32_t(player)) << 32 | uint32_t(sticky_index);
    }
    bool effect_seen(EffectKind kind, int target) const {
        return is_kind(kind) && effects_[size_t(kind)][size_t(target)];
    }

    bool closed_ = false;                               // a time point that ends the batch joined
    std::array<bool, 2> fired_{};                       // a cast by that player
    std::array<bool, 2> sticky_added_{};                // a new sticky on that player
    std::array<std::array<bool, 2>, kinds> effects_{};  // an effect of that kind on that player
    std::unordered_set<uint64_t> amounts_;  // amount changes, by player and sticky index
};

}  // namespace

std::vector<Ev> take_event_batch(std::deque<Ev>& events) {
    std::vector<Ev> batch;
    BatchSummary summary;
    while (!events.empty()) {
        const Ev& next = events.front();
        if (batch.empty() && next.type == EvType::TIME_POINT) {
            events.pop_front();
            continue;
        }
        if (!batch.empty() && !summary.admits(next)) break;
        summary.add(next);
        batch.push_back(next);
        events.pop_front();
    }
    return batch;
}

}  // namespace duel
