/*
 * Pairs a copy of a duel's state with the player it is shown to, and converts the pair to and from
 * JSON. Both init methods set the members only after their checks pass, so a refused call keeps
 * the earlier view.
 */
#include "rules/game_view.h"

#include <nlohmann/json.hpp>

#include "rules/rules_log.h"

namespace duel {

bool GameView::init(const GameState& state, int player) {
    if (!state.is_initialized() || (player != 0 && player != 1)) {
        rules_log("GameView: init needs a duel and a player id 0 or 1");
        return false;
    }
    state_ = state;
    player_ = player;
    return true;
}

bool GameView::init_json(const RulesPtr& rules, const nlohmann::ordered_json& object) {
    if (!object.is_object()) {
        rules_log("GameView: init_json of something that is not an object");
        return false;
    }
    auto it = object.find("view_player_id");
    // The type test comes first because get throws on a non-number. Comparing as long long keeps
    // 4294967296 from being narrowed to 0 and accepted.
    if (it == object.end() || !it->is_number_integer() ||
        (it->get<long long>() != 0 && it->get<long long>() != 1)) {
        rules_log("GameView: init_json without a view_player_id of 0 or 1");
        return false;
    }
    GameState state;
    if (!state.init_json(rules, object)) return false;
    state_ = std::move(state);
    player_ = static_cast<int>(it->get<long long>());
    return true;
}

nlohmann::ordered_json GameView::as_json() const {
    nlohmann::ordered_json j = state_.as_json();
    if (state_.is_initialized()) j["view_player_id"] = player_;
    return j;
}

std::string GameView::text_of(const GameState& state, int player) {
    std::string text;
    state.append_json_text(text, player);
    return text;
}

std::string GameView::text_of_state_text(std::string_view state_text, int player) {
    // The empty state's view is empty too, as as_json() has it.
    if (state_text.size() < 3 || state_text.back() != '}' || (player != 0 && player != 1))
        return std::string(state_text);
    std::string text;
    // The suffix has 20 characters and replaces one brace, so the reserved space is enough:
    // {"a":1} becomes {"a":1,"view_player_id":0}.
    text.reserve(state_text.size() + 20);
    text.append(state_text.substr(0, state_text.size() - 1));
    text += player == 0 ? ",\"view_player_id\":0}" : ",\"view_player_id\":1}";
    return text;
}

}  // namespace duel
