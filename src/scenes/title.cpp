#include "scenes/title.h"

#include "backends/hold_backend.h"
#include "backends/online.h"
#include "components/avatar_profile.h"
#include "components/confirm_popup.h"
#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/json.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"

#include <nlohmann/json.hpp>

namespace duel {

DUEL_REGISTER_CONTROLLER(Title, "title");

namespace {

using calls::PushActiveGames;

// The first update of a `push_active_games`, when it carries a game view to rejoin; else null.
const calls::GameUpdate* rejoinable_update(const PushActiveGames::Message& push) {
    if (push.updates.empty() || !push.updates.front().game_view) return nullptr;
    return &push.updates.front();
}

}  // namespace

void Title::on_ready() {
    profile_ = bind<AvatarProfile>("ui/avatar_profile");
    play_button_ = bind<BaseButton>("ui/play_button");
    match_history_button_ = bind<BaseButton>("ui/match_history_button");
    settings_button_ = bind<BaseButton>("ui/settings_button");
    friends_button_ = bind<BaseButton>("ui/friends_button");
    animation_player_ = bind<AnimationPlayer>("animation_player");

    // 1. The title ends the application on a close request and on the system back button
    // (the screen's quit rule, set as it starts).
    Global& g = global();
    // 2. What is left of the last game goes.
    g.remove_tutorial_overlay();
    g.remove_backend();
    // 3. The buttons.
    if (play_button_) play_button_->button_down.connect(this, &Title::on_play_button_pressed);
    if (match_history_button_)
        match_history_button_->button_down.connect(this, &Title::on_match_history_button_pressed);
    if (settings_button_)
        settings_button_->button_down.connect(this, &Title::on_settings_button_pressed);
    if (friends_button_)
        friends_button_->button_down.connect(this, &Title::on_friends_button_pressed);
    // 4. The first display since launch loads the saved data.
    if (!g.loaded) {
        g.loaded = true;
        initialize();
        if (animation_player_) animation_player_->play("fade_in");
    }
    // 5. to 8.
    if (g.sound) g.sound->set_music("title");
    if (Networking* net = g.network) {
        net->register_handler(std::string(PushActiveGames::name),
                              Networking::push_callback<PushActiveGames>(
                                  this, [this](const PushActiveGames::Message& m) {
                                      return on_push_active_games(m);
                                  }));
        net->register_handlers(this, &Title::on_connected, &Title::on_disconnected,
                               &Title::on_out_of_date);
        net->get_stats(OnReply<calls::GetStats>(this, &Title::on_get_stats));
    }
}

void Title::initialize() {
    Global& g = global();
    log_line("User data dir is " + g.data_dir().string());
    g.load();
}

void Title::show_profile(const char* status) {
    if (!profile_) return;
    const Global& g = global();
    if (profile_->name_label)
        profile_->name_label->set_text(g.user_name ? *g.user_name : std::string(no_name_text));
    if (profile_->fc_label && g.friend_code && !g.friend_code->empty())
        profile_->fc_label->set_text("FC: " + *g.friend_code);
    if (profile_->wins_label && g.multiplayer_wins && *g.multiplayer_wins != 0)
        profile_->wins_label->set_text("Online wins: " + std::to_string(*g.multiplayer_wins));
    if (profile_->online_label) profile_->online_label->set_text(status);
}

void Title::on_connected() { show_profile("Online"); }
// A busy server is being tried again: the player is told so rather than left at "Offline".
void Title::on_disconnected() {
    const Networking* net = has_global() ? global().network : nullptr;
    show_profile(net && net->busy ? Networking::busy_text : "Offline");
}
void Title::on_out_of_date() { show_profile("Out-of-date client"); }

void Title::on_get_stats(const CallResult<calls::GetStats::Reply>& result) {
    if (!result.ok() || !result->wins) return;
    Global& g = global();
    g.multiplayer_wins = *result->wins;
    g.save();
    on_connected();
}

bool Title::on_push_active_games(const PushActiveGames::Message& message) {
    log_line("title: an active game to rejoin: " +
             (message.updates.empty() ? std::string("none") : message.updates.front().game_uid));
    if (!rejoinable_update(message)) {
        log_line("title: an active game without a game view; no reconnect offer");
        return false;
    }
    start(offer_reconnect(message));
    return true;  // one-shot: unregistered before the question is answered
}

std::string Title::reconnect_offer_text() {
    return std::string(reconnect_question) + "\n" + reconnect_forfeit_line;
}

Task<> Title::offer_reconnect(PushActiveGames::Message push) {
    Global& g = global();
    ConfirmPopup* popup = g.summon_confirm(reconnect_offer_text());
    if (!popup) co_return;
    popup->enter_confirms = true;  // yes rejoins; only a deliberate no declines
    // A popup released without an answer counts as no.
    const bool yes = (co_await popup->popup_closed).value_or(false);
    if (yes) {
        // A duel begun while the question was open (an accepted challenge) is kept.
        if (g.backend) {
            log_line("title: a duel began while the reconnect question was open; no rejoin");
            co_return;
        }
        if (!hold_online_backend().reconnect(push)) {
            g.remove_backend();  // nothing to rejoin (logged), or its rules refused (notified)
            co_return;
        }
        g.scene_loader->goto_scene("game");
        co_return;
    }
    const calls::GameUpdate* update = rejoinable_update(push);
    std::optional<std::string> game_uid;
    if (update) game_uid = update->game_uid;
    if (g.network) g.network->abort_game(game_uid);
}

void Title::on_play_button_pressed() {
    Global& g = global();
    play_sound("button");
    if (g.first_play) {
        // Saved before the question, so the offer is made once whatever the answer.
        g.first_play = false;
        g.save();
        start(ask_first_play());
        return;
    }
    g.scene_loader->goto_scene("game_mode_select");
}

Task<> Title::ask_first_play() {
    Global& g = global();
    ConfirmPopup* popup = g.summon_confirm(first_play_question);
    if (!popup) co_return;
    popup->enter_confirms = true;  // harmless: the tutorial can be left at any time
    // A popup released without an answer counts as no.
    const bool yes = (co_await popup->popup_closed).value_or(false);
    if (yes) {
        on_tutorial_button_pressed();
        co_return;
    }
    g.scene_loader->goto_scene("game_mode_select");
}

void Title::on_tutorial_button_pressed() {
    play_sound("button");
    start_tutorial();
}

void Title::on_match_history_button_pressed() {
    Global& g = global();
    play_sound("button");
    g.scene_loader->goto_scene("match_history");
}

void Title::on_settings_button_pressed() {
    Global& g = global();
    play_sound("button");
    g.scene_loader->goto_scene("settings");
}

void Title::on_friends_button_pressed() {
    Global& g = global();
    play_sound("button");
    g.scene_loader->goto_scene("friends");
}

}  // namespace duel
