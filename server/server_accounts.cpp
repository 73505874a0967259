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

}  // namespace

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
  HashJob job;
  job.kind = HashJob::Kind::hash;
  job.password = *password;
  job.cost = config_.hash_cost;
  hash_then(conn, session, reply, std::move(job),
            [this, name = *name, platform = *platform, debug = *debug](
                ConnId conn, Session& session, HashResult result, Json& reply) {
              if (!result.hash) log_line("Could not hash a password (out of memory?).");
              const auto code = result.hash ? unused_friend_code() : std::nullopt;
              if (!result.hash || !code) return fail(reply, 500, "could not create the account");
              const auto account = store_.create_account(new_uuid(), *result.hash, name, *code,
                                                         platform, debug, date_time_text(wall_ms_()));
              if (!account) return fail(reply, 500, "could not store the account");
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
  HashJob job;
  job.kind = HashJob::Kind::verify;
  job.password = *password;
  job.hash = account->pwd_hash;
  hash_then(conn, session, reply, std::move(job),
            [this, refuse, id = account->id, hash = account->pwd_hash](
                ConnId conn, Session& session, HashResult result, Json& reply) {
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
  if (parse_version_text(*version) != rules_->version())
    return fail(reply, 400, "unknown rule set version");
  std::string why;
  const auto checked = Duel::check_finished_state(*rules_, *state, &why);
  if (!checked) return fail(reply, 400, why);
  if (!store_.insert_single_player_game(*session.account, *version, *checked,
                                        date_time_text(wall_ms_())))
    return fail(reply, 500, "could not store the game");
  log_line("Single-player game of account " + std::to_string(*session.account) + " stored.");
}

}  // namespace duel::server
