#pragma once
// `game_waiting`: shown while an online game is being matched; moves on to `game` one frame
// after the backend reports the game started. Back asks before cancelling; a close request
// of the window is ignored here.
//
// Elements: `ui/back_button`.
#include "platform/task.h"
#include "scenes/screen.h"

namespace duel {

class BaseButton;

class GameWaiting : public Screen {
    DUEL_NODE_CLONE(GameWaiting)
public:
    static constexpr const char* cancel_question =
        "[center]Are you sure you want to cancel the game?[/center]";

    GameWaiting() : Screen("game_waiting", QuitRequest::IGNORE) {}
    // A copy finds its own elements when it starts.
    GameWaiting(const GameWaiting& other) : Screen(other) {}

    void on_game_started();
    void on_back_button_pressed();

    // True once the backend reported its game started (the screen is leaving for `game`).
    bool game_started() const { return started_; }

protected:
    void on_ready() override;
    // Escape: the back button's question.
    void back_action() override { on_back_button_pressed(); }

private:
    Task<> go_to_game();
    Task<> ask_cancel();

    BaseButton* back_button_ = nullptr;
    bool started_ = false;
};

}  // namespace duel
