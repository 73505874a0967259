// What `networking` does with each new connection: the handshake reply, the login or the
// registration of a guest account, and the steps after a successful login.
#include "global/global.h"
#include "global/networking.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/system.h"

namespace duel {

namespace {

constexpr size_t kPasswordLength = 24;
constexpr const char* kGuestName = "Guest";

}  // namespace

std::string make_auth_password(const std::function<bool(void*, size_t)>& random_bytes) {
    // 234 = 9 * 26: bytes from 234 up would favour the first letters, so they are drawn again.
    constexpr unsigned kLimit = 234;
    std::string password;
    unsigned char pool[64];
    while (password.size() < kPasswordLength) {
        if (!random_bytes(pool, sizeof pool)) return {};
        for (unsigned char byte : pool) {
            if (byte >= kLimit) continue;
            password += static_cast<char>('a' + byte % 26);
            if (password.size() == kPasswordLength) break;
        }
    }
    return password;
}

bool Networking::gen_auth_pwd() {
    std::string password = make_auth_password(secure_random_bytes);
    if (password.empty()) {
        // No account is registered with a guessable password; the next connection tries again.
        log_line("Networking: No secure random source; cannot make a password.");
        return false;
    }
    pending_pwd = std::move(password);
    return true;
}

// The new password waits beside the saved account: a registration that fails, or never
// gets its reply, leaves the saved account as it was.
void Networking::register_guest() {
    if (!gen_auth_pwd()) return;
    register_new_account(*pending_pwd, DEBUG, kGuestName, os_name(),
                         OnReply<calls::RegisterNewAccount>(this, &Networking::on_account_created));
}

bool Networking::retried_when_busy(const CallOutcome& outcome, std::string_view call) {
    const bool busy_code = outcome.code == 429 || (outcome.code >= 500 && outcome.code < 600);
    if (outcome.error != CallError::timed_out && !busy_code) return false;
    // The server's own wait when it gives one, else a doubling one.
    uint64_t wait_ms = 0;
    if (outcome.message) {
        auto after = outcome.message->find(calls::retry_after_key);
        if (after != outcome.message->end() && after->is_number_integer() &&
            after->get<int64_t>() > 0)
            wait_ms = std::min<uint64_t>(after->get<int64_t>(), busy_retry_after_cap_ms);
    }
    if (wait_ms == 0) {
        wait_ms = busy_retry_first_ms << std::min(busy_failures_, 10);
        wait_ms = std::min(wait_ms, busy_retry_longest_ms);
    }
    ++busy_failures_;
    busy = true;
    log_line("Networking: " + std::string(call) + " " +
             (busy_code ? "answered " + std::to_string(outcome.code) : std::string("timed out")) +
             "; the server is busy, trying again on a new connection.");
    lose_connection(wait_ms);
    return true;
}

void Networking::on_network_ready(const CallResult<calls::EstablishConnection::Reply>& result) {
    if (result.error == CallError::connection_lost) return;
    if (retried_when_busy(result, calls::EstablishConnection::name)) return;
    if (result.code != 200) {
        busy = false;
        status = OUT_OF_DATE;
        out_of_date.emit();
        return;
    }
    if (result.ok() && result->game_rules)
        global().update_rules(to_text(**result->game_rules));
    else
        log_line("Networking: The handshake reply holds no rule set.");

    Global& g = global();
    if (g.auth_uuid && !always_register_new_account)
        authenticate(*g.auth_uuid, g.auth_pwd.value_or(""),
                     OnReply<calls::Authenticate>(this, &Networking::on_authenticated));
    else
        register_guest();
}

// A reply that lacks a name changes nothing: the status stays CONNECTING until the connection
// is lost and the next one logs in again.
void Networking::on_authenticated(const CallResult<calls::Authenticate::Reply>& result) {
    if (retried_when_busy(result, calls::Authenticate::name)) return;
    if (result.code == 401) {
        register_guest();
        return;
    }
    if (!result.ok()) return;
    global().user_name = result->user_name;
    global().friend_code = result->friend_code;
    after_auth();
}

// Only a well-formed 200 makes the new account; its uuid and password are saved together.
void Networking::on_account_created(const CallResult<calls::RegisterNewAccount::Reply>& result) {
    if (!result.ok() || !pending_pwd) {
        if (result.message)
            log_line("Networking: The registration failed; the saved account is kept.");
        pending_pwd.reset();
        retried_when_busy(result, calls::RegisterNewAccount::name);
        return;
    }
    Global& g = global();
    g.auth_uuid = result->uuid;
    g.auth_pwd = std::move(pending_pwd);
    pending_pwd.reset();
    g.user_name = result->user_name;
    g.friend_code = result->friend_code;
    after_auth();
}

void Networking::on_floop(const CallResult<calls::Floop::Reply>&) {}

void Networking::after_auth() {
    status = ONLINE;
    busy = false;
    busy_failures_ = 0;
    log_line("Connected!");
    Global& g = global();
    // Taken out first: a reply handled meanwhile must not see (or resend) these games.
    std::vector<UnsubmittedGame> games = std::move(g.unsubmitted_games);
    g.unsubmitted_games.clear();
    for (const UnsubmittedGame& game : games)
        submit_single_player_game(game.version, game.state ? *game.state : Json::object(),
                                  game.game_id);
    g.save();
    connected.emit();
}

}  // namespace duel
