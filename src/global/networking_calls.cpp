// The calls of `networking`: each hands its name and its arguments to api_call_base.
#include "global/networking.h"

#include "platform/json.h"

namespace duel {

namespace {
using P = const Protocol&;
}

bool Networking::floop(NetCallback cb) {
    return api_call_base("floop", [](P p) { return p.create_floop_call(); }, std::move(cb));
}

bool Networking::establish_connection(std::string_view version, NetCallback cb) {
    return api_call_base(
        "establish_connection",
        [&](P p) { return p.create_establish_connection_call(version); }, std::move(cb));
}

bool Networking::register_new_account(std::string_view password, bool debug,
                                      std::string_view user_name, std::string_view platform,
                                      NetCallback cb) {
    return api_call_base(
        "register_new_account",
        [&](P p) { return p.create_register_new_account_call(password, debug, user_name, platform); },
        std::move(cb));
}

bool Networking::authenticate(std::string_view uuid, std::string_view password, NetCallback cb) {
    return api_call_base(
        "authenticate", [&](P p) { return p.create_authenticate_call(uuid, password); },
        std::move(cb));
}

bool Networking::abort_game(const std::optional<std::string>& game_uid, NetCallback cb) {
    return api_call_base(
        "abort_game", [&](P p) { return p.create_abort_game_call(game_uid); }, std::move(cb));
}

bool Networking::change_user_name(std::string_view user_name, NetCallback cb) {
    return api_call_base(
        "change_user_name", [&](P p) { return p.create_change_user_name_call(user_name); },
        std::move(cb));
}

bool Networking::matchmake_me(const GameRules& rules, const std::vector<std::string>& books,
                              std::string_view target_friend_code, NetCallback cb) {
    return api_call_base(
        "matchmake_me",
        [&](P p) { return p.create_matchmake_me_call(rules, books, target_friend_code); },
        std::move(cb));
}

bool Networking::submit_move(const std::optional<std::string>& game_uid,
                             const std::vector<std::string>& player_move, NetCallback cb) {
    return api_call_base(
        "submit_move", [&](P p) { return p.create_submit_move_call(game_uid, player_move); },
        std::move(cb));
}

bool Networking::get_stats(NetCallback cb) {
    return api_call_base("get_stats", [](P p) { return p.create_get_stats_call(); }, std::move(cb));
}

bool Networking::deactivate_account(NetCallback cb) {
    return api_call_base(
        "deactivate_account", [](P p) { return p.create_deactivate_account_call(); },
        std::move(cb));
}

bool Networking::get_user_profile(std::string_view friend_code, NetCallback cb) {
    return api_call_base(
        "get_user_profile", [&](P p) { return p.create_get_user_profile_call(friend_code); },
        std::move(cb));
}

bool Networking::follow_user(std::string_view friend_code, NetCallback cb) {
    return api_call_base(
        "follow_user", [&](P p) { return p.create_follow_user_call(friend_code); }, std::move(cb));
}

bool Networking::unfollow_user(std::string_view friend_code, NetCallback cb) {
    return api_call_base(
        "unfollow_user", [&](P p) { return p.create_unfollow_user_call(friend_code); },
        std::move(cb));
}

bool Networking::get_friends(NetCallback cb) {
    return api_call_base("get_friends", [](P p) { return p.create_get_friends_call(); },
                         std::move(cb));
}

bool Networking::get_match_history(NetCallback cb) {
    return api_call_base(
        "get_match_history", [](P p) { return p.create_get_match_history_call(); }, std::move(cb));
}

bool Networking::send_challenge(std::string_view friend_code, NetCallback cb) {
    return api_call_base(
        "send_challenge", [&](P p) { return p.create_send_challenge_call(friend_code); },
        std::move(cb));
}

bool Networking::submit_single_player_game(std::string_view version, const Json& state,
                                           NetCallback cb, std::string_view game_id) {
    return api_call_base(
        "submit_single_player_game",
        [&](P p) { return p.create_submit_single_player_game_call(version, state, game_id); },
        std::move(cb));
}

}  // namespace duel
