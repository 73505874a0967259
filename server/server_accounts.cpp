// Calls about accounts, friends, statistics and history.
#include <nlohmann/json.hpp>

#include "request_fields.h"
#include "rules/bounded_json.h"
#include "server_core.h"
#include "server_log.h"

namespace duel::server {
namespace {

constexpr size_t kMinPassword = 8, kMaxPassword = 128, kMaxPlatform = 64;
constexpr int kHistoryLimit = 100;

bool password_ok(const std::string& p) { return p.size() >= kMinPassword && p.size() <= kMaxPassword; }

// How many times of `key` are later than `since`; older ones are forgotten, and a key left
// with none goes.
template <class Key>
size_t count_since(std::unordered_map<Key, std::deque<int64_t>>& times, const Key& key, int64_t since) {
  auto it = times.find(key);
  if (it == times.end()) return 0;
  std::deque<int64_t>& of_key = it->second;
  while (!of_key.empty() && of_key.front() <= since) of_key.pop_front();
  const size_t count = of_key.size();
  if (count == 0) times.erase(it);
  return count;
}

}  // namespace

struct ServerCore::InFlight {
  std::shared_ptr<PasswordWork> work;
  std::optional<int64_t> account;  // a login's check
  std::string source;              // a registration's hash
  ~InFlight() {
    if (account && --work->verifying[*account] <= 0) work->verifying.erase(*account);
    if (!account && --work->registering[source] <= 0) work->registering.erase(source);
  }
};

bool ServerCore::login_throttled(int64_t account) {
  size_t failures =
      count_since(login_failures_, account, wall_ms_() - config_.login_failure_window_ms);
  auto running = password_work_->verifying.find(account);
  if (running != password_work_->verifying.end()) failures += size_t(running->second);
  return failures >= size_t(std::max(0, config_.max_login_failures));
}

bool ServerCore::registration_throttled(const std::string& source) {
  size_t made = count_since(accounts_made_, source, wall_ms_() - config_.account_window_ms);
  auto running = password_work_->registering.find(source);
  if (running != password_work_->registering.end()) made += size_t(running->second);
  return made >= size_t(std::max(0, config_.max_accounts_per_source));
}

void ServerCore::on_floop(ConnId, Session&, const Json&, Json&) {}

void ServerCore::on_establish_connection(ConnId, Session&, const Json& m, Json& reply) {
  const std::string* version = text_field(m, "version");
  if (!version) return fail(reply, 400, "version must be a text");
  // Clients of the same major version play the server's rule set.
  const auto parsed = parse_version_text(*version);
  if (!parsed || (*parsed)[0] != rules_->version()[0])
    return fail(reply, 426, "incompatible version");
  reply["game_rules"] = rules_->as_json();
}

std::optional<std::string> ServerCore::unused_friend_code() {
  // 32^8 codes: a clash is rare, a few draws settle it.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string code = new_friend_code();
    if (!store_.friend_code_taken(code)) return code;
  }
  return std::nullopt;
}

void ServerCore::on_register_new_account(ConnId conn, Session& session, const Json& m,
                                         Json& reply) {
  const std::string* password = text_field(m, "password");
  const auto debug = bool_field(m, "debug");
  const std::string* user_name = text_field(m, "user_name");
  const std::string* platform = text_field(m, "platform");
  if (!password || !debug || !user_name || !platform)
    return fail(reply, 400, "password, debug, user_name and platform are required");
  const auto name = clean_user_name(*user_name);
  if (!password_ok(*password) || !name || platform->size() > kMaxPlatform)
    return fail(reply, 400, "a field is outside its limits");
  if (registration_throttled(session.source)) {
    log_line("Registration refused on connection " + std::to_string(conn) +
             ": too many new accounts from its address.");
    return fail(reply, 429, "too many new accounts from this address; try again later");
  }
  ++password_work_->registering[session.source];
  // Made in place: a copy's end would count the call as over.
  std::shared_ptr<InFlight> in_flight(new InFlight{password_work_, std::nullopt, session.source});
  HashJob job;
  job.kind = HashJob::Kind::hash;
  job.password = *password;
  job.cost = config_.hash_cost;
  job.source = session.source;
  hash_then(conn, session, reply, std::move(job),
            [this, name = *name, platform = *platform, debug = *debug, in_flight](
                ConnId conn, Session& session, HashResult result, Json& reply) {
              if (!result.hash) log_line("Could not hash a password (out of memory?).");
              const auto code = result.hash ? unused_friend_code() : std::nullopt;
              if (!result.hash || !code) return fail(reply, 500, "could not create the account");
              const auto account = store_.create_account(new_uuid(), *result.hash, name, *code,
                                                         platform, debug, date_time_text(wall_ms_()));
              if (!account) return fail(reply, 500, "could not store the account");
              accounts_made_[session.source].push_back(wall_ms_());
              log_line("Account " + std::to_string(account->id) + " registered.");
              log_in(conn, session, *account);
              reply["uuid"] = account->uuid;
              reply["user_name"] = account->user_name;
              reply["friend_code"] = account->friend_code;
            });
}

void ServerCore::on_authenticate(ConnId conn, Session& session, const Json& m, Json& reply) {
  const std::string* uuid = text_field(m, "uuid");
  const std::string* password = text_field(m, "password");
  if (!uuid || !password) return fail(reply, 400, "uuid and password are required");
  const auto account = password->size() <= kMaxPassword ? store_.account_by_uuid(*uuid) : std::nullopt;
  auto refuse = [conn](Json& reply) {
    log_line("Login refused on connection " + std::to_string(conn) + ".");
    fail(reply, 401, "not accepted");
  };
  if (!account || account->deactivated) return refuse(reply);
  if (login_throttled(account->id)) {
    // Not 401: the client would take that for a lost account and make a new one.
    log_line("Login refused on connection " + std::to_string(conn) + ": account " +
             std::to_string(account->id) + " has too many failed logins.");
    return fail(reply, 429, "too many failed logins; try again later");
  }
  ++password_work_->verifying[account->id];
  std::shared_ptr<InFlight> in_flight(new InFlight{password_work_, account->id, {}});
  HashJob job;
  job.kind = HashJob::Kind::verify;
  job.password = *password;
  job.hash = account->pwd_hash;
  job.source = session.source;
  hash_then(conn, session, reply, std::move(job),
            [this, refuse, id = account->id, hash = account->pwd_hash, in_flight](
                ConnId conn, Session& session, HashResult result, Json& reply) {
              if (result.verified) login_failures_.erase(id);
              else login_failures_[id].push_back(wall_ms_());
              // The account may have been deactivated while its password was checked.
              const auto now = result.verified ? store_.account_by_id(id) : std::nullopt;
              if (!now || now->deactivated || now->pwd_hash != hash) return refuse(reply);
              log_in(conn, session, *now);
              reply["user_name"] = now->user_name;
              reply["friend_code"] = now->friend_code;
              push_rejoin(conn, now->id);
            });
}

void ServerCore::log_in(ConnId conn, Session& session, const Account& account) {
  if (session.account && *session.account != account.id) log_out(conn, session);
  auto older = online_.find(account.id);
  if (older != online_.end() && older->second != conn) {
    // The older connection stays open but can no longer act for the account.
    const ConnId old_conn = older->second;
    Json push = Json::object();
    push["api_handler_name"] = "disconnect_old_login";
    push["api_code"] = 200;
    send(old_conn, push);
    auto old_session = sessions_.find(old_conn);
    if (old_session != sessions_.end()) log_out(old_conn, old_session->second);
  }
  session.account = account.id;
  online_[account.id] = conn;
  if (!store_.set_last_login(account.id, date_time_text(wall_ms_())))
    log_line("Storage: could not record a login time.");
  log_line("Login: account " + std::to_string(account.id) + " on connection " +
           std::to_string(conn) + ".");
}

void ServerCore::log_out(ConnId conn, Session& session) {
  if (!session.account) return;
  leave_queue(conn);
  auto it = online_.find(*session.account);
  if (it != online_.end() && it->second == conn) online_.erase(it);
  session.account.reset();
}

void ServerCore::on_change_user_name(ConnId, Session& session, const Json& m, Json& reply) {
  const std::string* user_name = text_field(m, "user_name");
  if (!user_name) return fail(reply, 400, "user_name must be a text");
  const auto name = clean_user_name(*user_name);
  if (!name) return fail(reply, 400, "a name has 1 to 32 characters");
  const auto code = unused_friend_code();
  if (!code || !store_.rename(*session.account, *name, *code))
    return fail(reply, 500, "could not store the name");
  // A challenge waiting in the queue now goes by the new code.
  for (QueueEntry& entry : queue_)
    if (entry.account == *session.account) entry.own_code = *code;
  if (ActiveDuel* duel = duel_of(*session.account))
    duel->codes[duel->accounts[0] == *session.account ? 0 : 1] = *code;
  reply["user_name"] = *name;
  reply["friend_code"] = *code;
}

void ServerCore::on_deactivate_account(ConnId conn, Session& session, const Json&, Json& reply) {
  const int64_t account = *session.account;
  if (!store_.deactivate(account)) return fail(reply, 500, "could not deactivate");
  if (ActiveDuel* duel = duel_of(account)) forfeit(*duel, duel->accounts[0] == account ? 0 : 1);
  log_out(conn, session);
  log_line("Account " + std::to_string(account) + " deactivated.");
}

void ServerCore::on_get_stats(ConnId, Session& session, const Json&, Json& reply) {
  const Stats s = store_.stats(*session.account);
  reply["wins"] = s.wins;
  reply["losses"] = s.losses;
  reply["draws"] = s.draws;
}

void ServerCore::on_get_user_profile(ConnId, Session&, const Json& m, Json& reply) {
  const std::string* code = text_field(m, "friend_code");
  if (!code) return fail(reply, 400, "friend_code must be a text");
  const auto account = store_.account_by_code(*code);
  if (!account) return fail(reply, 404, "no such friend code");
  Json profile = Json::object();
  profile["user_name"] = account->user_name;
  profile["friend_code"] = account->friend_code;
  profile["wins"] = store_.stats(account->id).wins;
  reply["profile"] = std::move(profile);
}

void ServerCore::on_follow_user(ConnId, Session& session, const Json& m, Json& reply) {
  const std::string* code = text_field(m, "friend_code");
  if (!code) return fail(reply, 400, "friend_code must be a text");
  const auto account = store_.account_by_code(*code);
  if (!account) return fail(reply, 404, "no such friend code");
  if (account->id == *session.account) return fail(reply, 400, "that is your own code");
  if (!store_.follow(*session.account, account->id)) return fail(reply, 500, "could not store");
  reply["user_name"] = account->user_name;
}

void ServerCore::on_unfollow_user(ConnId, Session& session, const Json& m, Json& reply) {
  const std::string* code = text_field(m, "friend_code");
  if (!code) return fail(reply, 400, "friend_code must be a text");
  const auto account = store_.account_by_code(*code);
  const int removed = account ? store_.unfollow(*session.account, account->id) : 0;
  if (removed < 0) return fail(reply, 500, "could not store");
  if (removed == 0) return fail(reply, 404, "not followed");
}

void ServerCore::on_get_friends(ConnId, Session& session, const Json&, Json& reply) {
  Json friends = Json::array();
  for (const Account& a : store_.followed_by(*session.account)) {
    Json f = Json::object();
    f["user_name"] = a.user_name;
    f["friend_code"] = a.friend_code;
    f["is_online"] = online_.count(a.id) > 0;
    f["last_login"] = a.last_login;
    friends.push_back(std::move(f));
  }
  reply["friends"] = std::move(friends);
}

void ServerCore::on_get_match_history(ConnId, Session& session, const Json&, Json& reply) {
  Json games = Json::array();
  for (const HistoryRow& h : store_.history(*session.account, kHistoryLimit)) {
    Json g = Json::object();
    g["game_uid"] = h.uid;
    g["player_id"] = h.player_id;
    Json state;
    if (read_bounded_json(h.state, state) != JsonRead::ok) {
      log_line("Stored game " + h.uid + " has no readable state; sent without one.");
      state = nullptr;
    }
    g["game_state"] = std::move(state);
    g["winner_id"] = h.winner_id;
    g["opponent_user_name"] = h.opponent_user_name;
    g["creation_time"] = h.created;
    games.push_back(std::move(g));
  }
  reply["games"] = std::move(games);
}

void ServerCore::on_send_challenge(ConnId, Session& session, const Json& m, Json& reply) {
  const std::string* code = text_field(m, "friend_code");
  if (!code) return fail(reply, 400, "friend_code must be a text");
  const auto target = store_.account_by_code(*code);
  if (!target) return fail(reply, 404, "no such friend code");
  if (target->id == *session.account) return fail(reply, 400, "that is your own code");
  const auto me = store_.account_by_id(*session.account);
  if (!me) return fail(reply, 500, "could not read the account");
  Json push = Json::object();
  push["api_handler_name"] = "push_challenge";
  push["api_code"] = 200;
  push["user_name"] = me->user_name;
  push["friend_code"] = me->friend_code;
  send_to_account(target->id, push);
}

void ServerCore::on_submit_single_player_game(ConnId, Session& session, const Json& m,
                                              Json& reply) {
  const std::string* version = text_field(m, "version");
  auto state = m.find("state");
  if (!version || state == m.end() || !state->is_object())
    return fail(reply, 400, "version must be a text and state an object");
  // Judged by the rules it was played under: a game queued before an update keeps its set.
  const auto parsed = parse_version_text(*version);
  const RuleSet* played_under = parsed ? rules_->of_version(*parsed) : nullptr;
  if (!played_under) return fail(reply, 400, "unknown rule set version");
  std::string why;
  const auto checked = Duel::check_finished_state(*played_under, *state, &why);
  if (!checked) return fail(reply, 400, why);
  if (!store_.insert_single_player_game(*session.account, *version, *checked,
                                        date_time_text(wall_ms_())))
    return fail(reply, 500, "could not store the game");
  log_line("Single-player game of account " + std::to_string(*session.account) + " stored.");
}

}  // namespace duel::server
