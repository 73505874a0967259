#pragma once
// `title`: the home screen. Its first display loads the saved data; every display drops what
// is left of the last game, shows the player's card with the connection status, and offers
// play, match history, settings and friends. It also answers the server's offer to
// reconnect to an active online game.
//
// Elements: `ui/avatar_profile`, `ui/play_button`, `ui/match_history_button`,
// `ui/settings_button`, `ui/friends_button`, `animation_player` (with "fade_in").
#include "platform/task.h"
#include "scenes/screen.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace duel {

using Json = nlohmann::ordered_json;

class AnimationPlayer;
class AvatarProfile;
class BaseButton;

class Title : public Screen {
    DUEL_NODE_CLONE(Title)
public:
    // What the name label shows while the player has no name yet (no account so far).
    static constexpr const char* no_name_text = "Connecting\u2026";
    static constexpr const char* first_play_question =
        "It looks like this is your first time playing. Play the tutorial?";
    static constexpr const char* reconnect_question =
        "Would you like to reconnect to your active game?";
    // Shown under the question: a no ends the duel for both players.
    static constexpr const char* reconnect_forfeit_line = "Declining forfeits the duel.";
    // The question and the line under it, as the popup shows them.
    static std::string reconnect_offer_text();

    Title() : Screen("title", QuitRequest::QUIT) {}
    // A copy finds its own elements when it starts.
    Title(const Title& other) : Screen(other) {}

    void on_play_button_pressed();
    void on_match_history_button_pressed();
    void on_settings_button_pressed();
    void on_friends_button_pressed();
    void on_tutorial_button_pressed();

    void on_connected();
    void on_disconnected();
    void on_out_of_date();
    void on_get_stats(const CallResult<calls::GetStats::Reply>& result);
    // One-shot: true (unregister) once an offer is made; a push without a game view in its
    // first update is logged and leaves the registration in place.
    bool on_push_active_games(const calls::PushActiveGames::Message& message);

    // The first display since launch: logs the data directory and loads the saved data.
    void initialize();

protected:
    void on_ready() override;

private:
    // Fills the card from the saved fields, with `status` as the status line.
    void show_profile(const char* status);
    Task<> ask_first_play();
    Task<> offer_reconnect(calls::PushActiveGames::Message push);

    AvatarProfile* profile_ = nullptr;
    BaseButton* play_button_ = nullptr;
    BaseButton* match_history_button_ = nullptr;
    BaseButton* settings_button_ = nullptr;
    BaseButton* friends_button_ = nullptr;
    AnimationPlayer* animation_player_ = nullptr;
};

}  // namespace duel
