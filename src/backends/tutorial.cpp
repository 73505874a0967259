/*
 * Plays a duel whose opponent follows a fixed list. The constructor loads the rules,
 * `submit_books` creates the state, and `submit_action` resolves each valid action at once against
 * the entry that `turn` selects.
 */
#include "backends/tutorial.h"

#include <algorithm>

#include "global/global.h"
#include "platform/json.h"
#include "platform/log.h"
#include "rules/game_rules.h"

namespace duel {

TutorialBackend::TutorialBackend() {
    rules = std::make_shared<GameRules>();
    std::optional<std::string> text = global().builtin_rules_text();
    if (!text || !rules->load_json_string(*text))
        log_line("The tutorial could not load its rule set");
}

void TutorialBackend::submit_books(const std::vector<std::string>& book_ids) {
    if (!create_state(book_ids, {"bloodlust"})) return;
    call_started();
}

bool TutorialBackend::submit_action(const std::vector<std::string>& action) {
    if (!state || !state->is_valid_action(0, action)) return false;
    if (scripted_actions.empty()) {
        log_line("The tutorial has no scripted actions");
        return false;
    }
    // With four entries, turns 0 to 3 use entries 0 to 3 and later turns stay at 3. The
    // subtraction relies on the check for an empty list above.
    const size_t index = std::min(size_t(turn), scripted_actions.size() - 1);
    const Action scripted = scripted_actions[index];
    ++turn;
    call_update(resolve_turn(action, scripted));
    return true;
}

}  // namespace duel
