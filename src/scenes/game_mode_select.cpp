/*
 * Lets the player pick an opponent and prepares the duel to match. Starting up binds the buttons,
 * draws what is already known from the global state, then asks the network for the win count,
 * whose reply redraws the label. The online and AI choices hold their backend first and then go to
 * book selection, while the level buttons only change a saved setting that is drawn back onto
 * them.
 */
#include "scenes/game_mode_select.h"

#include "backends/hold_backend.h"
#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/log.h"
#include "platform/resources.h"

#include <nlohmann/json.hpp>

namespace duel {

DUEL_REGISTER_CONTROLLER(GameModeSelect, "game_mode_select");

void GameModeSelect::on_ready() {
    // Each element is tested before use, so a layout that lacks one loses only that function.
    button_multiplayer_ = bind<BaseButton>("ui/button_multiplayer");
    wins_label_ = bind<Label>("ui/button_multiplayer/wins_label");
    button_ai_ = bind<BaseButton>("ui/button_ai");
    button_tutorial_ = bind<BaseButton>("ui/button_tutorial");
    back_button_ = bind<BaseButton>("ui/back_button");

    // 1. The buttons.
    if (button_multiplayer_)
        button_multiplayer_->button_down.connect(this,
                                                 &GameModeSelect::on_button_multiplayer_pressed);
    if (button_ai_) button_ai_->button_down.connect(this, &GameModeSelect::on_button_ai_pressed);
    if (button_tutorial_)
        button_tutorial_->button_down.connect(this, &GameModeSelect::on_button_tutorial_pressed);
    if (back_button_)
        back_button_->button_down.connect(this, &GameModeSelect::on_back_button_pressed);
    for (const char* level : {"easy", "normal", "hard"}) {
        BaseButton* b = bind<BaseButton>(std::string("ui/difficulty/") + level);
        if (!b) continue;
        difficulty_buttons_.emplace_back(level, b);
        // The handler keeps its own copy of the level's name, as it runs long after this loop has
        // ended.
        b->button_down.connect(this,
                               [this, name = std::string(level)] { on_difficulty_pressed(name); });
        // A click flips a toggle button: the saved level decides what is held down.
        b->toggled.connect(this, [this](bool) { redraw_difficulty(); });
    }
    redraw_difficulty();
    // 2. to 4.
    redraw();
    // Without a network the screen still works, and the label keeps showing what redraw() found in
    // the global state.
    Global& g = global();
    if (Networking* net = g.network) {
        net->register_handlers(this, &GameModeSelect::on_connected,
                               &GameModeSelect::on_disconnected, &GameModeSelect::on_disconnected);
        net->get_stats(OnReply<calls::GetStats>(this, &GameModeSelect::on_get_stats));
    }
    // 5. A close request runs the back action at the end of the frame instead of quitting
    // (the screen's quit rule).
}

void GameModeSelect::redraw() {
    if (!wins_label_) return;
    const Global& g = global();
    // Tests whether a count exists, not its value, so a known count of zero reads "Wins: 0".
    wins_label_->set_text(g.multiplayer_wins ? "Wins: " + std::to_string(*g.multiplayer_wins)
                                             : std::string("Could not connect"));
    wins_label_->show();
}

void GameModeSelect::redraw_difficulty() {
    // Sets the state without a signal, because the toggled handler calls this method and would
    // otherwise trigger itself. A saved level that matches no button leaves them all up.
    for (const auto& [level, button] : difficulty_buttons_)
        button->set_pressed_no_signal(level == global().ai_difficulty);
}

void GameModeSelect::on_difficulty_pressed(const std::string& level) {
    play_sound("button");
    Global& g = global();
    // Saves only on a real change; pressing the current level just redraws, which keeps its button
    // down.
    if (g.ai_difficulty != level) {
        g.ai_difficulty = level;
        g.save();
    }
    redraw_difficulty();
}

void GameModeSelect::on_connected() {
    // Dropping the material takes the grey away. The material is only a look: whether a press
    // counts is decided from the network status when it happens.
    if (button_multiplayer_) button_multiplayer_->set_material(nullptr);
}

void GameModeSelect::on_disconnected() {
    if (button_multiplayer_)
        button_multiplayer_->set_material(Resources::material(greyscale_material));
}

void GameModeSelect::on_get_stats(const CallResult<calls::GetStats::Reply>& result) {
    Global& g = global();
    // A failed call or a reply without a count keeps the last known number, so the label does not
    // fall back to "Could not connect".
    if (result.ok() && result->wins) g.multiplayer_wins = *result->wins;
    g.save();
    redraw();
}

void GameModeSelect::on_button_multiplayer_pressed() {
    Global& g = global();
    // Checked before the sound and the backend, so a press while offline does nothing but write to
    // the log.
    if (!g.network || g.network->status != Networking::ONLINE) {
        log_line("not online");
        return;
    }
    play_sound("button");
    hold_online_backend();
    g.scene_loader->goto_scene("game_book_select");
}

void GameModeSelect::on_button_ai_pressed() {
    play_sound("button");
    // The backend is held before the change of scene, so that it is in place when book selection
    // starts.
    hold_ai_backend();
    global().scene_loader->goto_scene("game_book_select");
}

void GameModeSelect::on_button_tutorial_pressed() {
    play_sound("button");
    start_tutorial();
}

// Also runs for Escape and a window close request through back_action(), so those play the button
// sound too.
void GameModeSelect::on_back_button_pressed() {
    play_sound("button");
    global().scene_loader->goto_scene("title", true);
}

}  // namespace duel
