/*
 * Builds the text of each client request. A method packs its arguments into the braces of one call
 * type from calls, and request_text turns them into the string that is returned. The methods keep
 * no state between calls and check none of their arguments, so they can be used in any order.
 * String views are copied into strings on the way.
 */
#include "rules/protocol.h"

#include <nlohmann/json.hpp>

#include "rules/calls.h"
#include "rules/game_rules.h"

namespace duel {

using namespace calls;

std::string Protocol::create_floop_call() const { return request_text<Floop>({}); }

std::string Protocol::create_establish_connection_call(std::string_view version) const {
    return request_text<EstablishConnection>({std::string(version)});
}

std::string Protocol::create_register_new_account_call(std::string_view password, bool debug,
                                                       std::string_view user_name,
                                                       std::string_view platform) const {
    // The values are matched by position, so their order must follow what RegisterNewAccount
    // declares. Three of the four are strings, and swapping two of them would still compile.
    return request_text<RegisterNewAccount>(
        {std::string(password), debug, std::string(user_name), std::string(platform)});
}

std::string Protocol::create_authenticate_call(std::string_view uuid,
                                               std::string_view password) const {
    return request_text<Authenticate>({std::string(uuid), std::string(password)});
}

// The optional is passed on as it is, so a missing game_uid stays distinct from an empty string.
std::string Protocol::create_abort_game_call(const std::optional<std::string>& game_uid) const {
    return request_text<AbortGame>({game_uid});
}

std::string Protocol::create_change_user_name_call(std::string_view user_name) const {
    return request_text<ChangeUserName>({std::string(user_name)});
}

std::string Protocol::create_matchmake_me_call(const GameRules& rules,
                                               const std::vector<std::string>& books,
                                               std::string_view target_friend_code) const {
    // Copies the version numbers into a vector and leaves the rest to the overload below, so both
    // forms build the request in one place.
    const auto version = rules.get_version();
    return create_matchmake_me_call(std::vector<int>(version.begin(), version.end()), books,
                                    target_friend_code);
}

// Takes the version as plain numbers, for a caller that has no GameRules at hand.
std::string Protocol::create_matchmake_me_call(const std::vector<int>& rules_version,
                                               const std::vector<std::string>& books,
                                               std::string_view target_friend_code) const {
    return request_text<MatchmakeMe>({rules_version, books, std::string(target_friend_code)});
}

// Both game_uid and turn may be absent, and they are handed over in that form; no default is
// filled in here. The move keeps the order the caller gave it.
std::string Protocol::create_submit_move_call(const std::optional<std::string>& game_uid,
                                              const std::vector<std::string>& player_move,
                                              std::optional<int> turn) const {
    return request_text<SubmitMove>({game_uid, player_move, turn});
}

std::string Protocol::create_get_stats_call() const { return request_text<GetStats>({}); }

std::string Protocol::create_deactivate_account_call() const {
    return request_text<DeactivateAccount>({});
}

std::string Protocol::create_get_user_profile_call(std::string_view friend_code) const {
    return request_text<GetUserProfile>({std::string(friend_code)});
}

// Follow and unfollow take the same argument and differ only in the call type, which is the
// template argument; that type alone decides which request is built.
std::string Protocol::create_follow_user_call(std::string_view friend_code) const {
    return request_text<FollowUser>({std::string(friend_code)});
}

std::string Protocol::create_unfollow_user_call(std::string_view friend_code) const {
    return request_text<UnfollowUser>({std::string(friend_code)});
}

std::string Protocol::create_get_friends_call() const { return request_text<GetFriends>({}); }

std::string Protocol::create_get_match_history_call() const {
    return request_text<GetMatchHistory>({});
}

std::string Protocol::create_send_challenge_call(std::string_view friend_code) const {
    return request_text<SendChallenge>({std::string(friend_code)});
}

std::string Protocol::create_decline_challenge_call(std::string_view friend_code) const {
    return request_text<DeclineChallenge>({std::string(friend_code)});
}

std::string Protocol::create_submit_single_player_game_call(std::string_view version,
                                                            const nlohmann::ordered_json& state,
                                                            std::string_view game_id) const {
    // make_shared copies the whole state into a const Json of its own, so the request does not
    // depend on the caller's object staying alive or unchanged. For a long duel this copy includes
    // the full history if the state carries it.
    return request_text<SubmitSinglePlayerGame>({std::string(version),
                                                 JsonObject{std::make_shared<const Json>(state)},
                                                 std::string(game_id)});
}

}  // namespace duel
