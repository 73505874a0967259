#pragma once
// `avatar_profile`: a profile card with a portrait, a name, a friend code, a win count and a
// status line, and a row of buttons (hidden at start) whose `challenge` button the card
// exposes. The title shows the player's own card; the friends list one card per friend.
#include "platform/control.h"

namespace duel {

class Label;
class BaseButton;

class AvatarProfile : public Control {
    DUEL_NODE_CLONE(AvatarProfile)
public:
    explicit AvatarProfile(std::string name = "avatar_profile") : Control(std::move(name)) {}
    // A copy finds its own elements when it starts.
    AvatarProfile(const AvatarProfile& other) : Control(other) {}

    // The card's elements; null before it starts (or when its layout lacks one, logged).
    Node* avatar = nullptr;
    Label* name_label = nullptr;
    Label* fc_label = nullptr;
    Label* wins_label = nullptr;
    Label* online_label = nullptr;
    Control* buttons = nullptr;
    BaseButton* challenge_button = nullptr;

    // The card draws nothing from fields of its own.
    void redraw() {}

protected:
    void ready() override;
};

}  // namespace duel
