#include "scenes/game_waiting.h"

#include "backends/online.h"
#include "components/confirm_popup.h"
#include "global/backend.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/log.h"
#include "platform/timer.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(GameWaiting, "game_waiting");

void GameWaiting::on_ready() {
    back_button_ = bind<BaseButton>("ui/back_button");
    // A close request neither quits nor goes back here (the screen's quit rule).
    Global& g = global();
    if (g.backend) {
        // The callback ends with the screen: a backend that outlives it never calls a gone one.
        g.backend->register_started_callback([life = life(), this] {
            if (life->object) on_game_started();
        });
    } else {
        log_line("game_waiting: no backend to wait for");
    }
    if (back_button_) back_button_->button_down.connect(this, &GameWaiting::on_back_button_pressed);
    if (auto* player = get_node_as<AnimationPlayer>("animation_player")) player->play("pulse");
    // A challenge: the wait names the friend, and ends when the friend does not answer.
    auto* online = dynamic_cast<OnlineBackend*>(g.backend.get());
    if (online && online->challenger && online->friend_code) {
        const std::string name = online->friend_name.value_or(*online->friend_code);
        if (auto* status = get_node_as<Label>("ui/status_label"))
            status->set_text(Global::with_name(OnlineBackend::waiting_for_friend_text, name));
        auto* timer =
            emplace_child<Timer>("challenge_timer", OnlineBackend::challenge_wait_seconds, true);
        timer->timeout.connect(this, [this] {
            auto* waiting = dynamic_cast<OnlineBackend*>(global().backend.get());
            if (!started_ && waiting) waiting->challenge_ended(OnlineBackend::no_answer_text);
        });
        timer->start();
    }
}

void GameWaiting::on_game_started() {
    if (started_) return;
    started_ = true;
    if (global().backend) global().backend->register_started_callback({});
    start(go_to_game());
}

Task<> GameWaiting::go_to_game() {
    co_await next_frame();
    global().scene_loader->goto_scene("game");
}

void GameWaiting::on_back_button_pressed() {
    play_sound("button");
    start(ask_cancel());
}

Task<> GameWaiting::ask_cancel() {
    Global& g = global();
    ConfirmPopup* popup = g.summon_confirm(cancel_question);
    if (!popup) co_return;
    // A popup released without an answer counts as no.
    const bool yes = (co_await popup->popup_closed).value_or(false);
    if (!yes) co_return;
    // The answer counts only while this wait goes on: a game that started meanwhile is not
    // forfeited by a late yes, nor is a screen already replaced acted for.
    if (started_ || g.scene_loader->current_scene.get() != this ||
        g.scene_loader->is_leaving_current_scene()) {
        log_line("game_waiting: cancel answered after the wait ended; nothing done");
        co_return;
    }
    if (g.backend) g.backend->leave_game();
    g.remove_backend();
    g.scene_loader->goto_scene("title", true);
}

}  // namespace duel
