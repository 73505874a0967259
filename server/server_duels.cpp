// Matchmaking, moves, turn deadlines, forfeits, rejoining and the end of a duel.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "rules/bounded_json.h"
#include "server_core.h"
#include "server_log.h"

namespace duel::server {
namespace {

// The limit counts a move's entries, not their bytes, and is checked before the duel is looked up
// or the rules see the move.
constexpr size_t kMaxActionLength = 64;

// Both slots are written, with null for a player who has not moved, so a stored empty action stays
// distinct from no move. If player 1 alone has moved, with an empty action, the text is [null,[]].
Json moves_json(const std::optional<Action> (&moves)[2]) {
    Json out = Json::array();
    for (const auto& m : moves) out.push_back(m ? Json(*m) : Json(nullptr));
    return out;
}

// Invalid UTF-8 is replaced, since the library's default handler would throw on it.
std::string text_of(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// The pointer leads into `duels_` and holds until that duel ends or the duels are reloaded; look
// it up again after either. Null means the account has no running duel.
ServerCore::ActiveDuel* ServerCore::duel_of(int64_t account) {
    auto it = duel_by_account_.find(account);
    if (it == duel_by_account_.end()) return nullptr;
    auto d = duels_.find(it->second);
    return d == duels_.end() ? nullptr : &d->second;
}

// An account that cannot be read gives an empty code, not an error.
std::string ServerCore::friend_code_of(int64_t account) {
    const auto a = store_.account_by_id(account);
    return a ? a->friend_code : std::string();
}

// The set is ordered by time, then uid, so duels that share a deadline keep separate entries. The
// old entry must go while `deadline_ms` still holds its time: once the field is overwritten, the
// entry could not be found and would fire later. For a new duel the field is 0 and the erase finds
// nothing.
void ServerCore::set_deadline(ActiveDuel& duel, int64_t deadline_ms) {
    deadlines_.erase({duel.deadline_ms, duel.uid});
    duel.deadline_ms = deadline_ms;
    deadlines_.insert({deadline_ms, duel.uid});
}

std::optional<int64_t> ServerCore::next_deadline() const {
    // Without its database the loop comes back soon to connect again; deadlines wait for it.
    if (!store_.available()) return wall_ms_() + 100;
    if (deadlines_.empty()) return std::nullopt;
    return deadlines_.begin()->first;
}

// Adds the stored games to the maps without clearing them first; `reload_active_duels` does the
// clearing. One bad row makes the result false but does not stop the rest from loading.
bool ServerCore::restore_active_duels() {
    bool all = true;
    // With the default grace of 15 s, a deadline that passed while the server was down becomes now
    // + 15000, and `time_left_ms` then gives 0. A deadline 40 s ahead is kept as stored.
    const int64_t now = wall_ms_();
    for (GameRow& row : store_.active_games()) {
        auto duel = Duel::restore(rules_, row.state);
        // A state that can be read is still skipped when it was stored under another rule set
        // version, because it would go on under different rules.
        if (!duel || row.rules_version != rules_->version_text()) {
            log_line("Could not restore game " + row.uid + "; it stays stored but is not played.");
            all = false;
            continue;
        }
        ActiveDuel d;
        d.uid = row.uid;
        d.accounts[0] = row.players[0];
        d.accounts[1] = row.players[1];
        d.duel = std::move(duel);
        d.codes[0] = friend_code_of(row.players[0]);
        d.codes[1] = friend_code_of(row.players[1]);
        // A move of the current turn comes back only when it is still a valid one.
        Json moves;
        // The result of the read is not looked at; the shape tests below decide for each player
        // whether there is a move to take back.
        read_bounded_json(row.moves, moves);
        for (int p = 0; p < 2; ++p) {
            if (!moves.is_array() || moves.size() != 2 || !moves[size_t(p)].is_array()) continue;
            Action move;
            for (const Json& spell : moves[size_t(p)])
                if (spell.is_string()) move.push_back(spell.get<std::string>());
            // The sizes differ when an entry was not a string and was left out. The whole move is
            // then dropped, so that a shortened one is not played in its place, and the player can
            // choose again.
            if (move.size() == moves[size_t(p)].size() && d.duel->is_valid_action(p, move))
                d.moves[p] = std::move(move);
        }
        auto [it, inserted] = duels_.emplace(row.uid, std::move(d));
        duel_by_account_[row.players[0]] = row.uid;
        duel_by_account_[row.players[1]] = row.uid;
        // Time spent down is not charged to the players: they get at least a grace to come back.
        set_deadline(it->second, std::max(row.deadline_ms, now + config_.grace_ms));
    }
    if (!duels_.empty()) log_line("Restored " + std::to_string(duels_.size()) + " active games.");
    return all;
}

// The three containers describe the same duels and are emptied together. Pointers and references
// to an `ActiveDuel` are dead after this, and moves that were not stored are gone. The queue and
// the sessions are left alone.
void ServerCore::reload_active_duels() {
    duels_.clear();
    duel_by_account_.clear();
    deadlines_.clear();
    restore_active_duels();
}

// Stopping at the first hit is enough, since `MatchmakeMe` removes a connection's old entry before
// it adds a new one. The result tells `AbortGame` whether there was a wait to cancel.
bool ServerCore::leave_queue(ConnId conn) {
    for (size_t i = 0; i < queue_.size(); ++i)
        if (queue_[i].conn == conn) {
            queue_.erase(queue_.begin() + long(i));
            return true;
        }
    return false;
}

void ServerCore::handle(ConnId conn, Session& session, Call<calls::MatchmakeMe> call) {
    const auto& r = call.request;
    if (r.rules_version != rules_->version()) return call.fail(400, "unknown rule set version");
    if (!rules_->valid_books(r.books)) return call.fail(400, "books must be 1 to 3 distinct ids");
    const int64_t account = *session.account;
    if (duel_of(account)) return call.fail(409, "already in a game");
    const auto me = store_.account_by_id(account);
    if (!me) return call.fail(500, "could not read the account");
    if (!r.target_friend_code.empty()) {
        const auto friend_account = store_.account_by_code(r.target_friend_code);
        if (!friend_account) return call.fail(404, "no such friend code");
        if (friend_account->id == account) return call.fail(400, "that is your own code");
    }
    // A new request replaces the waiting one and goes to the back of the queue. This comes after
    // all the checks, so a refused request leaves the earlier wait in place.
    leave_queue(conn);
    queue_.push_back(
        {conn, account, me->friend_code, r.target_friend_code, r.books, r.rules_version});
    try_match(queue_.size() - 1);
}

// Compares the new entry with the older ones alone: those were compared with each other as they
// arrived. The scan runs from the oldest, so the longest wait is served first.
void ServerCore::try_match(size_t new_entry) {
    const QueueEntry& me = queue_[new_entry];
    for (size_t i = 0; i < new_entry; ++i) {
        const QueueEntry& other = queue_[i];
        if (other.version != me.version || other.account == me.account) continue;
        // Either both players take anyone, or each names the other's code. If A names B while B
        // waits for anyone, neither condition holds and both keep waiting.
        const bool open = me.target_code.empty() && other.target_code.empty();
        const bool mutual = !me.target_code.empty() && me.target_code == other.own_code &&
                            other.target_code == me.own_code;
        if (!open && !mutual) continue;
        // Copies, because `me` and `other` refer into the queue and the erasures below invalidate
        // them. The older entry becomes player 0.
        const QueueEntry first = other, second = me;
        // The higher index goes first. With i = 1 and new_entry = 4, erasing 1 first would shift
        // the new entry to 3, and the second erase would miss it.
        queue_.erase(queue_.begin() + long(new_entry));
        queue_.erase(queue_.begin() + long(i));
        start_duel(first, second);
        return;
    }
}

void ServerCore::start_duel(const QueueEntry& first, const QueueEntry& second) {
    auto duel = Duel::start(rules_, first.books, second.books);
    if (!duel) {
        log_line("Could not start a duel with the chosen books.");
        return;
    }
    ActiveDuel d;
    // The uid is checked against the duels in memory, where it is the key.
    d.uid = new_game_uid();
    while (duels_.count(d.uid)) d.uid = new_game_uid();
    d.accounts[0] = first.account;
    d.accounts[1] = second.account;
    d.codes[0] = first.own_code;
    d.codes[1] = second.own_code;
    d.duel = std::move(duel);
    const int64_t now = wall_ms_();
    GameRow row;
    row.uid = d.uid;
    row.players[0] = first.account;
    row.players[1] = second.account;
    row.rules_version = rules_->version_text();
    row.state = d.duel->state_text();
    row.moves = text_of(moves_json(d.moves));
    // The grace is part of the deadline: with the defaults it lies 75000 ms ahead, while clients
    // are told of 60000.
    row.deadline_ms = now + config_.turn_ms + config_.grace_ms;
    row.created = date_time_text(now);
    // The game is stored before it enters the maps, so a duel that storage refused is not played
    // from memory.
    if (!store_.insert_game(row)) {
        log_line("Storage: could not store a new game; the players stay unmatched.");
        return;
    }
    // `d` is moved from here, so the lines below read the uid from `active`.
    auto [it, inserted] = duels_.emplace(d.uid, std::move(d));
    ActiveDuel& active = it->second;
    duel_by_account_[first.account] = active.uid;
    duel_by_account_[second.account] = active.uid;
    set_deadline(active, row.deadline_ms);
    log_line("Match " + active.uid + ": account " + std::to_string(first.account) +
             " against account " + std::to_string(second.account) + ".");
    for (int p = 0; p < 2; ++p)
        send_text_to_account(active.accounts[p], update_push_text(active, p, "game_view",
                                                                  active.duel->view_text(p), "[]"));
}

// With the defaults, a deadline 75000 ms away gives 60000, and one 10000 ms away gives -5000,
// clamped to 0: the turn's time is up but the grace still runs. The upper clamp covers a clock set
// back or a deadline stored under a longer turn limit.
int64_t ServerCore::time_left_ms(const ActiveDuel& duel) const {
    const int64_t left = duel.deadline_ms - config_.grace_ms - wall_ms_();
    return std::clamp<int64_t>(left, 0, config_.turn_ms);
}

// A running duel is shown as this player's view; the full state goes out once it has ended, and
// then without a time left.
Json ServerCore::update_for(const ActiveDuel& duel, int player, const Json& events) const {
    Json u = Json::object();
    u["game_uid"] = duel.uid;
    if (duel.duel->ended())
        u["game_state"] = duel.duel->state_json();
    else
        u["game_view"] = duel.duel->view_json(player);
    u["events"] = events;
    u["opponent_friend_code"] = duel.codes[1 - player];
    if (!duel.duel->ended()) u["time_left_ms"] = time_left_ms(duel);
    return u;
}

// Gives a returning client what it needs to go on: the view, the rules and the player's own
// waiting move. An opponent's waiting move is not mentioned. Without a running duel nothing is
// sent.
void ServerCore::push_rejoin(ConnId conn, int64_t account) {
    ActiveDuel* duel = duel_of(account);
    if (!duel) return;
    const int player = duel->accounts[0] == account ? 0 : 1;
    Json u = update_for(*duel, player, Json::array());
    u["game_rules"] = rules_->as_json();
    if (duel->moves[player]) u["player_move"] = *duel->moves[player];
    Json push = Json::object();
    push["api_handler_name"] = "push_active_games";
    push["api_code"] = 200;
    push["updates"] = Json::array({std::move(u)});
    send(conn, push);
}

void ServerCore::handle(ConnId, Session& session, Call<calls::SubmitMove> call) {
    const auto& move = call.request.player_move;
    if (move.size() > kMaxActionLength) return call.fail(400, "player_move is too long");
    ActiveDuel* duel = duel_of(*session.account);
    if (!duel || call.request.game_uid != duel->uid)
        return call.fail(404, "not an active game of yours");
    // The turn the move was chosen for; a client that names none is taken to mean this one.
    if (const std::optional<int> turn = call.request.turn) {
        // In turn 4, a move for turn 3 gets 410 and one for turn 5 gets 400.
        const int current = duel->duel->turn_number();
        // A move that arrives after its turn was resolved is never carried over to the next.
        if (*turn < current)
            return call.fail(410, "turn " + std::to_string(*turn) + " is already resolved");
        if (*turn > current) return call.fail(400, "turn is not the duel's current turn");
    }
    const int player = duel->accounts[0] == *session.account ? 0 : 1;
    if (!duel->duel->is_valid_action(player, move)) return call.fail(400, "invalid action");
    // Put back if storing fails, so a move answered with 500 is not played later. Until the
    // opponent has moved, a player may send another move, and then `previous` is the earlier one.
    const auto previous = duel->moves[player];
    duel->moves[player] = move;
    // `resolve_turn` may end the duel and destroy it, so `duel` must not be used after that call.
    if (duel->moves[0] && duel->moves[1]) {
        resolve_turn(*duel);  // stores the new turn itself
        return;
    }
    // Only the moves changed: the state stays as the last turn stored it.
    if (!store_.update_moves(duel->uid, text_of(moves_json(duel->moves)))) {
        duel->moves[player] = previous;
        return call.fail(500, "could not store the move");
    }
}

// Writes the duel's moves and deadline as they stand, so both must be set for the new turn before
// the call.
bool ServerCore::store_progress(const ActiveDuel& duel, const std::string& state_text) {
    return store_.update_game(duel.uid, state_text, text_of(moves_json(duel.moves)),
                              duel.deadline_ms);
}

// One `push_active_games` with one update, as text: the turn's events are written once for
// both players, and each player's view or the final state goes in as it was written.
std::string ServerCore::update_push_text(const ActiveDuel& duel, int player, const char* body_key,
                                         const std::string& body_text,
                                         const std::string& events_text, int forfeiter) const {
    // `body_text` and `events_text` go in unescaped and must already be JSON without line feeds,
    // as a line feed ends the message. The uid and the friend code are quoted and escaped by
    // `text_of`.
    std::string text =
        R"({"api_handler_name":"push_active_games","api_code":200,"updates":[{"game_uid":)";
    text += text_of(Json(duel.uid));
    text += ",\"";
    text += body_key;
    text += "\":";
    text += body_text;
    text += R"(,"events":)";
    text += events_text;
    text += R"(,"opponent_friend_code":)";
    text += text_of(Json(duel.codes[1 - player]));
    // Player id 0 is a real forfeiter, so the test is for a value below zero, not for zero.
    if (forfeiter >= 0) {
        text += R"(,"forfeit":true,"forfeiting_player_id":)";
        text += std::to_string(forfeiter);
    }
    // Every view tells how long its turn still runs, so a client's countdown follows the
    // server's deadline (after a rejoin or a restart too).
    if (std::string_view(body_key) == "game_view") {
        text += R"(,"time_left_ms":)";
        text += std::to_string(time_left_ms(duel));
    }
    text += "}]}\n";
    return text;
}

// Plays the turn with an empty action for a missing move, then either ends the duel or opens the
// next turn. After it returns, the caller's reference may be dead.
void ServerCore::resolve_turn(ActiveDuel& duel) {
    const Action a0 = duel.moves[0].value_or(Action{});
    const Action a1 = duel.moves[1].value_or(Action{});
    const std::string events_text = duel.duel->resolve(a0, a1);
    // Cleared before the turn is stored, or the old moves would be saved as moves of the new turn.
    duel.moves[0].reset();
    duel.moves[1].reset();
    if (duel.duel->ended()) {
        const auto winners = duel.duel->winners();
        // One winner gives that player's id; none or several give -2, which stands for a draw.
        end_duel(duel, winners.size() == 1 ? winners[0] : -2, events_text);
        return;
    }
    // Set before `store_progress`, which saves it. In `tick` this also takes the expired entry off
    // the front of the set.
    set_deadline(duel, wall_ms_() + config_.turn_ms + config_.grace_ms);
    // Written once, then used for storage and for both players' views.
    const std::string state_text = duel.duel->state_text();
    if (!store_progress(duel, state_text))
        log_line("Storage: could not store turn of game " + duel.uid + ".");
    for (int p = 0; p < 2; ++p)
        send_text_to_account(
            duel.accounts[p],
            update_push_text(duel, p, "game_view", Duel::view_text(state_text, p), events_text));
}

// The loser is passed twice: as the player who gets no push and as the forfeiter named to the
// winner. No turn is resolved, so the events are empty.
void ServerCore::forfeit(ActiveDuel& duel, int loser) {
    log_line("Game " + duel.uid + ": player " + std::to_string(loser) + " forfeits.");
    end_duel(duel, 1 - loser, "[]", loser, loser);
}

void ServerCore::end_duel(ActiveDuel& duel, int winner_id, const std::string& events_text,
                          int quiet_player, int forfeiter) {
    // Copied because the uid is needed to erase the duel that owns it. The caller's reference is
    // dead once this method returns.
    const std::string uid = duel.uid;
    const std::string state_text = duel.duel->state_text();
    // A failed write is logged and the end goes on: the players are told and the duel leaves
    // memory.
    if (!store_.finish_game(uid, state_text, winner_id, forfeiter))
        log_line("Storage: could not store the end of game " + uid + ".");
    log_line(
        "Game end " + uid + ": " +
        (winner_id == -2 ? std::string("draw") : "player " + std::to_string(winner_id) + " wins") +
        ".");
    for (int p = 0; p < 2; ++p) {
        // The player who left asked for it and gets nothing; a stale final state would otherwise
        // wait in its client's queue and later pass for a game to rejoin.
        if (p == quiet_player) continue;
        // A forfeit ends a running duel: its final state goes out with empty winners and the
        // forfeit named.
        send_text_to_account(duel.accounts[p], update_push_text(duel, p, "game_state", state_text,
                                                                events_text, forfeiter));
    }
    // These erasures read the accounts and the deadline from `duel`, so they come before its own.
    // The deadline entry must match exactly, or it would stay behind for `tick` to find.
    duel_by_account_.erase(duel.accounts[0]);
    duel_by_account_.erase(duel.accounts[1]);
    deadlines_.erase({duel.deadline_ms, uid});
    duels_.erase(uid);
}

void ServerCore::handle(ConnId conn, Session& session, Call<calls::AbortGame> call) {
    ActiveDuel* duel = duel_of(*session.account);
    // Without a uid, a caller who neither waits nor plays still gets the plain 200.
    if (!call.request.game_uid) {
        // Cancelling the wait; if the match was made just before, the cancel forfeits it.
        if (!leave_queue(conn) && duel)
            forfeit(*duel, duel->accounts[0] == *session.account ? 0 : 1);
        return;
    }
    if (!duel || *call.request.game_uid != duel->uid)
        return call.fail(404, "not an active game of yours");
    forfeit(*duel, duel->accounts[0] == *session.account ? 0 : 1);
}

void ServerCore::tick() {
    if (!store_.available()) return;
    forget_old_attempts();
    // Read once for the whole pass: a resolved duel gets a deadline beyond this time, so the loop
    // does not come round to it again.
    const int64_t now = wall_ms_();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        const std::string uid = deadlines_.begin()->second;
        auto it = duels_.find(uid);
        if (it == duels_.end()) {
            // An entry without a duel has to be dropped here, or the loop would meet it at the
            // front forever.
            deadlines_.erase(deadlines_.begin());
            continue;
        }
        ActiveDuel& duel = it->second;
        for (int p = 0; p < 2; ++p)
            if (!duel.moves[p])
                log_line("Turn timeout in game " + uid + ": player " + std::to_string(p) +
                         " plays the empty action.");
        // Either moves the deadline on or ends the duel, so the front entry goes and the loop
        // advances. `duel` and `it` may be dead afterwards.
        resolve_turn(duel);
    }
}

}  // namespace duel::server
