// The pushes `networking` handles itself, whatever screen is shown: notifications from the
// server, duel challenges from other players, and the report that the account has logged in
// elsewhere. Names and messages from the server are shown as plain text.
#include "backends/hold_backend.h"
#include "backends/online.h"
#include "components/confirm_popup.h"
#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "platform/json.h"
#include "platform/log.h"

namespace duel {

namespace {

constexpr const char* kChallengeQuestion = "Accept duel request from %s?";
constexpr const char* kOldLoginText = "It looks like you logged in from somewhere else.";
constexpr const char* kRenewQuestion =
    "It looks like you logged in from somewhere else. Reconnect?";
constexpr const char* kRenewDeclinedText =
    "Ok. You will need to restart the app the reconnect, but feel free to play offline.";

// Waits for the answer of a confirmation; a popup that could not be made, or that went
// without an answer, counts as no.
Task<bool> ask(std::string question) {
    ConfirmPopup* popup = global().summon_confirm(std::move(question));
    if (!popup) co_return false;
    std::optional<bool> yes = co_await popup->popup_closed;
    co_return yes.value_or(false);
}

}  // namespace

void Networking::register_pushes() {
    using namespace calls;
    register_handler(
        std::string(PushNotifications::name),
        push_callback<PushNotifications>(
            this, [this](const PushNotifications::Message& m) { on_notification(m); }));
    register_handler(std::string(PushChallenge::name),
                     push_callback<PushChallenge>(
                         this, [this](const PushChallenge::Message& m) { on_challenge(m); }));
    register_handler(
        std::string(PushChallengeAnswer::name),
        push_callback<PushChallengeAnswer>(
            this, [this](const PushChallengeAnswer::Message& m) { on_challenge_answer(m); }));
    register_handler(
        std::string(DisconnectOldLogin::name),
        push_callback<DisconnectOldLogin>(
            this, [this](const DisconnectOldLogin::Message& m) { on_disconnect_old_login(m); }));
}

void Networking::on_notification(const calls::PushNotifications::Message& message) {
    global().summon_notification(Global::escape_rich_text(message.message));
}

void Networking::on_challenge(const calls::PushChallenge::Message& message) {
    Global& g = global();
    if (g.backend) {
        g.summon_notification(
            Global::with_name(
                "You got a duel request from %s, but you can't accept it because you're "
                "in a game.",
                message.user_name),
            /*sticky=*/true);
        return;
    }
    latest_duel_message = message;
    g.summon_notification(
        Global::with_name("You have a duel request from %s.", message.user_name),
        /*sticky=*/true,
        [self = WeakRef<Networking>(this)] {
            if (self) self->start(self->on_challenge_pressed());
        },
        "challenge");
}

Task<> Networking::on_challenge_pressed() {
    // The most recent challenge, whichever challenge notification was pressed.
    if (!latest_duel_message) co_return;
    const calls::PushChallenge::Message challenge = *latest_duel_message;
    if (global().backend) co_return;
    const bool yes = co_await ask(Global::with_name(kChallengeQuestion, challenge.user_name));
    if (!yes) {
        // The challenger is told, and waits no longer.
        if (is_online()) decline_challenge(challenge.friend_code);
        co_return;
    }
    Global& g = global();
    // Checked again: a duel may have begun, or the connection gone, while the question was up.
    if (g.backend || !is_online()) {
        log_line("Networking: the challenge can no longer be accepted");
        co_return;
    }
    const std::string code = challenge.friend_code;
    if (code.empty()) {
        // An empty code would ask for a match with anyone.
        log_line("Networking: the challenge names no friend code");
        co_return;
    }
    hold_online_backend(code).friend_name = challenge.user_name;
    if (g.scene_loader) g.scene_loader->goto_scene("game_book_select");
}

void Networking::on_challenge_answer(const calls::PushChallengeAnswer::Message& message) {
    // A withdrawn challenge can no longer be accepted from its notification.
    if (message.answer == "withdrawn" && latest_duel_message &&
        latest_duel_message->friend_code == message.friend_code)
        latest_duel_message.reset();
    if (auto* online = dynamic_cast<OnlineBackend*>(global().backend.get()))
        online->on_challenge_answer(message);
}

void Networking::on_disconnect_old_login(const calls::DisconnectOldLogin::Message&) {
    // The connection stays open; from now on `reconnect` refuses.
    old_login = true;
    global().summon_notification(
        kOldLoginText, /*sticky=*/true,
        [self = WeakRef<Networking>(this)] {
            if (self) self->start(self->renew_login());
        },
        "old_login");
}

Task<> Networking::renew_login() {
    const bool yes = co_await ask(kRenewQuestion);
    if (!yes) {
        global().summon_notification(kRenewDeclinedText);
        co_return;
    }
    // A second question answered after the first yes finds the login already renewed.
    if (!old_login) co_return;
    old_login = false;
    reconnect();
}

}  // namespace duel
