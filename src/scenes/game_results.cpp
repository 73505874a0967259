/*
 * Turns the end of a duel into a title, a line of rich text, a piece of music and a winner's id,
 * all chosen by one free function from the winners, the viewer and the forfeiter. on_ready binds
 * the elements, reads the backend's state and view, hands the state to the turn table and then
 * applies the chosen outcome. Elements are tested for null before use, so a layout that lacks one
 * still shows the rest. Leaving the screen reads the backend once more to pick where to go.
 */
#include "scenes/game_results.h"

#include "backends/random_ai.h"
#include "components/game_history.h"
#include "global/backend.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/rich_text_label.h"
#include "rules/game_state.h"
#include "rules/game_view.h"

#include <algorithm>

namespace duel {

DUEL_REGISTER_CONTROLLER(GameResults, "game_results");

namespace {

constexpr Color kVictoryColour{0.95f, 0.83f, 0.54f, 1.0f};
constexpr Color kDrawColour{0.80f, 0.84f, 0.90f, 1.0f};
constexpr Color kDefeatColour{0.86f, 0.36f, 0.32f, 1.0f};

}  // namespace

// The first row that matches: two winners, none (the opponent forfeited, the viewer did, or
// nobody is named), the viewer, else the other player.
ResultsOutcome results_outcome(const std::vector<int>& winners, int viewer, int forfeiter) {
    if (winners.size() >= 2)
        return {"title", "Draw.", "[center]It's a tie![/center]", -1, kDrawColour};
    // Player ids are 0 and 1, so 1 - viewer is the other player: viewer 1 with forfeiter 0 wins
    // here. With forfeiter -1 neither this test nor the next can hold, and an empty list falls
    // through to "No result."
    if (winners.empty() && forfeiter == 1 - viewer)
        return {"title", "Victory!", "[center]By forfeit.[/center]", viewer, kVictoryColour};
    if (winners.empty() && forfeiter == viewer)
        return {"sad", "Defeat.", "[center]By forfeit.[/center]", 1 - viewer, kDefeatColour};
    if (winners.empty())
        return {"title", "Duel over.", "[center]No result.[/center]", -1, kDrawColour};
    if (std::find(winners.begin(), winners.end(), viewer) != winners.end())
        return {"title", "Victory!", "[center]Congratulations![/center]", viewer, kVictoryColour};
    // One winner is left at this point, and it is not the viewer.
    return {"sad", "Defeat.", "[center]Better luck next time.[/center]", 1 - viewer, kDefeatColour};
}

void GameResults::on_ready() {
    back_button_ = bind<BaseButton>("ui/back_button");
    title_label_ = bind<Label>("ui/title_label");
    detail_text_ = bind<RichTextLabel>("ui/detail_text");
    game_history_ = bind<GameHistory>("ui/game_history");
    bind<Control>("ui/results_text");
    difficulty_label_ = bind<Label>("ui/difficulty_label");

    if (back_button_) back_button_->pressed.connect(this, &GameResults::on_back_button_pressed);

    // Without a backend the viewer is 0, the winners are empty and the forfeiter is -1, so the
    // screen says "Duel over." and winner stays -1.
    Backend* backend = global().backend.get();
    std::shared_ptr<GameState> state = backend ? backend->get_state() : nullptr;
    std::shared_ptr<GameView> view = backend ? backend->get_view() : nullptr;
    if (!state) log_line("Results: the backend has no final state");
    const int viewer = view ? view->view_player_id() : 0;
    if (game_history_) {
        game_history_->set_view_player_id(viewer);
        game_history_->set_state(state);
    }

    // The final state, else the last view (a duel its turns ended without a final state).
    const std::vector<int> winners = state  ? state->winners()
                                     : view ? view->state().winners()
                                            : std::vector<int>{};
    const ResultsOutcome outcome =
        results_outcome(winners, viewer, backend ? backend->forfeiting_player_id : -1);
    winner = outcome.winner;
    if (global().sound) global().sound->set_music(outcome.music);
    if (title_label_) {
        title_label_->set_text(outcome.title);
        title_label_->set_font_color(outcome.colour);
    }
    if (detail_text_) detail_text_->set_text(outcome.detail);
    // Against the AI: the level it played at.
    if (auto* ai = dynamic_cast<RandomAiBackend*>(backend); ai && difficulty_label_) {
        difficulty_label_->set_text("Difficulty: " +
                                    RandomAiBackend::difficulty_text(ai->ai.level()));
        difficulty_label_->show();
    }
    if (auto* player = dynamic_cast<AnimationPlayer*>(get_node("animation_player")))
        player->play("appear");
}

void GameResults::on_back_button_pressed() { back_action(); }

void GameResults::back_action() {
    play_sound("button");
    // A duel watched again came from the match history and goes back there.
    const bool replay = global().backend && global().backend->read_only;
    // The backend is left in place here; the match history's on_ready removes a read-only one.
    // Both targets count as going backwards, hence the true.
    global().scene_loader->goto_scene(replay ? "match_history" : "title", true);
}

}  // namespace duel
