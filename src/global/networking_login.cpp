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

bool code_is(const Json& message, int code) {
    auto found = message.find(Networking::code_key);
    return found != message.end() && found->is_number() && *found == code;
}

// The field's text, or nullopt when it is missing or not text.
std::optional<std::string> text_of(const Json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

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
    global().auth_pwd = std::move(password);
    return true;
}

void Networking::register_guest() {
    if (!gen_auth_pwd()) return;
    register_new_account(*global().auth_pwd, DEBUG, kGuestName, os_name(),
                         NetCallback(this, &Networking::on_account_created));
}

bool Networking::on_network_ready(const Json& message) {
    if (!code_is(message, 200)) {
        status = OUT_OF_DATE;
        out_of_date.emit();
        return false;
    }
    auto rules = message.find("game_rules");
    if (rules != message.end()) global().update_rules(to_text(*rules));
    else log_line("Networking: The handshake reply holds no rule set.");

    Global& g = global();
    if (g.auth_uuid && !always_register_new_account)
        authenticate(*g.auth_uuid, g.auth_pwd.value_or(""),
                     NetCallback(this, &Networking::on_authenticated));
    else
        register_guest();
    return false;
}

bool Networking::on_authenticated(const Json& message) {
    if (code_is(message, 401)) {
        register_guest();
        return false;
    }
    auto user_name = text_of(message, "user_name");
    auto friend_code = text_of(message, "friend_code");
    if (!user_name || !friend_code) return false;
    global().user_name = std::move(user_name);
    global().friend_code = std::move(friend_code);
    after_auth();
    return false;
}

bool Networking::on_account_created(const Json& message) {
    auto uuid = text_of(message, "uuid");
    auto user_name = text_of(message, "user_name");
    auto friend_code = text_of(message, "friend_code");
    if (!uuid || !user_name || !friend_code) return false;
    Global& g = global();
    g.auth_uuid = std::move(uuid);
    g.user_name = std::move(user_name);
    g.friend_code = std::move(friend_code);
    after_auth();
    return false;
}

bool Networking::on_floop(const Json&) { return false; }

void Networking::after_auth() {
    status = ONLINE;
    log_line("Connected!");
    Global& g = global();
    // Taken out first: a reply handled meanwhile must not see (or resend) these games.
    std::vector<UnsubmittedGame> games = std::move(g.unsubmitted_games);
    g.unsubmitted_games.clear();
    for (const UnsubmittedGame& game : games)
        submit_single_player_game(game.version, game.state ? *game.state : Json::object(),
                                  Networking::discard, game.game_id);
    g.save();
    connected.emit();
}

}  // namespace duel
