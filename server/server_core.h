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
  // Password work strangers cannot monopolise. An account with this many failed logins (and
  // checks still running) within the window is refused further attempts, unhashed, until the
  // oldest failure leaves the window.
  int max_login_failures = 5;
  int64_t login_failure_window_ms = 5 * 60'000;
  // New accounts from one address (registered or being hashed) within the window.
  int max_accounts_per_source = 10;
  int64_t account_window_ms = 60 * 60'000;
};

class ServerCore {
 public:
  // `wall_ms` is the clock of turn deadlines (wall time, so they survive a restart).
  // `hasher` runs the password hashes; without one they run inline, in the call.
  ServerCore(Store& store, std::shared_ptr<const RuleSet> rules, Outbox& out,
             std::function<int64_t()> wall_ms, CoreConfig config,
             HashExecutor* hasher = nullptr);
  ~ServerCore();

  // Loads the active duels from storage; false when one cannot be restored (logged, skipped).
  bool restore_active_duels();

  void on_connect(ConnId conn, const std::string& peer);
  // While `waiting(conn)`, the caller holds that connection's later lines back, in order:
  // its call waits for a password hash, and its reply comes when the hash is back.
  void on_line(ConnId conn, std::string_view line);
  bool waiting(ConnId conn) const;
  // The connection is going away: a call waiting for its hash is dropped, nothing is stored.
  void drop_waiting_call(ConnId conn);
  void on_disconnect(ConnId conn);
  // Plays the empty action for every player whose turn time has run out.
  void tick();
  // Called when the server has had nothing to do for a while: storage upkeep.
  void idle() { store_.checkpoint_if_needed(); }
  // Brackets one round of the loop: its changes are stored in one commit, which the loop
  // makes before it writes any reply of the round. `end_round` is false when they were lost;
  // the duels in memory are then taken again as stored.
  void begin_round() { store_.begin_batch(); }
  bool end_round();
  // Wall time of the next turn deadline, if any duel is running.
  std::optional<int64_t> next_deadline() const;
  // Sends `push_notifications` to every logged-in connection; returns how many got it.
  int broadcast_notification(const std::string& message);

  size_t active_duel_count() const { return duels_.size(); }

 private:
  struct Session {
    std::string peer;
    std::string source;  // the peer's address, without its port
    std::optional<int64_t> account;
    bool waiting = false;            // a call of it waits for a hash result
    HashExecutor::JobId job = 0;     // that hash job, once submitted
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
  using Handler = void (ServerCore::*)(ConnId, Session&, const Json&, Json&);
  // The rest of a call once its hash is back; `reply` is the call's, as the handler left it.
  using AfterHash = std::function<void(ConnId, Session&, HashResult, Json& reply)>;

  // Reply helpers: `reply` is pre-filled with the handler name and 200.
  static void fail(Json& reply, int code, std::string_view why);
  // Ends the handler: the call goes on in `then` when the hash job is done, and its reply
  // goes out then. Call it last in a handler.
  void hash_then(ConnId conn, Session& session, const Json& reply, HashJob job, AfterHash then);
  // The reply to a call, then the pushes that the call caused.
  void deliver(ConnId conn, const Json& reply);
  void send(ConnId conn, const Json& message);
  void send_text(ConnId conn, std::string line);  // one message already written, with "\n"
  void send_to_account(int64_t account, const Json& message);
  void send_text_to_account(int64_t account, std::string line);

  // Accounts and friends (server_accounts.cpp).
  void on_floop(ConnId, Session&, const Json&, Json&);
  void on_establish_connection(ConnId, Session&, const Json&, Json&);
  void on_register_new_account(ConnId, Session&, const Json&, Json&);
  void on_authenticate(ConnId, Session&, const Json&, Json&);
  void on_change_user_name(ConnId, Session&, const Json&, Json&);
  void on_deactivate_account(ConnId, Session&, const Json&, Json&);
  void on_get_stats(ConnId, Session&, const Json&, Json&);
  void on_get_user_profile(ConnId, Session&, const Json&, Json&);
  void on_follow_user(ConnId, Session&, const Json&, Json&);
  void on_unfollow_user(ConnId, Session&, const Json&, Json&);
  void on_get_friends(ConnId, Session&, const Json&, Json&);
  void on_get_match_history(ConnId, Session&, const Json&, Json&);
  void on_send_challenge(ConnId, Session&, const Json&, Json&);
  void on_submit_single_player_game(ConnId, Session&, const Json&, Json&);
  void log_in(ConnId conn, Session& session, const Account& account);
  void log_out(ConnId conn, Session& session);
  std::optional<std::string> unused_friend_code();
  // Password work in flight and recent outcomes, for the limits of CoreConfig.
  struct PasswordWork {
    std::unordered_map<int64_t, int> verifying;         // by account
    std::unordered_map<std::string, int> registering;   // by source
  };
  // Held by a call while its hash job is alive: counts it as in flight until it is dropped.
  struct InFlight;
  bool login_throttled(int64_t account);
  bool registration_throttled(const std::string& source);

  // Duels (server_duels.cpp).
  void on_matchmake_me(ConnId, Session&, const Json&, Json&);
  void on_submit_move(ConnId, Session&, const Json&, Json&);
  void on_abort_game(ConnId, Session&, const Json&, Json&);
  bool leave_queue(ConnId conn);
  void try_match(size_t new_entry);
  void start_duel(const QueueEntry& first, const QueueEntry& second);
  void resolve_turn(ActiveDuel& duel);
  void forfeit(ActiveDuel& duel, int loser);
  void end_duel(ActiveDuel& duel, int winner_id, const std::string& events_text,
                int quiet_player = -1);
  std::string update_push_text(const ActiveDuel& duel, int player, const char* body_key,
                               const std::string& body_text, const std::string& events_text) const;
  void push_rejoin(ConnId conn, int64_t account);
  Json update_for(const ActiveDuel& duel, int player, const Json& events) const;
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
  std::unordered_map<int64_t, std::deque<int64_t>> login_failures_;         // wall ms, by account
  std::unordered_map<std::string, std::deque<int64_t>> accounts_made_;      // wall ms, by source
  InlineHashExecutor inline_hasher_;
  HashExecutor& hasher_;
  bool in_call_ = false;
  bool call_deferred_ = false;  // the handler left its reply to a hash result
  std::vector<std::pair<ConnId, std::string>> after_reply_;
};

}  // namespace duel::server
