#pragma once
// OnlineBackend: a duel against a remote player through the game server. It asks for a match
// with the chosen books, follows the game through `push_active_games`, sends the local move
// each turn, and can rejoin a game still active on the server. A lost connection sends the
// player to the title screen once.
#include "global/backend.h"
#include "global/call_result.h"
#include "platform/signal.h"
#include "rules/calls.h"

#include <optional>
#include <string>
#include <vector>

namespace duel {

class OnlineBackend : public Backend {
public:
    static constexpr int time_limit_seconds = 60;
    static constexpr const char* move_not_sent_text = "Your move could not be sent.";
    // A move that reached the server after its turn had been resolved without it.
    static constexpr const char* move_too_late_text =
        "Your move arrived after the turn had ended; the turn was played without it.";
    static constexpr const char* rules_refused_text =
        "This duel uses rules this client cannot read, so it was ended.";
    // A matchmaking request the server refused: the player is told and taken to the title.
    static constexpr const char* unknown_friend_text = "No player has that friend code.";
    static constexpr const char* already_in_duel_text = "You are already in a duel.";
    static constexpr const char* matchmaking_failed_text = "Could not look for an opponent.";

    // Takes the application's newest rule set (the same object) and follows the networking
    // service's `disconnected` signal until released. `friend_code`: the friend to be
    // matched with; none for open matchmaking.
    explicit OnlineBackend(std::optional<std::string> friend_code = std::nullopt);
    ~OnlineBackend() override;

    int get_time_limit() const override { return time_limit_seconds; }
    std::shared_ptr<GameView> get_view() const override { return view; }
    std::shared_ptr<GameState> get_state() const override { return state; }
    std::optional<std::vector<std::string>> get_current_move() const override {
        return current_move;
    }
    std::shared_ptr<const Json> get_opponent() const override { return opponent; }
    // From the `time_left_ms` of the latest view, counted on from its arrival.
    std::optional<int64_t> get_time_left_ms() const override;
    // Calls the callback at once when the game has already started.
    void register_started_callback(StartedCallback callback) override;
    void register_update_callback(UpdateCallback callback) override {
        update_callback = std::move(callback);
    }

    // Registers for `push_active_games` and sends `matchmake_me`. A request that cannot be
    // sent, or that the server refuses, is notified and goes to the title (the wait would
    // never end); an accepted one is only logged.
    void submit_books(const std::vector<std::string>& book_ids) override;
    // Sends the move with the view's turn number. False, with the notification "Your move
    // could not be sent.", when the call cannot be sent; a reply other than 200 notifies the
    // same way (410, a move for a turn already resolved: `move_too_late_text`) and emits
    // `move_refused` (the duel screen then chooses again, unless the turn has moved on).
    bool submit_action(const std::vector<std::string>& action) override;
    // Swallows later updates and asks the server to abort the game (or leave the queue).
    void leave_game() override;

    // Rejoins the active game of a `push_active_games` received after login: its first
    // entry with a game view, without replaying old events, under the game's own rule set
    // when it carries one. False, with a log line, when there is nothing to rejoin; false,
    // with a notification, when the rules library refuses the game's rule set (the game is
    // then left).
    bool reconnect(const calls::PushActiveGames::Message& message);

    // The handler of "push_active_games" while the backend follows the game.
    void on_push_active_games(const calls::PushActiveGames::Message& message);

    std::optional<int> player_id;
    std::optional<std::string> game_uid;
    std::shared_ptr<GameView> view;
    std::shared_ptr<GameState> state;
    StartedCallback started_callback;
    UpdateCallback update_callback;
    bool in_game = false;
    std::optional<std::vector<std::string>> current_move;
    std::shared_ptr<const Json> opponent;
    std::optional<std::string> friend_code;
    bool already_disconnected = false;
    bool left = false;  // set by leave_game
    // When the turn of `view` reaches its limit, on the App's clock; nullopt when the server
    // did not say.
    std::optional<uint64_t> turn_ends_ms;

private:
    // The entry of `updates` this backend follows, or null: before a game, the first with a
    // game view; in a game, the first with its own game id.
    const calls::GameUpdate* pick_update(const calls::PushActiveGames::Message& message) const;
    void apply_update(const calls::GameUpdate& entry);
    // The duel of a state or view from the server played again from its books and turns: what
    // is shown, so no position or result its turns do not give is believed. Null (logged)
    // when its books or a turn are refused.
    std::shared_ptr<GameState> played_again(const GameState& claimed, const char* what) const;
    // Sets `forfeited` and `forfeiting_player_id` from the final state and the server's word.
    void take_result(const calls::GameUpdate& entry);
    // Registers for "push_active_games".
    void follow_pushes();
    void on_user_profile(const CallResult<calls::GetUserProfile::Reply>& result);
    void on_move_reply(const CallResult<calls::SubmitMove::Reply>& result);
    void on_matchmake_reply(const CallResult<calls::MatchmakeMe::Reply>& result);
    void matchmaking_refused(const char* text);
    void on_disconnected();
    void move_not_sent(const char* text);
    // Loads a rejoined game's rule set into a set of this backend's own; it becomes the
    // client's newest only when it is strictly newer. False when the rules library refuses it.
    bool load_game_rules(const Json& game_rules);

    ScopedConnection disconnected_connection_;
};

}  // namespace duel
