/*
 * Makes and checks the server's passwords, ids and codes without keeping any state of its own.
 * init_credentials() has to succeed first, because the generators and the password hash all rest
 * on libsodium. random_hex() supplies the digits for account and game ids, while friend codes draw
 * from their own alphabet.
 */
#include "credentials.h"

#include <sodium.h>

#include <ctime>

#include "server_log.h"

namespace duel::server {
namespace {

std::string random_hex(size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        const uint32_t b = randombytes_uniform(256);
        // The high half comes first, so the text is twice as long as the byte count: 0x3A gives
        // "3a".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

std::optional<HashCost> parse_hash_cost(std::string_view text) {
    if (text == "interactive") return HashCost::interactive;
    if (text == "moderate") return HashCost::moderate;
    if (text == "min") return HashCost::min;
    return std::nullopt;
}

bool init_credentials() {
    // sodium_init() returns 1 when the library is already running, so only a negative result is a
    // failure and a repeated call does no harm.
    if (sodium_init() < 0) {
        log_line("Could not start libsodium.");
        return false;
    }
    return true;
}

std::optional<std::string> hash_password(std::string_view password, HashCost cost) {
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (cost == HashCost::moderate) {
        ops = crypto_pwhash_OPSLIMIT_MODERATE;
        mem = crypto_pwhash_MEMLIMIT_MODERATE;
    } else if (cost == HashCost::min) {
        ops = crypto_pwhash_OPSLIMIT_MIN;
        mem = crypto_pwhash_MEMLIMIT_MIN;
    }
    char out[crypto_pwhash_STRBYTES];
    // crypto_pwhash_str picks Argon2id (libsodium >= 1.0.15) with a fresh random salt.
    // Not logged here: this runs on a hash worker, and the caller logs on the loop thread.
    if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0)
        return std::nullopt;
    return std::string(out);
}

bool verify_password(const std::string& hash, std::string_view password) {
    // The hash text carries its own salt and limits, so a password hashed at one cost still
    // verifies after the configured cost changes. A malformed hash gives false too.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_uuid() {
    const std::string hex = random_hex(16);
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < hex.size(); ++i) {
        // The positions count hexadecimal digits, not output characters: 32 digits and 4 hyphens
        // fill the 36 reserved.
        if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
        out.push_back(hex[i]);
    }
    return out;
}

std::string new_friend_code() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    // sizeof also counts the closing zero byte, hence the minus one: 33 bytes leave 32 characters
    // to draw from.
    for (int i = 0; i < 8; ++i) out += alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
    return out;
}

std::string new_game_uid() {
    std::string uid = "g";
    uid += random_hex(8);
    return uid;
}

std::string date_time_text(long long wall_ms) {
    // The division drops the milliseconds, so 1999 becomes second 1 and prints as 1970-01-01
    // 00:00:01.
    const std::time_t seconds = std::time_t(wall_ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace duel::server
