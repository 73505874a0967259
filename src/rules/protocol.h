#pragma once
// The request builder: one operation per server call, each returning the request as one JSON
// object in text (without the line feed), written from the table of calls (rules/calls.h).
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duel {

class GameRules;

class Protocol {
public:
    // Key of the handler name in every message, both ways.
    static constexpr std::string_view handler_key = "api_handler_name";

    std::string create_floop_call() const;
    std::string create_establish_connection_call(std::string_view version) const;
    std::string create_register_new_account_call(std::string_view password, bool debug,
                                                 std::string_view user_name,
                                                 std::string_view platform) const;
    std::string create_authenticate_call(std::string_view uuid, std::string_view password) const;
    // A game id of nullopt (cancelling before a game was found) is sent as null.
    std::string create_abort_game_call(const std::optional<std::string>& game_uid) const;
    std::string create_change_user_name_call(std::string_view user_name) const;
    // The rule set travels as its version: the server plays its own copy of that set.
    std::string create_matchmake_me_call(const GameRules& rules,
                                         const std::vector<std::string>& books,
                                         std::string_view target_friend_code) const;
    // `turn`: the view's turn number the move was chosen for; none for the current turn.
    std::string create_submit_move_call(const std::optional<std::string>& game_uid,
                                        const std::vector<std::string>& player_move,
                                        std::optional<int> turn = std::nullopt) const;
    std::string create_get_stats_call() const;
    std::string create_deactivate_account_call() const;
    std::string create_get_user_profile_call(std::string_view friend_code) const;
    std::string create_follow_user_call(std::string_view friend_code) const;
    std::string create_unfollow_user_call(std::string_view friend_code) const;
    std::string create_get_friends_call() const;
    std::string create_get_match_history_call() const;
    std::string create_send_challenge_call(std::string_view friend_code) const;
    std::string create_decline_challenge_call(std::string_view friend_code) const;
    // `game_id` is the client's random id of the game (the server refuses one it has stored).
    std::string create_submit_single_player_game_call(std::string_view version,
                                                      const nlohmann::ordered_json& state,
                                                      std::string_view game_id) const;

    // The same matchmaking request from a version triple; the GameRules form calls it.
    std::string create_matchmake_me_call(const std::vector<int>& rules_version,
                                         const std::vector<std::string>& books,
                                         std::string_view target_friend_code) const;
};

}  // namespace duel
