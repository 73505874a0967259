/*
 * Runs the settings screen and the credits screen that it opens. Start-up binds the layout's
 * elements; from then on button presses, checkbox toggles and connection events drive the code,
 * which works on the shared `global()` state and saves it after each change. The name change and
 * the account reset are coroutines: each requires an online client, waits for a popup, then sends
 * a call whose reply arrives later in a handler of its own. Account fields change only in those
 * reply handlers, so a cancelled question or a failed call leaves them alone.
 */
#include "scenes/settings.h"

#include "components/confirm_popup.h"
#include "components/text_entry_popup.h"
#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(Settings, "settings");
DUEL_REGISTER_CONTROLLER(Credits, "credits");

namespace {

std::string with_name(const char* format_head, const std::string& name) {
    return std::string(format_head) + name;
}

}  // namespace

void Settings::on_ready() {
    // Each binding is tested before use, so a null one costs the screen that single function and
    // the rest still starts.
    if (auto* b = bind<BaseButton>("ui/credits_button"))
        b->pressed.connect(this, &Settings::on_credits_button_pressed);
    if (auto* b = bind<BaseButton>("ui/back_button"))
        b->pressed.connect(this, &Settings::on_back_button_pressed);
    if (auto* b = bind<BaseButton>("ui/reset_account_button"))
        b->pressed.connect(this, &Settings::on_reset_account_button_pressed);
    if (auto* b = bind<BaseButton>("ui/change_name_button"))
        b->pressed.connect(this, &Settings::on_change_name_button_pressed);
    checkbox_music_ = bind<BaseButton>("ui/checkbox_music");
    checkbox_sound_ = bind<BaseButton>("ui/checkbox_sound");
    // Bound before `follow_connection` below, because the connection handlers write their text
    // through this pointer.
    online_status_ = bind<Label>("ui/online_status");

    // Shown before the handlers are connected, so showing the saved flags saves nothing.
    if (checkbox_music_) {
        // The saved flag says muted while the box says on, hence the negation here and in the
        // toggle handler: `music_muted` false shows a ticked box, and unticking it stores true.
        checkbox_music_->set_pressed(!global().music_muted);
        checkbox_music_->toggled.connect(this, &Settings::on_music_toggled);
    }
    if (checkbox_sound_) {
        checkbox_sound_->set_pressed(!global().sfx_muted);
        checkbox_sound_->toggled.connect(this, &Settings::on_sound_toggled);
    }
    follow_connection(this, &Settings::on_connected, &Settings::on_disconnected,
                      &Settings::on_out_of_date);
}

void Settings::on_music_toggled(bool ticked) {
    global().music_muted = !ticked;
    // Told only after the flag is written, so code reading `music_muted` from this call sees the
    // new state.
    if (global().sound) global().sound->on_music_toggled();
    global().save();
}

void Settings::on_sound_toggled(bool ticked) {
    global().sfx_muted = !ticked;
    global().save();
}

void Settings::show_status(const std::string& text) {
    if (online_status_) online_status_->set_text(text);
}

void Settings::on_connected() {
    show_status(with_name("Online as ", global().user_name.value_or("")));
}

void Settings::on_disconnected() {
    // With the saved name Ann this gives "Offline as Ann"; without a saved name, just "Offline".
    show_status(global().user_name ? with_name("Offline as ", *global().user_name) : "Offline");
}

void Settings::on_out_of_date() {
    show_status("Out of date client. Update the app to play online!");
}

void Settings::on_credits_button_pressed() {
    play_sound("button");
    // The second argument is the direction: false going deeper into the screens, true in the
    // `back_action` methods.
    global().scene_loader->goto_scene("credits", false);
}

void Settings::back_action() {
    play_sound("button");
    global().scene_loader->goto_scene("title", true);
}

// A button handler cannot wait for an answer, so it starts the coroutine, which suspends at its
// popup while the application keeps running.
void Settings::on_change_name_button_pressed() { start(change_name()); }

Task<> Settings::change_name() {
    play_sound("button");
    Networking* net = global().network;
    if (!net || !net->is_online()) {
        global().summon_notification("Not online.");
        co_return;
    }
    TextEntryPopup* popup = global().summon_text_entry("New name:", global().user_name);
    if (!popup) co_return;
    const std::optional<std::optional<std::string>> answer = co_await popup->popup_closed;
    // Flattens two levels: the outer optional is empty when the popup goes away without an answer,
    // the inner one when the answer holds no text. Both become `nullopt` and end as an unchanged
    // name.
    const std::optional<std::string> name = answer ? *answer : std::nullopt;
    // An empty text or the current name is not worth a call: with "Ann" saved, entering "Ann"
    // again stops here. If no name is saved yet, any non-empty text passes.
    if (!name || name->empty() || name == global().user_name) {
        global().summon_notification("Name unchanged.");
        co_return;
    }
    // A false return is reported here at once. Otherwise nothing is shown yet, and
    // `on_username_changed` announces the outcome when the reply comes.
    if (!net->change_user_name(
            *name, OnReply<calls::ChangeUserName>(this, &Settings::on_username_changed)))
        global().summon_notification("Name unchanged.");
}

// A reply carrying the new name and its new friend code is applied and saved at once; any
// other reply leaves the account as it was.
void Settings::on_username_changed(const CallResult<calls::ChangeUserName::Reply>& result) {
    play_sound("button");
    if (!result.ok()) {
        log_line("Settings: the name change reply carries no new name; nothing changed");
        global().summon_notification("Name unchanged.");
        return;
    }
    global().user_name = result->user_name;
    global().friend_code = result->friend_code;
    global().save();
    global().summon_notification("Name changed to " + Global::outside_name(*global().user_name) +
                                 ".");
    // Reuses the connection handler to rewrite the status line with the new name. The check keeps
    // it from claiming "Online as" if the connection dropped in the meantime.
    if (global().network && global().network->is_online()) on_connected();
}

void Settings::on_reset_account_button_pressed() { start(reset_account()); }

Task<> Settings::reset_account() {
    play_sound("button");
    Networking* net = global().network;
    if (!net || !net->is_online()) {
        global().summon_notification("Not online.");
        co_return;
    }
    ConfirmPopup* popup =
        global().summon_confirm("This will clear all of your in-game progress. Are you sure?");
    if (!popup) co_return;
    // Only an explicit yes goes on; a no or a popup released without an answer ends quietly,
    // before any request is sent.
    if (!(co_await popup->popup_closed).value_or(false)) co_return;
    if (!net->deactivate_account(
            OnReply<calls::DeactivateAccount>(this, &Settings::on_account_deactivated)))
        global().summon_notification("Could not reset the account.");
}

// Only a successful reply clears the account; then it is saved at once and the connection is
// dropped, so the next one registers a new guest.
void Settings::on_account_deactivated(const CallResult<calls::DeactivateAccount::Reply>& result) {
    if (!result.ok()) {
        log_line("Settings: the server did not reset the account; it is kept");
        global().summon_notification("Could not reset the account.");
        return;
    }
    global().auth_uuid.reset();
    global().auth_pwd.reset();
    global().multiplayer_wins.reset();
    global().save();
    // Closed last, so that whatever reacts to the disconnect finds the old credentials already
    // cleared and saved.
    if (global().network) global().network->peer.close();
    global().summon_notification("All right, enjoy your new account.");
}

void Credits::on_ready() {
    if (auto* b = bind<BaseButton>("ui/back_button"))
        b->pressed.connect(this, &Credits::on_back_button_pressed);
}

void Credits::back_action() {
    play_sound("button");
    global().scene_loader->goto_scene("settings", true);
}

}  // namespace duel
