#pragma once
// `game_mode_select`: the choice of opponent. Choosing makes the duel's backend and moves on
// to the book selection screen.
//
// Elements: `ui/button_multiplayer` (with the label `wins_label`), `ui/button_ai`,
// `ui/button_tutorial`, `ui/back_button`, and the AI's level under the AI button:
// `ui/difficulty/easy`, `ui/difficulty/normal`, `ui/difficulty/hard` (the saved one held down).
#include "scenes/screen.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <utility>
#include <vector>

namespace duel {

using Json = nlohmann::ordered_json;

class BaseButton;
class Label;

class GameModeSelect : public Screen {
    DUEL_NODE_CLONE(GameModeSelect)
public:
    static constexpr const char* greyscale_material = "shaders/greyscale.material";

    GameModeSelect() : Screen("game_mode_select", QuitRequest::BACK) {}
    // A copy finds its own elements when it starts.
    GameModeSelect(const GameModeSelect& other) : Screen(other) {}

    void on_button_multiplayer_pressed();
    void on_button_ai_pressed();
    void on_button_tutorial_pressed();
    void on_back_button_pressed();
    // Chooses the AI's level ("easy", "normal" or "hard") and saves it.
    void on_difficulty_pressed(const std::string& level);

    // The multiplayer button drawn normally (online) or greyed (any other status).
    void on_connected();
    void on_disconnected();
    void on_get_stats(const CallResult<calls::GetStats::Reply>& result);
    // The wins label: "Could not connect" until a count was ever received, else "Wins: N".
    void redraw();
    // The saved level's button held down, the others up.
    void redraw_difficulty();

protected:
    void on_ready() override;
    // Escape and a close request of the window: the back button's action.
    void back_action() override { on_back_button_pressed(); }

private:
    BaseButton* button_multiplayer_ = nullptr;
    Label* wins_label_ = nullptr;
    BaseButton* button_ai_ = nullptr;
    BaseButton* button_tutorial_ = nullptr;
    BaseButton* back_button_ = nullptr;
    std::vector<std::pair<std::string, BaseButton*>> difficulty_buttons_;
};

}  // namespace duel
