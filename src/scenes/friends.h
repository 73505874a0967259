#pragma once
// `friends`: the player's friend code, following another player by friend code, the
// followed players with their online status (a profile card each) and a challenge to each.
// The list is asked for whenever the connection becomes online and emptied when it drops.
//
// Elements: `ui/scroll_container/v_box_container`, `ui/fc_label`, `ui/add_friend_button`,
// `ui/offline_warning` (also the empty-list text), `ui/back_button`.
#include "platform/json.h"
#include "scenes/screen.h"

namespace duel {

class Control;
class Label;

class Friends : public Screen {
    DUEL_NODE_CLONE(Friends)
public:
    Friends() : Screen("friends", QuitRequest::BACK) {}
    Friends(const Friends& other) : Screen(other) {}

    void on_back_button_pressed() { back_action(); }
    void on_add_friend_button_pressed();
    void on_friend_added(const CallResult<calls::FollowUser::Reply>& result);
    void on_get_friends_list(const CallResult<calls::GetFriends::Reply>& result);
    void on_challenge_friend(const calls::FriendRecord& friend_record);
    void on_connected();
    void on_disconnected();
    void on_out_of_date();

protected:
    void on_ready() override;
    void back_action() override;

private:
    Task<> add_friend();
    Task<> challenge(calls::FriendRecord friend_record);
    void ask_friends();
    void show_warning(const std::string& text);
    void show_friend_code();

    Control* list_ = nullptr;
    Label* fc_label_ = nullptr;
    Label* offline_warning_ = nullptr;
};

}  // namespace duel
