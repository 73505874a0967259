#include "rules/protocol.h"

#include <nlohmann/json.hpp>

#include "rules/game_rules.h"

namespace duel {
namespace {

using Json = nlohmann::ordered_json;

// Every request starts with its handler name; fields follow in the order of the call's arguments.
Json request(std::string_view name) {
  Json call = Json::object();
  call[std::string(Protocol::handler_key)] = name;
  return call;
}

// Invalid UTF-8 in a user-typed text is replaced rather than thrown on.
std::string text_of(const Json& call) {
  return call.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string single_field(std::string_view name, std::string_view key, std::string_view value) {
  Json call = request(name);
  call[std::string(key)] = value;
  return text_of(call);
}

}  // namespace

std::string Protocol::create_floop_call() const { return text_of(request("floop")); }

std::string Protocol::create_establish_connection_call(std::string_view version) const {
  return single_field("establish_connection", "version", version);
}

std::string Protocol::create_register_new_account_call(std::string_view password, bool debug,
                                                       std::string_view user_name,
                                                       std::string_view platform) const {
  Json call = request("register_new_account");
  call["password"] = password;
  call["debug"] = debug;
  call["user_name"] = user_name;
  call["platform"] = platform;
  return text_of(call);
}

std::string Protocol::create_authenticate_call(std::string_view uuid,
                                               std::string_view password) const {
  Json call = request("authenticate");
  call["uuid"] = uuid;
  call["password"] = password;
  return text_of(call);
}

std::string Protocol::create_abort_game_call(const std::optional<std::string>& game_uid) const {
  Json call = request("abort_game");
  call["game_uid"] = optional_text(game_uid);
  return text_of(call);
}

std::string Protocol::create_change_user_name_call(std::string_view user_name) const {
  return single_field("change_user_name", "user_name", user_name);
}

std::string Protocol::create_matchmake_me_call(const GameRules& rules,
                                               const std::vector<std::string>& books,
                                               std::string_view target_friend_code) const {
  const auto version = rules.get_version();
  return create_matchmake_me_call(std::vector<int>(version.begin(), version.end()), books,
                                  target_friend_code);
}

std::string Protocol::create_matchmake_me_call(const std::vector<int>& rules_version,
                                               const std::vector<std::string>& books,
                                               std::string_view target_friend_code) const {
  Json call = request("matchmake_me");
  call["rules_version"] = rules_version;
  call["books"] = books;
  call["target_friend_code"] = target_friend_code;
  return text_of(call);
}

std::string Protocol::create_submit_move_call(const std::optional<std::string>& game_uid,
                                              const std::vector<std::string>& player_move) const {
  Json call = request("submit_move");
  call["game_uid"] = optional_text(game_uid);
  call["player_move"] = player_move;
  return text_of(call);
}

std::string Protocol::create_get_stats_call() const { return text_of(request("get_stats")); }

std::string Protocol::create_deactivate_account_call() const {
  return text_of(request("deactivate_account"));
}

std::string Protocol::create_get_user_profile_call(std::string_view friend_code) const {
  return single_field("get_user_profile", "friend_code", friend_code);
}

std::string Protocol::create_follow_user_call(std::string_view friend_code) const {
  return single_field("follow_user", "friend_code", friend_code);
}

std::string Protocol::create_unfollow_user_call(std::string_view friend_code) const {
  return single_field("unfollow_user", "friend_code", friend_code);
}

std::string Protocol::create_get_friends_call() const { return text_of(request("get_friends")); }

std::string Protocol::create_get_match_history_call() const {
  return text_of(request("get_match_history"));
}

std::string Protocol::create_send_challenge_call(std::string_view friend_code) const {
  return single_field("send_challenge", "friend_code", friend_code);
}

std::string Protocol::create_submit_single_player_game_call(std::string_view version,
                                                            const Json& state,
                                                            std::string_view game_id) const {
  Json call = request("submit_single_player_game");
  call["version"] = version;
  call["state"] = state;
  if (!game_id.empty()) call["game_id"] = game_id;
  return text_of(call);
}

}  // namespace duel
