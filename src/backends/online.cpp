/*
 * Plays a duel through the server: requests go out over `Networking`, and the duel comes back in
 * pushes of active games, from which `apply_update` sets the view, the final state and the end of
 * the turn. The turns in a push are played again locally before anything is shown. A duel begins
 * with `submit_books`, or with `reconnect` for one already running, and both register the push
 * handler. The flags `in_game`, `left` and `already_disconnected` decide whether a late reply
 * still has an effect.
 */
#include "backends/online.h"

#include <algorithm>

#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/log.h"
#include "rules/event.h"
#include "rules/game_rules.h"
#include "rules/game_state.h"
#include "rules/game_view.h"

namespace duel {

namespace {

using calls::GameUpdate;
using calls::PushActiveGames;

// The end of the turn and the time left are both measured on this clock, so only differences
// matter.
uint64_t now_ms() {
    App* a = App::current();
    return a ? a->now_ms() : 0;
}

}  // namespace

OnlineBackend::OnlineBackend(std::optional<std::string> code) : friend_code(std::move(code)) {
    submit_at_commit = true;
    // A starting choice: a rejoined game that brings its own rule set replaces it in
    // `load_game_rules`.
    rules = global().get_default_rules();
    if (Networking* net = global().network)
        disconnected_connection_ = net->disconnected.connect(this, &OnlineBackend::on_disconnected);
}

OnlineBackend::~OnlineBackend() = default;

void OnlineBackend::register_started_callback(StartedCallback callback) {
    started_callback = std::move(callback);
    // The duel may have begun before anyone registers, as after a rejoin. `apply_update` makes the
    // started call only once, so a late callback is run here.
    if (in_game && started_callback) {
        StartedCallback call = started_callback;  // it may clear its own slot
        call();
    }
}

void OnlineBackend::submit_books(const std::vector<std::string>& book_ids) {
    Networking* net = global().network;
    std::shared_ptr<GameRules> in_force = global().get_rules();
    if (!net || !in_force) {
        log_line("OnlineBackend: no networking service or rule set; cannot ask for a match");
        return;
    }
    // Registered before the request goes out, so a push that overtakes the reply finds its
    // handler.
    follow_pushes();
    if (!net->matchmake_me(*in_force, book_ids, friend_code.value_or(""),
                           OnReply<calls::MatchmakeMe>(this, &OnlineBackend::on_matchmake_reply))) {
        log_line("OnlineBackend: the matchmaking request could not be sent");
        matchmaking_refused(matchmaking_failed_text);
    }
}

void OnlineBackend::follow_pushes() {
    if (Networking* net = global().network)
        net->register_handler(
            std::string(PushActiveGames::name),
            Networking::push_callback<PushActiveGames>(
                this, [this](const PushActiveGames::Message& m) { on_push_active_games(m); }));
}

void OnlineBackend::on_matchmake_reply(const CallResult<calls::MatchmakeMe::Reply>& result) {
    // A lost connection takes the player to the title by itself.
    if (result.error == CallError::connection_lost) return;
    const int code = result.code;
    if (result.ok()) {
        log_line("We have entered the matchmaking queue.");
        return;
    }
    log_line("OnlineBackend: matchmaking refused with " + std::to_string(code) + ": " +
             (result.message ? to_text(*result.message) : std::string("no reply")));
    matchmaking_refused(code == 404   ? unknown_friend_text
                        : code == 409 ? already_in_duel_text
                                      : matchmaking_failed_text);
}

void OnlineBackend::matchmaking_refused(const char* text) {
    // Only while this backend is the one waiting: a cancelled or started wait is left alone.
    Global& g = global();
    if (in_game || left || already_disconnected || g.backend.get() != this) return;
    g.summon_notification(text);
    if (g.scene_loader) g.scene_loader->goto_scene("title");
}

// While waiting, the first entry with a view is taken, so a bare final state cannot start a duel;
// once in a game only the uid counts. Given game A with a state and game B with a view, a waiting
// backend takes B, and one playing A takes A.
const GameUpdate* OnlineBackend::pick_update(const PushActiveGames::Message& message) const {
    for (const GameUpdate& entry : message.updates) {
        if (in_game) {
            // A stale push of another game must not replace this duel.
            if (entry.game_uid == game_uid) return &entry;
        } else if (entry.game_view) {
            return &entry;
        }
    }
    return nullptr;
}

void OnlineBackend::on_push_active_games(const PushActiveGames::Message& message) {
    log_line("Got an update.");
    const GameUpdate* entry = pick_update(message);
    if (!entry) {
        log_line(in_game ? "OnlineBackend: the update holds nothing of this game; ignored"
                         : "OnlineBackend: the update holds no game to start; ignored");
        return;
    }
    apply_update(*entry);
}

// Only the books and turns of `claimed` are relied on. Turns that do not play give null; turns
// that play but lead to another position are logged, and the position they lead to is the one
// returned.
std::shared_ptr<GameState> OnlineBackend::played_again(const GameState& claimed,
                                                       const char* what) const {
    auto replayed = std::make_shared<GameState>();
    if (replayed->replay(rules, claimed) != GameState::Replay::ok) {
        log_line(std::string("OnlineBackend: the turns of the ") + what +
                 " do not play from its books; ignored");
        return nullptr;
    }
    if (!(replayed->core() == claimed.core()))
        log_line(std::string("OnlineBackend: the ") + what +
                 " contradicts its own turns; showing them played again");
    return replayed;
}

// Reads `state`, which must already be the final one. No winners means a forfeit, whoever is
// named; the id stays -1 unless the entry flags a forfeit and names 0 or 1. A flagged id of 2 thus
// gives `forfeited` true with -1.
void OnlineBackend::take_result(const GameUpdate& entry) {
    const bool named = entry.forfeit.value_or(false);
    const int who = entry.forfeiting_player_id.value_or(-1);
    forfeited = state->winners().empty();
    forfeiting_player_id = -1;
    if (!forfeited) {
        if (named) log_line("OnlineBackend: a forfeit named for a duel its turns end; ignored");
        return;
    }
    if (named && (who == 0 || who == 1))
        forfeiting_player_id = who;
    else
        log_line("OnlineBackend: the duel ended without winners and without a forfeit");
}

void OnlineBackend::apply_update(const GameUpdate& entry) {
    // Set before anything is parsed: if the entry proves unreadable, `reconnect` still needs the
    // uid to abort the game.
    game_uid = entry.game_uid;
    if (entry.game_state) {
        GameState claimed;
        if (!claimed.init_json(rules, **entry.game_state)) {
            log_line("OnlineBackend: the final state of the game could not be read; ignored");
            return;
        }
        std::shared_ptr<GameState> final_state = played_again(claimed, "final state");
        if (!final_state) return;
        state = std::move(final_state);
        // The player id comes from an earlier view; without it there is no side to show the final
        // position from. If the new view cannot be made, the earlier one stays.
        if (player_id) {
            auto final_view = std::make_shared<GameView>();
            if (final_view->init(*state, *player_id)) view = std::move(final_view);
        }
        take_result(entry);
    } else if (entry.game_view) {
        GameView claimed;
        if (!claimed.init_json(rules, **entry.game_view)) {
            log_line("OnlineBackend: the view of the game could not be read; ignored");
            return;
        }
        std::shared_ptr<GameState> replayed = played_again(claimed.state(), "view");
        auto new_view = std::make_shared<GameView>();
        if (!replayed || !new_view->init(*replayed, claimed.view_player_id())) return;
        view = std::move(new_view);
        player_id = view->view_player_id();
        // The server sends a remaining time, so it is added to the local clock. It is first held
        // between 0 and the turn limit: -5 becomes 0. An entry without a time removes the
        // countdown.
        if (entry.time_left_ms)
            turn_ends_ms = now_ms() + uint64_t(std::clamp<int64_t>(*entry.time_left_ms, 0,
                                                                   time_limit_seconds * 1000));
        else
            turn_ends_ms.reset();
    } else {
        log_line("OnlineBackend: an update with neither a view nor a state; ignored");
        return;
    }

    // The turn's records are read here, once; a turn whose records were all dropped is
    // still played (it ends at once on the new view).
    const bool has_events = entry.events && !(**entry.events).empty();
    // A forfeit can end the duel without any events, so the update callback is then called with an
    // empty turn.
    if (has_events || forfeited) {
        const TurnEvents turn =
            has_events && rules ? read_turn_events(*rules, **entry.events) : TurnEvents{};
        if (UpdateCallback call = update_callback) call(get_view(), turn);
    }

    if (!in_game) {
        log_line("We are now in a game: " + game_uid.value_or(""));
        // From here on `pick_update` accepts only this uid, and later updates skip the started
        // callback and the profile request.
        in_game = true;
        if (StartedCallback call = started_callback) call();
        if (Networking* net = global().network)
            net->get_user_profile(
                entry.opponent_friend_code.value_or(""),
                OnReply<calls::GetUserProfile>(this, &OnlineBackend::on_user_profile));
    }
}

void OnlineBackend::on_user_profile(const CallResult<calls::GetUserProfile::Reply>& result) {
    Networking::print_reply(result);
    // The backend contract hands the profile on as it came.
    if (result.ok()) opponent = std::make_shared<const Json>(result.message->at("profile"));
}

std::optional<int64_t> OnlineBackend::get_time_left_ms() const {
    if (!turn_ends_ms) return std::nullopt;
    const uint64_t now = now_ms();
    // The subtraction is unsigned and would wrap after the end of the turn, hence the comparison:
    // with an end of 5000, a clock at 4000 gives 1000 and one at 6000 gives 0.
    return *turn_ends_ms > now ? int64_t(*turn_ends_ms - now) : 0;
}

bool OnlineBackend::submit_action(const std::vector<std::string>& action) {
    // Kept before the reply is known; `move_not_sent` clears it when sending fails or the server
    // refuses the move.
    current_move = action;
    Networking* net = global().network;
    // The turn the player was looking at goes along with the move, none when there is no view yet.
    const std::optional<int> turn = view ? std::optional<int>(view->turn_number()) : std::nullopt;
    if (!net ||
        !net->submit_move(game_uid, action, turn,
                          OnReply<calls::SubmitMove>(this, &OnlineBackend::on_move_reply))) {
        log_line("OnlineBackend: the move could not be sent");
        move_not_sent(move_not_sent_text);
        // False covers only a move that could not be sent. A refusal by the server comes later,
        // through `move_refused`.
        return false;
    }
    return true;
}

void OnlineBackend::on_move_reply(const CallResult<calls::SubmitMove::Reply>& result) {
    log_line("Submitted move with response: " + std::to_string(result.code));
    // A lost connection takes the player to the title by itself.
    if (result.ok() || left || result.error == CallError::connection_lost) return;
    // 410: the turn was resolved without the move (its update came first) and the move was
    // dropped, not kept for the next turn.
    move_not_sent(result.code == 410 ? move_too_late_text : move_not_sent_text);
    // Emitted after `current_move` was cleared, so a listener no longer finds the refused move
    // there.
    move_refused.emit();
}

void OnlineBackend::move_not_sent(const char* text) {
    // The server holds no move of ours now; a rejoin must not send this one again.
    current_move.reset();
    global().summon_notification(text);
}

void OnlineBackend::leave_game() {
    // Set even without networking, so replies still on their way raise no notification and change
    // no scene.
    left = true;
    Networking* net = global().network;
    if (!net) return;
    // The handler is replaced before the abort is sent, so further pushes no longer reach
    // `apply_update`.
    net->register_handler(std::string(PushActiveGames::name), NetCallback(&Networking::discard));
    net->abort_game(game_uid, &Networking::print_reply);
}

// The duel is played under the set that came with it, even an older one. Only a set ranked above
// the default, or the first one, is also added to the global list and saved: with 1.2.0 as the
// default, 1.1.0 serves this duel alone while 1.3.0 is stored.
bool OnlineBackend::load_game_rules(const Json& game_rules) {
    auto own = std::make_shared<GameRules>();
    if (!own->load_json_string(to_text(game_rules))) return false;
    Global& g = global();
    std::shared_ptr<GameRules> newest = g.get_default_rules();
    if (!newest || Global::compare_versions(newest->get_version(), own->get_version()) == -1) {
        g.rules.push_back(own);
        g.save();
    }
    rules = std::move(own);
    return true;
}

bool OnlineBackend::reconnect(const PushActiveGames::Message& message) {
    const GameUpdate* picked = pick_update(message);
    if (!picked) {
        log_line("OnlineBackend: no active game to rejoin");
        return false;
    }
    GameUpdate entry = *picked;
    // The rejoined game does not replay old events.
    entry.events.reset();
    if (entry.game_rules) {
        // Must come before `apply_update`, which reads the view and plays its turns under `rules`.
        if (!load_game_rules(**entry.game_rules)) {
            log_line(
                "OnlineBackend: the rules library refused the rule set of the active game; "
                "leaving it");
            // `apply_update` has not run yet, so the uid is set here for `leave_game` to abort the
            // right game.
            game_uid = entry.game_uid;
            leave_game();
            global().summon_notification(rules_refused_text);
            return false;
        }
    }
    // Set before `apply_update`, whose started callback may already ask for the move made before
    // the rejoin.
    if (entry.player_move) current_move = *entry.player_move;
    apply_update(entry);
    // `apply_update` reports no result; on a new backend a `view` that is still null shows that
    // the entry could not be used.
    if (!view) {
        log_line("OnlineBackend: the active game could not be read; leaving it");
        leave_game();
        global().summon_notification(rules_refused_text);
        return false;
    }
    // Followed only after the rejoin succeeded; on the failing paths `leave_game` has set the
    // discarding handler, which must stay.
    follow_pushes();
    return true;
}

void OnlineBackend::on_disconnected() {
    if (already_disconnected) return;
    already_disconnected = true;
    if (SceneLoader* loader = global().scene_loader) loader->goto_scene("title");
}

}  // namespace duel
