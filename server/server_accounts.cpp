// Calls about accounts, friends, statistics and history.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>

#include "request_fields.h"
#include "rules/bounded_json.h"
#include "rules/calls.h"
#include "rules/game_state.h"
#include "server_core.h"
#include "server_log.h"

namespace duel::server {
namespace {

constexpr size_t kMinPassword = 8, kMaxPassword = 128, kMaxPlatform = 64;
constexpr int kHistoryLimit = 100;
// Duels against the AI have a cap of their own beside the online ones, so that a player who
// mostly plays the AI still sees every recent online duel.
constexpr int kAiHistoryLimit = 30;

bool password_ok(const std::string& p) {
    return p.size() >= kMinPassword && p.size() <= kMaxPassword;
}

// How many times of `key` are later than `since`; older ones are forgotten, and a key left
// with none goes.
template <class Key>
size_t count_since(std::unordered_map<Key, std::deque<int64_t>>& times, const Key& key,
                   int64_t since) {
    auto it = times.find(key);
    if (it == times.end()) return 0;
    std::deque<int64_t>& of_key = it->second;
    while (!of_key.empty() && of_key.front() <= since) of_key.pop_front();
    const size_t count = of_key.size();
    if (count == 0) times.erase(it);
    return count;
}

// Times of `key` later than `since` (older ones forgotten; a key left with none goes): their
// count, and the oldest of them, or `now` when there is none (work still in flight).
template <class Key>
std::pair<size_t, int64_t> oldest_since(std::unordered_map<Key, std::deque<int64_t>>& times,
                                        const Key& key, int64_t since, int64_t now) {
    const size_t count = count_since(times, key, since);
    return {count, count ? times[key].front() : now};
}

template <class Key>
void forget_before(std::unordered_map<Key, std::deque<int64_t>>& times, int64_t since) {
    for (auto it = times.begin(); it != times.end();) {
        while (!it->second.empty() && it->second.front() <= since) it->second.pop_front();
        it = it->second.empty() ? times.erase(it) : std::next(it);
    }
}

constexpr int64_t kMinute = 60'000;
constexpr int64_t kDay = 24 * 60 * kMinute;

// A single-player game's id, made by the client: random, 8 to 64 characters of a safe set.
bool game_id_ok(const std::string& id) {
    if (id.size() < 8 || id.size() > 64) return false;
    for (const char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}
// The version a stored state names, for the history's replays.
struct StateVersion {
    std::vector<int> rules_version;
    static constexpr auto fields() {
        return std::tuple{calls::field("rules_version", &StateVersion::rules_version)};
    }
};

// How many sources an account remembers having logged in from.
constexpr size_t kKnownSources = 8;

std::string failure_key(int64_t account, const std::string& source) {
    return std::to_string(account) + " " + source;
}

void refuse_for(Json& reply, int64_t wait_ms, std::string_view why) {
    reply["api_code"] = 429;
    reply["error"] = why;
    reply[std::string(calls::retry_after_key)] = std::max<int64_t>(wait_ms, 1);
}

}  // namespace

struct ServerCore::InFlight {
    std::shared_ptr<PasswordWork> work;
    std::string key;  // a login's account and source, or a registration's network
    bool login;
    ~InFlight() {
        auto& counts = login ? work->verifying : work->registering;
        if (--counts[key] <= 0) counts.erase(key);
        if (!login) --work->registering_in_all;
    }
};

int64_t ServerCore::login_wait_ms(int64_t account, const Session& session) {
    const int64_t now = wall_ms_();
    const auto& known = known_sources_[account];
    const bool familiar = std::find(known.begin(), known.end(), session.source) != known.end();
    if (known.empty()) known_sources_.erase(account);
    if (!familiar) {
        // This source's own failures: past the limit, only it is refused.
        const std::string key = failure_key(account, session.source);
        auto [failures, oldest] =
            oldest_since(login_failures_, key, now - config_.login_failure_window_ms, now);
        auto running = password_work_->verifying.find(key);
        if (running != password_work_->verifying.end()) failures += size_t(running->second);
        if (failures >= size_t(std::max(0, config_.max_login_failures)))
            return oldest + config_.login_failure_window_ms - now;
    }
    // Checks of the account a minute, counted apart for familiar sources, which strangers then
    // cannot use up.
    const std::string kind = std::to_string(account) + (familiar ? " familiar" : " other");
    auto [checks, oldest] = oldest_since(login_checks_, kind, now - kMinute, now);
    if (checks >= size_t(std::max(0, config_.max_login_checks_per_minute)))
        return oldest + kMinute - now;
    login_checks_[kind].push_back(now);
    return 0;
}

int64_t ServerCore::registration_wait_ms(const Session& session) {
    const int64_t now = wall_ms_();
    const int64_t since = now - config_.account_window_ms;
    auto [made, oldest] = oldest_since(accounts_made_, session.network, since, now);
    auto running = password_work_->registering.find(session.network);
    if (running != password_work_->registering.end()) made += size_t(running->second);
    if (made >= size_t(std::max(0, config_.max_accounts_per_source)))
        return oldest + config_.account_window_ms - now;
    auto [all, first] = oldest_since(accounts_made_, std::string(), since, now);
    if (all + size_t(password_work_->registering_in_all) >=
        size_t(std::max(0, config_.max_accounts_in_all)))
        return first + config_.account_window_ms - now;
    return 0;
}

void ServerCore::forget_old_attempts() {
    // Once a minute, every count forgets what has left its window: strangers' attempts do not
    // pile up in memory.
    const int64_t now = wall_ms_();
    if (now - forgot_at_ms_ < kMinute) return;
    forgot_at_ms_ = now;
    forget_before(login_failures_, now - config_.login_failure_window_ms);
    forget_before(login_checks_, now - kMinute);
    forget_before(accounts_made_, now - config_.account_window_ms);
}

void ServerCore::handle(ConnId, Session&, Call<calls::Floop>) {}

void ServerCore::handle(ConnId, Session&, Call<calls::EstablishConnection> call) {
    // Clients of the same major version play the server's rule set.
    const auto parsed = parse_version_text(call.request.version);
    if (!parsed || (*parsed)[0] != rules_->version()[0])
        return call.fail(426, "incompatible version");
    reply_tail_ = &handshake_tail_;  // game_rules, written once
}

std::optional<std::string> ServerCore::unused_friend_code() {
    // 32^8 codes: a clash is rare, a few draws settle it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string code = new_friend_code();
        if (!store_.friend_code_taken(code)) return code;
    }
    return std::nullopt;
}

void ServerCore::handle(ConnId conn, Session& session, Call<calls::RegisterNewAccount> call) {
    const auto& r = call.request;
    const auto name = clean_user_name(r.user_name);
    if (!password_ok(r.password) || !name || r.platform.size() > kMaxPlatform)
        return call.fail(400, "a field is outside its limits");
    if (const int64_t wait = registration_wait_ms(session)) {
        log_line("Registration refused on connection " + std::to_string(conn) +
                 ": too many new accounts from its network or in all.");
        return refuse_for(call.reply, wait, "too many new accounts; try again later");
    }
    ++password_work_->registering[session.network];
    ++password_work_->registering_in_all;
    // Made in place: a copy's end would count the call as over.
    std::shared_ptr<InFlight> in_flight(new InFlight{password_work_, session.network, false});
    HashJob job;
    job.kind = HashJob::Kind::hash;
    job.password = r.password;
    job.cost = config_.hash_cost;
    job.source = session.source;
    hash_then(conn, session, call.reply, std::move(job),
              [this, name = *name, platform = r.platform, debug = r.debug, in_flight](
                  ConnId conn, Session& session, HashResult result, Json& reply) {
                  if (!result.hash) log_line("Could not hash a password (out of memory?).");
                  const auto code = result.hash ? unused_friend_code() : std::nullopt;
                  if (!result.hash || !code)
                      return fail(reply, 500, "could not create the account");
                  const auto account =
                      store_.create_account(new_uuid(), *result.hash, name, *code, platform, debug,
                                            date_time_text(wall_ms_()));
                  if (!account) return fail(reply, 500, "could not store the account");
                  accounts_made_[session.network].push_back(wall_ms_());
                  accounts_made_[std::string()].push_back(wall_ms_());
                  log_line("Account " + std::to_string(account->id) + " registered.");
                  log_in(conn, session, *account);
                  answer<calls::RegisterNewAccount>(
                      reply, {account->uuid, account->user_name, account->friend_code});
              });
}

void ServerCore::handle(ConnId conn, Session& session, Call<calls::Authenticate> call) {
    const auto& r = call.request;
    const auto account =
        r.password.size() <= kMaxPassword ? store_.account_by_uuid(r.uuid) : std::nullopt;
    auto refuse = [conn](Json& reply) {
        log_line("Login refused on connection " + std::to_string(conn) + ".");
        fail(reply, 401, "not accepted");
    };
    if (!account || account->deactivated) return refuse(call.reply);
    if (const int64_t wait = login_wait_ms(account->id, session)) {
        // Not 401: the client would take that for a lost account and make a new one.
        log_line("Login refused on connection " + std::to_string(conn) + ": account " +
                 std::to_string(account->id) +
                 " has too many failed logins from its source, or checks.");
        return refuse_for(call.reply, wait, "too many login attempts; try again later");
    }
    const std::string key = failure_key(account->id, session.source);
    ++password_work_->verifying[key];
    std::shared_ptr<InFlight> in_flight(new InFlight{password_work_, key, true});
    HashJob job;
    job.kind = HashJob::Kind::verify;
    job.password = r.password;
    job.hash = account->pwd_hash;
    job.source = session.source;
    job.account = account->uuid;
    hash_then(conn, session, call.reply, std::move(job),
              [this, refuse, key, id = account->id, hash = account->pwd_hash, in_flight](
                  ConnId conn, Session& session, HashResult result, Json& reply) {
                  if (result.verified)
                      login_failures_.erase(key);
                  else
                      login_failures_[key].push_back(wall_ms_());
                  // The account may have been deactivated while its password was checked.
                  const auto now = result.verified ? store_.account_by_id(id) : std::nullopt;
                  if (!now || now->deactivated || now->pwd_hash != hash) return refuse(reply);
                  log_in(conn, session, *now);
                  answer<calls::Authenticate>(reply, {now->user_name, now->friend_code});
                  push_rejoin(conn, now->id);
              });
}

void ServerCore::log_in(ConnId conn, Session& session, const Account& account) {
    if (session.account && *session.account != account.id) log_out(conn, session);
    auto older = online_.find(account.id);
    if (older != online_.end() && older->second != conn) {
        // The older connection stays open but can no longer act for the account.
        const ConnId old_conn = older->second;
        send_push<calls::DisconnectOldLogin>(old_conn, {});
        auto old_session = sessions_.find(old_conn);
        if (old_session != sessions_.end()) log_out(old_conn, old_session->second);
    }
    session.account = account.id;
    online_[account.id] = conn;
    // Its source is familiar from now on: a stranger's failures there no longer lock it out.
    auto& known = known_sources_[account.id];
    known.erase(std::remove(known.begin(), known.end(), session.source), known.end());
    known.push_back(session.source);
    if (known.size() > kKnownSources) known.erase(known.begin());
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

void ServerCore::handle(ConnId, Session& session, Call<calls::ChangeUserName> call) {
    const auto name = clean_user_name(call.request.user_name);
    if (!name) return call.fail(400, "a name has 1 to 32 characters");
    const auto code = unused_friend_code();
    if (!code || !store_.rename(*session.account, *name, *code))
        return call.fail(500, "could not store the name");
    // A challenge waiting in the queue now goes by the new code.
    for (QueueEntry& entry : queue_)
        if (entry.account == *session.account) entry.own_code = *code;
    if (ActiveDuel* duel = duel_of(*session.account))
        duel->codes[duel->accounts[0] == *session.account ? 0 : 1] = *code;
    call.answer({*name, *code});
}

void ServerCore::handle(ConnId conn, Session& session, Call<calls::DeactivateAccount> call) {
    const int64_t account = *session.account;
    if (!store_.deactivate(account)) return call.fail(500, "could not deactivate");
    if (ActiveDuel* duel = duel_of(account)) forfeit(*duel, duel->accounts[0] == account ? 0 : 1);
    log_out(conn, session);
    log_line("Account " + std::to_string(account) + " deactivated.");
}

void ServerCore::handle(ConnId, Session& session, Call<calls::GetStats> call) {
    const Stats s = store_.stats(*session.account);
    call.answer({s.wins, s.losses, s.draws});
}

void ServerCore::handle(ConnId, Session&, Call<calls::GetUserProfile> call) {
    const auto account = store_.account_by_code(call.request.friend_code);
    if (!account) return call.fail(404, "no such friend code");
    call.answer({calls::UserProfile{account->user_name, account->friend_code,
                                    store_.stats(account->id).wins}});
}

void ServerCore::handle(ConnId, Session& session, Call<calls::FollowUser> call) {
    const auto account = store_.account_by_code(call.request.friend_code);
    if (!account) return call.fail(404, "no such friend code");
    if (account->id == *session.account) return call.fail(400, "that is your own code");
    if (!store_.follow(*session.account, account->id)) return call.fail(500, "could not store");
    call.answer({account->user_name});
}

void ServerCore::handle(ConnId, Session& session, Call<calls::UnfollowUser> call) {
    const auto account = store_.account_by_code(call.request.friend_code);
    const int removed = account ? store_.unfollow(*session.account, account->id) : 0;
    if (removed < 0) return call.fail(500, "could not store");
    if (removed == 0) return call.fail(404, "not followed");
}

void ServerCore::handle(ConnId, Session& session, Call<calls::GetFriends> call) {
    calls::GetFriends::Reply out;
    for (const Account& a : store_.followed_by(*session.account))
        out.friends.push_back({a.user_name, a.friend_code, online_.count(a.id) > 0, a.last_login});
    call.answer(out);
}

// The winner of a stored duel against the AI as a history record gives it (-2 for a draw),
// judged by the rules it was played under; nothing when those rules cannot read it.
std::optional<int> ServerCore::single_player_winner(const HistoryRow& h, const Json& state) const {
    const auto parsed = parse_version_text(h.rules_version);
    const RuleSet* played_under = parsed ? rules_->of_version(*parsed) : nullptr;
    GameState loaded;
    if (!played_under || !loaded.init_json(played_under->rules(), state)) return std::nullopt;
    const std::vector<int> winners = loaded.winners();
    if (winners.size() == 1) return winners[0];
    if (winners.size() == 2) return -2;
    return std::nullopt;
}

void ServerCore::handle(ConnId, Session& session, Call<calls::GetMatchHistory> call) {
    std::vector<HistoryRow> rows = store_.history(*session.account, kHistoryLimit);
    std::vector<HistoryRow> ai = store_.single_player_history(*session.account, kAiHistoryLimit);
    rows.insert(rows.end(), std::make_move_iterator(ai.begin()), std::make_move_iterator(ai.end()));
    // Both lists come newest first; times are "YYYY-MM-DD HH:MM:SS", so text order is time order.
    std::stable_sort(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) {
        return a.created > b.created;
    });
    calls::GetMatchHistory::Reply out;
    // Versions other than the handshake's whose set this reply carries already.
    std::set<std::vector<int>> sets_sent;
    for (const HistoryRow& h : rows) {
        auto state = std::make_shared<Json>();
        const bool readable =
            read_bounded_json(h.state, *state) == JsonRead::ok && state->is_object();
        std::optional<int> winner = h.winner_id;
        if (h.against_ai) {
            winner = readable ? single_player_winner(h, *state) : std::nullopt;
            if (!winner) {
                log_line("Stored single-player game " + h.uid +
                         " cannot be judged by its rules; left out of the history.");
                continue;
            }
        }
        calls::GameRecord& g = out.games.emplace_back();
        g.game_uid = h.uid;
        g.player_id = h.player_id;
        g.winner_id = *winner;
        if (h.forfeit_by >= 0) {
            g.forfeit = true;
            g.forfeiting_player_id = h.forfeit_by;
        }
        g.opponent_user_name = h.against_ai ? std::string("AI") : h.opponent_user_name;
        g.creation_time = h.created;
        if (h.against_ai) g.against_ai = true;
        if (!readable) {
            log_line("Stored game " + h.uid + " has no readable state; sent without one.");
            continue;
        }
        const auto version = calls::read<StateVersion>(*state);
        g.game_state = calls::JsonObject{std::move(state)};
        if (!version || version->rules_version.size() != 3) continue;
        g.rules_version = version->rules_version;
        const RuleSet* own = rules_->of_version(*g.rules_version);
        if (own && own != rules_.get() && sets_sent.insert(*g.rules_version).second)
            g.game_rules = calls::JsonObject{std::make_shared<const Json>(own->as_json())};
    }
    call.answer(out);
}

void ServerCore::handle(ConnId, Session& session, Call<calls::SendChallenge> call) {
    const auto target = store_.account_by_code(call.request.friend_code);
    if (!target) return call.fail(404, "no such friend code");
    if (target->id == *session.account) return call.fail(400, "that is your own code");
    const auto me = store_.account_by_id(*session.account);
    if (!me) return call.fail(500, "could not read the account");
    const auto to = online_.find(target->id);
    if (to != online_.end())
        send_push<calls::PushChallenge>(to->second, {me->user_name, me->friend_code});
}

void ServerCore::handle(ConnId, Session& session, Call<calls::SubmitSinglePlayerGame> call) {
    const auto& r = call.request;
    // Without an id (an older client) the game cannot be told from a copy; the quota holds.
    const std::string game_id = r.game_id.value_or("");
    if (r.game_id && !game_id_ok(game_id))
        return call.fail(400, "game_id has 8 to 64 letters, digits, '-' or '_'");
    // The cheap checks before the replay: a game sent again, and the account's quota.
    if (r.game_id && store_.single_player_game_known(*session.account, game_id))
        return call.fail(409, "this game is stored already");
    const int64_t now = wall_ms_();
    const auto [stored, first] = store_.single_player_games_since(*session.account, now - kDay);
    if (stored >= config_.max_single_player_games_per_day) {
        log_line("Single-player game of account " + std::to_string(*session.account) +
                 " refused: its quota for the day is used.");
        return refuse_for(call.reply, first + kDay - now, "too many single-player games today");
    }
    // Judged by the rules it was played under: a game queued before an update keeps its set.
    const auto parsed = parse_version_text(r.version);
    const RuleSet* played_under = parsed ? rules_->of_version(*parsed) : nullptr;
    if (!played_under) return call.fail(400, "unknown rule set version");
    std::string why;
    const auto checked = Duel::check_finished_state(*played_under, *r.state, &why);
    if (!checked) return call.fail(400, why);
    if (!store_.insert_single_player_game(*session.account, game_id, r.version, *checked,
                                          date_time_text(now), now))
        return call.fail(500, "could not store the game");
    log_line("Single-player game of account " + std::to_string(*session.account) + " stored.");
}

}  // namespace duel::server
