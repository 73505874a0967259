#pragma once
// `settings`: the two sound switches (saved at once on every toggle), the connection status
// with the player's name, the name change, the reset of the account and the credits.
//
// Elements: `ui/checkbox_music`, `ui/checkbox_sound`, `ui/online_status`,
// `ui/change_name_button`, `ui/reset_account_button`, `ui/credits_button`, `ui/back_button`.
#include "platform/json.h"
#include "scenes/screen.h"

namespace duel {

class BaseButton;
class Label;

class Settings : public Screen {
    DUEL_NODE_CLONE(Settings)
public:
    Settings() : Screen("settings", QuitRequest::BACK) {}
    Settings(const Settings& other) : Screen(other) {}

    void on_music_toggled(bool ticked);
    void on_sound_toggled(bool ticked);
    void on_credits_button_pressed();
    void on_back_button_pressed() { back_action(); }
    void on_change_name_button_pressed();
    void on_reset_account_button_pressed();
    // One-shot reply handlers (they ask to be unregistered).
    void on_username_changed(const CallResult<calls::ChangeUserName::Reply>& result);
    void on_account_deactivated(const CallResult<calls::DeactivateAccount::Reply>& result);
    void on_connected();
    void on_disconnected();
    void on_out_of_date();

protected:
    void on_ready() override;
    void back_action() override;

private:
    Task<> change_name();
    Task<> reset_account();
    void show_status(const std::string& text);

    BaseButton* checkbox_music_ = nullptr;
    BaseButton* checkbox_sound_ = nullptr;
    Label* online_status_ = nullptr;
};

// `credits`: the game, its libraries with their licences and the fonts (all in the layout);
// back leads to `settings`.
class Credits : public Screen {
    DUEL_NODE_CLONE(Credits)
public:
    Credits() : Screen("credits", QuitRequest::BACK) {}
    Credits(const Credits& other) : Screen(other) {}

    void on_back_button_pressed() { back_action(); }

protected:
    void on_ready() override;
    void back_action() override;
};

}  // namespace duel
