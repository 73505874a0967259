// The calls of `networking`: each hands its arguments to the request of the same name.
#include "global/networking.h"

#include "platform/json.h"
#include "rules/game_rules.h"

#include <nlohmann/json.hpp>

namespace duel {

using namespace calls;

// Empty braces build a request with no arguments, as in the other calls that take only a callback.
// The callback is taken by value and moved on, so nothing here keeps a copy.
bool Networking::floop(OnReply<Floop> cb) { return call<Floop>({}, std::move(cb)); }

bool Networking::establish_connection(std::string_view version, OnReply<EstablishConnection> cb) {
    // The view is copied into a string the request owns, so the caller's buffer need not outlive
    // this call. The handshake, registration and authentication pass login_timeout_ms; the other
    // calls leave the timeout to the default of `call`.
    return call<EstablishConnection>({std::string(version)}, std::move(cb), login_timeout_ms);
}

bool Networking::register_new_account(std::string_view password, bool debug,
                                      std::string_view user_name, std::string_view platform,
                                      OnReply<RegisterNewAccount> cb) {
    // The braces fill the request by position, and three of the four values are strings: swapping
    // password and user name would still compile and send each as the other.
    return call<RegisterNewAccount>(
        {std::string(password), debug, std::string(user_name), std::string(platform)},
        std::move(cb), login_timeout_ms);
}

bool Networking::authenticate(std::string_view uuid, std::string_view password,
                              OnReply<Authenticate> cb) {
    // The password goes on as given, even when empty: on_network_ready passes "" when a saved
    // account has no stored password.
    return call<Authenticate>({std::string(uuid), std::string(password)}, std::move(cb),
                              login_timeout_ms);
}

bool Networking::abort_game(const std::optional<std::string>& game_uid, OnReply<AbortGame> cb) {
    // The optional is handed on untouched, so a missing uid stays distinct from an empty one.
    return call<AbortGame>({game_uid}, std::move(cb));
}

bool Networking::change_user_name(std::string_view user_name, OnReply<ChangeUserName> cb) {
    return call<ChangeUserName>({std::string(user_name)}, std::move(cb));
}

bool Networking::matchmake_me(const GameRules& rules, const std::vector<std::string>& books,
                              std::string_view target_friend_code, OnReply<MatchmakeMe> cb) {
    // The version is held in a local because begin and end must come from the same object; calling
    // get_version twice could pair iterators of two temporaries.
    const auto version = rules.get_version();
    return call<MatchmakeMe>(
        {std::vector<int>(version.begin(), version.end()), books, std::string(target_friend_code)},
        std::move(cb));
}

bool Networking::submit_move(const std::optional<std::string>& game_uid,
                             const std::vector<std::string>& player_move, std::optional<int> turn,
                             OnReply<SubmitMove> cb) {
    // Both optionals pass through as they are: an unset turn is not turned into turn 0.
    return call<SubmitMove>({game_uid, player_move, turn}, std::move(cb));
}

bool Networking::get_stats(OnReply<GetStats> cb) { return call<GetStats>({}, std::move(cb)); }

bool Networking::deactivate_account(OnReply<DeactivateAccount> cb) {
    return call<DeactivateAccount>({}, std::move(cb));
}

bool Networking::get_user_profile(std::string_view friend_code, OnReply<GetUserProfile> cb) {
    // The friend code is not checked here, nor in the follow, unfollow and challenge calls.
    return call<GetUserProfile>({std::string(friend_code)}, std::move(cb));
}

bool Networking::follow_user(std::string_view friend_code, OnReply<FollowUser> cb) {
    return call<FollowUser>({std::string(friend_code)}, std::move(cb));
}

bool Networking::unfollow_user(std::string_view friend_code, OnReply<UnfollowUser> cb) {
    return call<UnfollowUser>({std::string(friend_code)}, std::move(cb));
}

bool Networking::get_friends(OnReply<GetFriends> cb) { return call<GetFriends>({}, std::move(cb)); }

bool Networking::get_match_history(OnReply<GetMatchHistory> cb) {
    return call<GetMatchHistory>({}, std::move(cb));
}

bool Networking::send_challenge(std::string_view friend_code, OnReply<SendChallenge> cb) {
    return call<SendChallenge>({std::string(friend_code)}, std::move(cb));
}

bool Networking::submit_single_player_game(std::string_view version, const Json& state,
                                           std::string_view game_id,
                                           OnReply<SubmitSinglePlayerGame> cb) {
    // The whole state is copied into a shared, immutable value, so the caller may change or drop
    // its own at once. after_auth relies on this when it passes a temporary empty object for a
    // game without a state.
    return call<SubmitSinglePlayerGame>(
        {std::string(version), JsonObject{std::make_shared<const Json>(state)},
         std::string(game_id)},
        std::move(cb));
}

}  // namespace duel
