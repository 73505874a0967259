#pragma once
// The game server's logic, free of sockets: connections come and go, lines arrive, time passes,
// and the core answers through an Outbox. One thread calls it; the epoll loop is one caller,
// tests with a virtual clock are another.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "credentials.h"
#include "duel_rules.h"
#include "hash_worker.h"
#include "rules/calls.h"
#include "store.h"

namespace duel::server {

using Json = nlohmann::ordered_json;
using ConnId = uint64_t;

class Outbox {
public:
    virtual ~Outbox() = default;
    virtual void send(ConnId conn, std::string line) = 0;  // `line` ends with "\n"
};

struct CoreConfig {
    int64_t turn_ms = 60'000;
    int64_t grace_ms = 15'000;
    HashCost hash_cost = HashCost::interactive;
    // Password work strangers cannot monopolise. A source (an IPv4 address, or an IPv6 /64)
    // with this many failed logins of an account (and checks still running) within the window
    // is refused further attempts at that account, unhashed, until the oldest failure leaves
    // the window. Other sources, and sources that have logged in to the account before, are
    // still checked, up to `max_login_checks_per_minute` an account for each of the two kinds.
    int max_login_failures = 5;
    int64_t login_failure_window_ms = 5 * 60'000;
    int max_login_checks_per_minute = 30;
    // New accounts from one network (an IPv4 /24, an IPv6 /64) and from everywhere, registered
    // or being hashed, within the window.
    int max_accounts_per_source = 100;
    int max_accounts_in_all = 5000;
    int64_t account_window_ms = 60 * 60'000;
    // Single-player games stored for one account within a day.
    int max_single_player_games_per_day = 200;
};

class ServerCore {
public:
    // `wall_ms` is the clock of turn deadlines (wall time, so they survive a restart).
    // `hasher` runs the password hashes; without one they run inline, in the call.
    ServerCore(Store& store, std::shared_ptr<const RuleSet> rules, Outbox& out,
               std::function<int64_t()> wall_ms, CoreConfig config, HashExecutor* hasher = nullptr);
    ~ServerCore();

    // Loads the active duels from storage; false when one cannot be restored (logged, skipped).
    bool restore_active_duels();

    void on_connect(ConnId conn, const std::string& peer);
    // While `waiting(conn)`, the caller holds that connection's later lines back, in order:
    // its call waits for a password hash, and its reply comes when the hash is back.
    void on_line(ConnId conn, std::string_view line);
    bool waiting(ConnId conn) const;
    // Whether the connection is logged in; whether it was answered 426 or 429, after which it
    // may stay logged out as long as it keeps alive.
    bool logged_in(ConnId conn) const;
    bool may_stay_logged_out(ConnId conn) const;
    // The connection is going away: a call waiting for its hash is dropped, nothing is stored.
    void drop_waiting_call(ConnId conn);
    void on_disconnect(ConnId conn);
    // Plays the empty action for every player whose turn time has run out.
    void tick();
    // Called when the server has had nothing to do for a while: storage upkeep.
    void idle() { store_.checkpoint_if_needed(); }
    // Brackets one round of the loop: its changes are stored in one commit, which the loop
    // makes before it writes any reply of the round. `end_round` is false when they were lost;
    // the duels in memory are then taken again as stored (once the database is back, when the
    // loss was its connection's).
    void begin_round();
    bool end_round();
    // Wall time of the next turn deadline, if any duel is running.
    std::optional<int64_t> next_deadline() const;
    // Sends `push_notifications` to every logged-in connection; returns how many got it.
    int broadcast_notification(const std::string& message);

    size_t active_duel_count() const { return duels_.size(); }

private:
    struct Session {
        std::string peer;
        std::string source;   // the peer's address without its port; an IPv6 one's /64
        std::string network;  // the source's /24 (IPv4) or /64 (IPv6)
        std::optional<int64_t> account;
        bool waiting = false;         // a call of it waits for a hash result
        bool told_not_now = false;    // answered 426 or 429
        HashExecutor::JobId job = 0;  // that hash job, once submitted
    };
    struct QueueEntry {
        ConnId conn;
        int64_t account;
        std::string own_code;
        std::string target_code;
        std::vector<std::string> books;
        std::vector<int> version;
    };
    struct ActiveDuel {
        std::string uid;
        int64_t accounts[2];
        std::unique_ptr<Duel> duel;
        std::optional<Action> moves[2];
        int64_t deadline_ms = 0;
        std::string codes[2];  // the players' friend codes, kept up to date on a rename
    };
    // A call as its handler sees it: the request read by the table's fields, and the reply,
    // pre-filled with the handler name and 200, which the handler answers or fails.
    template <class C>
    struct Call {
        const typename C::Request& request;
        Json& reply;
        void fail(int code, std::string_view why) { ServerCore::fail(reply, code, why); }
        void answer(const typename C::Reply& body) { ServerCore::answer<C>(reply, body); }
    };
    using Handler = void (ServerCore::*)(ConnId, Session&, const Json&, Json&);
    // The rest of a call once its hash is back; `reply` is the call's, as the handler left it.
    using AfterHash = std::function<void(ConnId, Session&, HashResult, Json& reply)>;

    // Reads the request of `C` and runs its handler; a request the table cannot read is 400.
    template <class C>
    void dispatch(ConnId conn, Session& session, const Json& message, Json& reply);
    // Reply helpers: `reply` is pre-filled with the handler name and 200.
    static void fail(Json& reply, int code, std::string_view why);
    template <class C>
    static void answer(Json& reply, const typename C::Reply& body) {
        calls::write_record(body, reply);
    }
    // Ends the handler: the call goes on in `then` when the hash job is done, and its reply
    // goes out then. Call it last in a handler.
    void hash_then(ConnId conn, Session& session, const Json& reply, HashJob job, AfterHash then);
    // The reply to a call, then the pushes that the call caused.
    void deliver(ConnId conn, const Json& reply);
    void send(ConnId conn, const Json& message);
    void send_text(ConnId conn, std::string line);  // one message already written, with "\n"
    template <class P>
    void send_push(ConnId conn, const typename P::Message& message) {
        send_text(conn, calls::push_text<P>(message) + "\n");
    }
    void send_text_to_account(int64_t account, std::string line);

    // The handlers, one for each call of the table (the compiler finds a missing one).
    // Accounts and friends (server_accounts.cpp).
    void handle(ConnId, Session&, Call<calls::Floop>);
    void handle(ConnId, Session&, Call<calls::EstablishConnection>);
    void handle(ConnId, Session&, Call<calls::RegisterNewAccount>);
    void handle(ConnId, Session&, Call<calls::Authenticate>);
    void handle(ConnId, Session&, Call<calls::ChangeUserName>);
    void handle(ConnId, Session&, Call<calls::DeactivateAccount>);
    void handle(ConnId, Session&, Call<calls::GetStats>);
    void handle(ConnId, Session&, Call<calls::GetUserProfile>);
    void handle(ConnId, Session&, Call<calls::FollowUser>);
    void handle(ConnId, Session&, Call<calls::UnfollowUser>);
    void handle(ConnId, Session&, Call<calls::GetFriends>);
    void handle(ConnId, Session&, Call<calls::GetMatchHistory>);
    std::optional<int> single_player_winner(const HistoryRow& h, const Json& state) const;
    void handle(ConnId, Session&, Call<calls::SendChallenge>);
    void handle(ConnId, Session&, Call<calls::SubmitSinglePlayerGame>);
    void log_in(ConnId conn, Session& session, const Account& account);
    void log_out(ConnId conn, Session& session);
    std::optional<std::string> unused_friend_code();
    // Password work in flight and recent outcomes, for the limits of CoreConfig.
    struct PasswordWork {
        std::unordered_map<std::string, int> verifying;    // by account and source
        std::unordered_map<std::string, int> registering;  // by network
        int registering_in_all = 0;
    };
    // Held by a call while its hash job is alive: counts it as in flight until it is dropped.
    struct InFlight;
    // Milliseconds until a login may be checked again, or 0 when it may be checked now (and
    // the check is counted).
    int64_t login_wait_ms(int64_t account, const Session& session);
    int64_t registration_wait_ms(const Session& session);
    void forget_old_attempts();

    // Duels (server_duels.cpp).
    void handle(ConnId, Session&, Call<calls::MatchmakeMe>);
    void handle(ConnId, Session&, Call<calls::SubmitMove>);
    void handle(ConnId, Session&, Call<calls::AbortGame>);
    bool leave_queue(ConnId conn);
    void try_match(size_t new_entry);
    void start_duel(const QueueEntry& first, const QueueEntry& second);
    void resolve_turn(ActiveDuel& duel);
    void forfeit(ActiveDuel& duel, int loser);
    // `forfeiter`: the player id who forfeited (-1: the rules ended it); the final update
    // and the stored record say so.
    void end_duel(ActiveDuel& duel, int winner_id, const std::string& events_text,
                  int quiet_player = -1, int forfeiter = -1);
    std::string update_push_text(const ActiveDuel& duel, int player, const char* body_key,
                                 const std::string& body_text, const std::string& events_text,
                                 int forfeiter = -1) const;
    void push_rejoin(ConnId conn, int64_t account);
    Json update_for(const ActiveDuel& duel, int player, const Json& events) const;
    // Milliseconds left in the duel's turn, counted to the turn limit (the grace not included).
    int64_t time_left_ms(const ActiveDuel& duel) const;
    bool store_progress(const ActiveDuel& duel, const std::string& state_text);
    std::string friend_code_of(int64_t account);
    void set_deadline(ActiveDuel& duel, int64_t deadline_ms);
    ActiveDuel* duel_of(int64_t account);
    void reload_active_duels();

    Store& store_;
    std::shared_ptr<const RuleSet> rules_;
    Outbox& out_;
    std::function<int64_t()> wall_ms_;
    CoreConfig config_;
    std::unordered_map<std::string, Handler> handlers_;
    std::set<std::string> open_calls_;  // calls that need no login
    std::unordered_map<ConnId, Session> sessions_;
    std::unordered_map<int64_t, ConnId> online_;  // account -> its logged-in connection
    std::vector<QueueEntry> queue_;               // oldest first
    std::map<std::string, ActiveDuel> duels_;     // by game uid
    std::unordered_map<int64_t, std::string> duel_by_account_;
    std::set<std::pair<int64_t, std::string>> deadlines_;
    std::shared_ptr<PasswordWork> password_work_ = std::make_shared<PasswordWork>();
    // Times (wall ms) of recent password work, by what the limits count.
    std::unordered_map<std::string, std::deque<int64_t>> login_failures_;  // by account and source
    std::unordered_map<std::string, std::deque<int64_t>> login_checks_;    // by account and kind
    std::unordered_map<std::string, std::deque<int64_t>> accounts_made_;   // by network, "" all
    std::unordered_map<int64_t, std::vector<std::string>>
        known_sources_;  // logged in from, by account
    int64_t forgot_at_ms_ = 0;
    std::string handshake_tail_;  // `,"game_rules":{...}}` and the line feed
    // Fields already written that the next reply ends with instead of its closing brace.
    const std::string* reply_tail_ = nullptr;
    InlineHashExecutor inline_hasher_;
    HashExecutor& hasher_;
    bool in_call_ = false;
    bool call_deferred_ = false;  // the handler left its reply to a hash result
    std::vector<std::pair<ConnId, std::string>> after_reply_;
};

}  // namespace duel::server
