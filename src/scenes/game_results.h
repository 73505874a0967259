#pragma once
// `game_results`: the screen after every duel. It names the outcome from the viewer's side,
// sets the music and shows the whole duel as a table of turns (components/game_history).
//
// Elements: `ui/back_button`, `ui/title_label`, `ui/detail_text`, `ui/game_history`, and
// `ui/results_text`, by which the tutorial recognises this screen.
#include "scenes/screen.h"

#include <string>
#include <vector>

namespace duel {

class GameHistory;
class Label;
class RichTextLabel;
class BaseButton;

// What the screen shows for a list of winners seen from the viewer (0 or 1).
struct ResultsOutcome {
    std::string music;
    std::string title;
    std::string detail;  // rich text
    int winner;          // -1 for a draw, else the winning player's id
    Color colour;        // of the title: gold for a victory, silver for a draw, red for a defeat
};
// `forfeiter`: who forfeited a duel that ended without winners, as the server names it (-1:
// nobody was named, and no result is claimed).
ResultsOutcome results_outcome(const std::vector<int>& winners, int viewer, int forfeiter = -1);

class GameResults : public Screen {
    DUEL_NODE_CLONE(GameResults)
public:
    GameResults() : Screen("game_results", QuitRequest::BACK) {}
    GameResults(const GameResults& other) : Screen(other), winner(other.winner) {}

    // -1 for a draw, otherwise the id of the player who won (the tutorial reads it).
    int winner = -1;

    void on_back_button_pressed();

protected:
    void on_ready() override;
    // Plays "button" and goes back to the title, which drops the backend (a replay's
    // results go back to the match history, which drops it).
    void back_action() override;

private:
    BaseButton* back_button_ = nullptr;
    Label* title_label_ = nullptr;
    Label* difficulty_label_ = nullptr;  // "Difficulty: Normal" after a duel against the AI
    RichTextLabel* detail_text_ = nullptr;
    GameHistory* game_history_ = nullptr;
};

}  // namespace duel
