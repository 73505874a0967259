/*
 * Plays duels with random but valid actions, using the rules library on both sides. A DuelPlayer
 * rebuilds a game state from the JSON view it is given and tests its choices against that, while a
 * DuelMirror holds the full state and advances it turn by turn. load_rules() has to come before
 * pick(), which reads views with those rules.
 */
#include "duel_player.h"

#include "rules/game_view.h"

namespace duel::test {

bool DuelPlayer::load_rules(const nlohmann::ordered_json& rules_json) {
    rules_ = std::make_shared<GameRules>();
    return rules_->load_json(rules_json);
}

std::vector<std::string> DuelPlayer::pick(const nlohmann::ordered_json& view_json) {
    GameView view;
    if (!view.init_json(rules_, view_json)) return {};
    GameState state;
    state.of_game_view(view);
    const int me = view.view_player_id();
    std::vector<std::string> spells;
    for (const Book* book : view.players()[size_t(me)].books)
        for (const std::string& id : book->get_spells()) spells.push_back(id);
    std::vector<std::string> action;
    // The action grows one spell at a time, and a rejected draw leaves it as it was. If A is
    // accepted, a second A refused and B accepted, the result is A, B. After 24 draws it may be
    // shorter than three, or empty.
    for (int tries = 0; tries < 24 && action.size() < 3 && !spells.empty(); ++tries) {
        auto candidate = action;
        candidate.push_back(spells[rng_() % spells.size()]);
        if (state.is_valid_action(me, candidate)) action = candidate;
    }
    return action;
}

bool DuelMirror::start(const RulesPtr& rules, const std::vector<std::string>& books0,
                       const std::vector<std::string>& books1) {
    return state_.init(rules, {books0, books1});
}

nlohmann::ordered_json DuelMirror::resolve(const Action& a0, const Action& a1) {
    return state_.simulate_events({a0, a1});
}

nlohmann::ordered_json DuelMirror::view(int player) const {
    GameView v;
    v.init(state_, player);
    return v.as_json();
}

nlohmann::ordered_json play_local_duel(const RulesPtr& rules, unsigned seed) {
    DuelPlayer players[2] = {DuelPlayer(seed), DuelPlayer(seed + 1)};
    DuelMirror mirror;
    mirror.start(rules, {"bloodlust", "regulation"}, {"bloodlust"});
    const nlohmann::ordered_json rules_json = rules->as_json();
    for (auto& p : players) p.load_rules(rules_json);
    // Both picks are made from the state before the turn. Each player has its own generator, so
    // the order in which the two arguments are evaluated does not change the duel.
    for (int turn = 0; turn < 1000 && !mirror.ended(); ++turn)
        mirror.resolve(players[0].pick(mirror.view(0)), players[1].pick(mirror.view(1)));
    return mirror.state();
}

}  // namespace duel::test
