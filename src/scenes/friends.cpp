/*
 * Shows the player's friend code and one card for each followed player, kept in step with the
 * connection. Going online asks the network for the list, and its reply rebuilds the cards from
 * nothing; going offline or out of date empties the list and puts a warning in its place. Adding a
 * friend and challenging one are coroutines that wait on a popup, so each checks the answer before
 * it acts. A successful add asks for the list again, and an accepted challenge is sent through a
 * held online backend before the screen changes to book selection.
 */
#include "scenes/friends.h"

#include "backends/hold_backend.h"
#include "backends/online.h"
#include "components/avatar_profile.h"
#include "components/component_helpers.h"
#include "components/confirm_popup.h"
#include "components/text_entry_popup.h"
#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/tree_helpers.h"
#include "platform/button.h"
#include "platform/json.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(Friends, "friends");

namespace {

constexpr Vec2 kCardSize{1040, 184};  // the list's width

}  // namespace

// The list and the warning are blanked before follow_connection, so that nothing its handlers show
// is wiped afterwards. Elements that were not found stay null, which is why the methods below test
// them before use.
void Friends::on_ready() {
    if (auto* b = bind<BaseButton>("ui/back_button"))
        b->pressed.connect(this, &Friends::on_back_button_pressed);
    if (auto* b = bind<BaseButton>("ui/add_friend_button"))
        b->pressed.connect(this, &Friends::on_add_friend_button_pressed);
    list_ = bind<Control>("ui/scroll_container/v_box_container");
    fc_label_ = bind<Label>("ui/fc_label");
    offline_warning_ = bind<Label>("ui/offline_warning");

    if (list_) clear_children(list_);
    if (offline_warning_) offline_warning_->hide();
    follow_connection(this, &Friends::on_connected, &Friends::on_disconnected,
                      &Friends::on_out_of_date);
    show_friend_code();
}

void Friends::show_friend_code() {
    if (!fc_label_) return;
    fc_label_->set_text(global().friend_code ? "Your Friend Code: " + *global().friend_code : "");
}

void Friends::show_warning(const std::string& text) {
    if (!offline_warning_) return;
    offline_warning_->set_text(text);
    offline_warning_->show();
}

// The reply arrives later in on_get_friends_list; without a network nothing is asked and the list
// stays as it is.
void Friends::ask_friends() {
    if (!global().network) return;
    global().network->get_friends(OnReply<calls::GetFriends>(this, &Friends::on_get_friends_list));
}

void Friends::on_connected() {
    show_friend_code();
    ask_friends();
    if (offline_warning_) offline_warning_->hide();
}

void Friends::on_disconnected() {
    if (list_) clear_children(list_);
    show_warning("Offline");
}

void Friends::on_out_of_date() {
    if (list_) clear_children(list_);
    show_warning("Client out of date");
}

void Friends::on_get_friends_list(const CallResult<calls::GetFriends::Reply>& result) {
    // A failed call leaves the cards and the warning untouched; only a malformed reply is logged
    // here.
    if (!result.ok()) {
        if (result.error == CallError::malformed)
            log_line("Friends: the reply carries no list of friends");
        return;
    }
    const std::vector<calls::FriendRecord>& friends = result->friends;
    if (friends.empty())
        show_warning("No friends! Add one?");
    else if (offline_warning_)
        offline_warning_->hide();
    if (!list_) return;
    // Each reply replaces the whole list, so a second reply cannot show a friend twice.
    clear_children(list_);
    size_t index = 0;
    for (const calls::FriendRecord& record : friends) {
        std::unique_ptr<AvatarProfile> made =
            instantiate_component<AvatarProfile>("components/avatar_profile");
        // A card that can't be made ends the filling; the cards already added stay.
        if (!made) return;
        made->set_name("friend_" + std::to_string(index++));
        made->set_custom_minimum_size(kCardSize);
        // The list takes ownership of the card here, so the rest of the loop works through the
        // plain pointer that add_child returns.
        AvatarProfile* card = static_cast<AvatarProfile*>(list_->add_child(std::move(made)));
        // Labels show the name as it is: no markup reaches the screen.
        if (card->name_label) card->name_label->set_text(record.user_name);
        if (card->fc_label) card->fc_label->set_text("FC: " + record.friend_code);
        if (card->buttons) card->buttons->show();
        // The record is captured by copy: the press comes long after the reply that holds it is
        // gone.
        if (card->challenge_button)
            card->challenge_button->pressed.connect(
                this, [this, record] { on_challenge_friend(record); });
        if (card->online_label)
            card->online_label->set_text(
                record.is_online ? "Online" : "Last online " + date_of(record.last_login));
    }
}

void Friends::on_add_friend_button_pressed() { start(add_friend()); }

Task<> Friends::add_friend() {
    play_sound("button");
    TextEntryPopup* popup = global().summon_text_entry("Friend Code (FC):", "");
    if (!popup) co_return;
    // Two layers of optional: the outer is empty when the wait ends without an answer, the inner
    // when the popup closed without a text. An empty text counts as no answer too, and the network
    // is tested after the wait because it may have changed meanwhile.
    const std::optional<std::optional<std::string>> answer = co_await popup->popup_closed;
    if (!answer || !*answer || (*answer)->empty() || !global().network) co_return;
    const calls::FriendCodeRequest request{**answer};
    const CallResult<calls::FollowUser::Reply> result =
        co_await global().network->reply_to<calls::FollowUser>(request);
    on_friend_added(result);
}

void Friends::on_friend_added(const CallResult<calls::FollowUser::Reply>& result) {
    // Without an answer there is no verdict on the code, so these two errors are only logged. Any
    // other failure gets a notification, chosen by whether the reply's code is 400.
    if (result.error == CallError::timed_out || result.error == CallError::connection_lost) {
        log_line("Friends: no answer to the friend request");
        return;
    }
    const int code = result.code;
    if (result.ok()) {
        global().summon_notification("You are now following " +
                                     Global::outside_name(result->user_name) +
                                     ". Make sure they add you too.");
        ask_friends();
    } else if (code == 400) {
        global().summon_notification("You can't add yourself as a friend!");
    } else {
        global().summon_notification("Can't find that friend code.");
    }
}

void Friends::on_challenge_friend(const calls::FriendRecord& friend_record) {
    start(challenge(friend_record));
}

// Takes the record by value so that the coroutine owns it: the card whose handler passed it can be
// cleared while the question is open, and `name` refers into this copy across the wait.
Task<> Friends::challenge(calls::FriendRecord friend_record) {
    const std::string& name = friend_record.user_name;
    ConfirmPopup* popup =
        global().summon_confirm("Challenge " + Global::outside_name(name) + " to a duel?");
    if (!popup) co_return;
    popup->enter_confirms = true;  // harmless: the book selection can still go back
    // A wait that ends without an answer counts as no.
    if (!(co_await popup->popup_closed).value_or(false)) co_return;
    hold_online_backend(friend_record.friend_code).send_challenge(name);
    global().scene_loader->goto_scene("game_book_select", false);
}

void Friends::back_action() {
    play_sound("button");
    global().scene_loader->goto_scene("title", true);
}

}  // namespace duel
