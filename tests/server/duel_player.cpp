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
  for (int tries = 0; tries < 24 && action.size() < 3 && !spells.empty(); ++tries) {
    auto candidate = action;
    candidate.push_back(spells[rng_() % spells.size()]);
    if (state.is_valid_action(me, candidate)) action = candidate;
  }
  return action;
}

}  // namespace duel::test
