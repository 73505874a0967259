#pragma once
// Secrets and ids: Argon2id password hashes, random account ids, friend codes and game ids,
// all drawn from libsodium's secure random source.
#include <optional>
#include <string>
#include <string_view>

namespace duel::server {

// How slow the password hash is. `interactive` is the production setting; `min` keeps the
// salted Argon2id form but is fast, for tests and the load tool.
enum class HashCost { interactive, moderate, min };

std::optional<HashCost> parse_hash_cost(std::string_view text);

// False when libsodium cannot start (logged).
bool init_credentials();

// The encoded Argon2id hash with its salt and parameters; nullopt when hashing fails (out of
// memory). These two touch only their arguments, so any thread may call them.
std::optional<std::string> hash_password(std::string_view password, HashCost cost);
bool verify_password(const std::string& hash, std::string_view password);

std::string new_uuid();         // 8-4-4-4-12 lower-case hexadecimal
std::string new_friend_code();  // 8 characters without look-alikes
std::string new_game_uid();     // "g" and 16 hexadecimal digits

// "YYYY-MM-DD HH:MM:SS" in UTC for a wall-clock time in milliseconds.
std::string date_time_text(long long wall_ms);

}  // namespace duel::server
