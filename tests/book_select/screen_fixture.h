#pragma once
// What the screen tests share: the services on the headless harness (no server answers),
// the built-in rule set loaded, and duels played to their end by seeded AIs.
#include "components/notification.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "headless_services.h"
#include "loopback_peer.h"
#include "platform/test_harness.h"
#include "rules/game_state.h"
#include "rules/strategy.h"
#include "temp_dir.h"

#include <memory>

namespace duel::test {

class ScreenFixture {
public:
    ScreenFixture() {
        services_ =
            start_services(h.app(), headless_service_options(temp_.path(), refusing_.port()));
        global().load();
    }

    TestHarness h;

    // True when the banner shows the text or holds it in its queue.
    static bool notified(const std::string& text) {
        auto* banner = dynamic_cast<Notification*>(global().scene_loader->notification);
        return banner && banner->holds(text);
    }

private:
    TempDir temp_;
    RefusingPort refusing_;
    std::unique_ptr<Services> services_;
};

// How the two seeded players of `played_duel` choose their spells.
enum class Players { RANDOM, GREEDY, PASSIVE };

// A duel on `rules` (the rule set in force when null), played for at most `turns` turns or to
// its end; the two seeded AIs choose from their own views. Passive players queue nothing (the
// duel ends in a draw when fatigue takes both).
inline std::shared_ptr<GameState> played_duel(
    Players players, uint64_t seed, int turns = 1000,
    std::array<std::vector<std::string>, 2> books = {{{"bloodlust", "regulation", "conjuration"},
                                                      {"tricks", "contrition", "enticement"}}},
    RulesPtr rules = nullptr) {
    if (!rules) rules = global().get_rules();
    auto state = std::make_shared<GameState>();
    if (!state->init(rules, books)) return nullptr;
    Strategy ai[2];
    for (int p = 0; p < 2; ++p) {
        if (players == Players::GREEDY) ai[p].init_greedy_strategy(rules);
        if (players == Players::RANDOM) ai[p].init_random_strategy(rules);
        ai[p].seed(seed * 2 + uint64_t(p));
    }
    for (int t = 0; t < turns && state->winners().empty(); ++t) {
        Turn turn;
        for (int p = 0; p < 2 && players != Players::PASSIVE; ++p) {
            GameView view;
            view.init(*state, p);
            turn[size_t(p)] = ai[p].get_action(view);
        }
        state->simulate(turn);
    }
    return state;
}

}  // namespace duel::test
