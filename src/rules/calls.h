#pragma once
// The table of every call the client makes and every push the server sends: for each, its
// name, its request and reply fields (each required or optional, by its type: call_fields.h),
// whether it needs a login and the codes it may answer. The client and the server both read
// it; docs/protocol.md describes the same calls and a test holds the two together.
//
// A new call: a struct here with `name`, `login`, `codes`, `Request` and `Reply`, listed in
// `Calls`; its handler on the server (server_core.cpp); its rows in docs/protocol.md.
#include "rules/call_fields.h"

#include <initializer_list>
#include <span>

namespace duel::calls {

// Keys every message carries. A request may carry an id, which our server echoes in its reply.
inline constexpr std::string_view handler_key = "api_handler_name";
inline constexpr std::string_view code_key = "api_code";
inline constexpr std::string_view request_id_key = "api_request_id";
// Every 429 carries the milliseconds after which the same call may be accepted.
inline constexpr std::string_view retry_after_key = "retry_after_ms";

struct Empty {
    static constexpr auto fields() { return std::tuple<>(); }
};

struct Floop {
    static constexpr std::string_view name = "floop";
    static constexpr bool login = false;
    static constexpr int codes[] = {200};
    using Request = Empty;
    using Reply = Empty;
};

struct EstablishConnection {
    static constexpr std::string_view name = "establish_connection";
    static constexpr bool login = false;
    static constexpr int codes[] = {200, 426};
    struct Request {
        std::string version;  // version text
        static constexpr auto fields() { return std::tuple{field("version", &Request::version)}; }
    };
    struct Reply {
        // Missing from a 200, the login still goes ahead on the rule sets the client has.
        std::optional<JsonObject> game_rules;
        static constexpr auto fields() {
            return std::tuple{optional_field("game_rules", &Reply::game_rules)};
        }
    };
};

// The account's names, as a login, a registration or a rename answers them.
struct AccountNames {
    std::string user_name;
    std::string friend_code;
    static constexpr auto fields() {
        return std::tuple{field("user_name", &AccountNames::user_name),
                          field("friend_code", &AccountNames::friend_code)};
    }
};

struct RegisterNewAccount {
    static constexpr std::string_view name = "register_new_account";
    static constexpr bool login = false;
    static constexpr int codes[] = {200, 400, 429};
    struct Request {
        std::string password;
        bool debug = false;
        std::string user_name;
        std::string platform;
        static constexpr auto fields() {
            return std::tuple{
                field("password", &Request::password), field("debug", &Request::debug),
                field("user_name", &Request::user_name), field("platform", &Request::platform)};
        }
    };
    struct Reply {
        std::string uuid;
        std::string user_name;
        std::string friend_code;
        static constexpr auto fields() {
            return std::tuple{field("uuid", &Reply::uuid), field("user_name", &Reply::user_name),
                              field("friend_code", &Reply::friend_code)};
        }
    };
};

struct Authenticate {
    static constexpr std::string_view name = "authenticate";
    static constexpr bool login = false;
    static constexpr int codes[] = {200, 401, 429};
    struct Request {
        std::string uuid;
        std::string password;
        static constexpr auto fields() {
            return std::tuple{field("uuid", &Request::uuid), field("password", &Request::password)};
        }
    };
    using Reply = AccountNames;
};

// A request naming one game, or none (a cancelled wait) as null.
struct GameRequest {
    std::optional<std::string> game_uid;
    static constexpr auto fields() {
        return std::tuple{nullable_field("game_uid", &GameRequest::game_uid)};
    }
};

struct AbortGame {
    static constexpr std::string_view name = "abort_game";
    static constexpr bool login = true;
    static constexpr int codes[] = {200, 404};
    using Request = GameRequest;
    using Reply = Empty;
};

struct ChangeUserName {
    static constexpr std::string_view name = "change_user_name";
    static constexpr bool login = true;
    static constexpr int codes[] = {200, 400};
    struct Request {
        std::string user_name;
        static constexpr auto fields() {
            return std::tuple{field("user_name", &Request::user_name)};
        }
    };
    using Reply = AccountNames;
};

struct MatchmakeMe {
    static constexpr std::string_view name = "matchmake_me";
    static constexpr bool login = true;
    static constexpr int codes[] = {200, 400, 404, 409};
    struct Request {
        std::vector<int> rules_version;  // the rule set travels as its version
        std::vector<std::string> books;
        std::string target_friend_code;  // "" for anyone
        static constexpr auto fields() {
            return std::tuple{field("rules_version", &Request::rules_version),
                              field("books", &Request::books),
                              field("target_friend_code", &Request::target_friend_code)};
        }
    };
    using Reply = Empty;
};

struct SubmitMove {
    static constexpr std::string_view name = "submit_move";
    static constexpr bool login = true;
    // 410: the move names a turn already resolved; it was not played.
    static constexpr int codes[] = {200, 400, 404, 410};
    struct Request {
        std::optional<std::string> game_uid;
        std::vector<std::string> player_move;
        std::optional<int> turn;  // the view's turn number; none: the duel's current turn
        static constexpr auto fields() {
            return std::tuple{nullable_field("game_uid", &Request::game_uid),
                              field("player_move", &Request::player_move),
                              optional_field("turn", &Request::turn)};
        }
    };
    using Reply = Empty;
};

struct GetStats {
    static constexpr std::string_view name = "get_stats";
    static constexpr bool login = true;
    static constexpr int codes[] = {200};
    using Request = Empty;
    struct Reply {
        std::optional<int64_t> wins, losses, draws;
        static constexpr auto fields() {
            return std::tuple{optional_field("wins", &Reply::wins),
                              optional_field("losses", &Reply::losses),
                              optional_field("draws", &Reply::draws)};
        }
    };
};

struct DeactivateAccount {
    static constexpr std::string_view name = "deactivate_account";
    static constexpr bool login = true;
    static constexpr int codes[] = {200};
    using Request = Empty;
    using Reply = Empty;
};

// A request naming another player by friend code.
struct FriendCodeRequest {
    std::string friend_code;
    static constexpr auto fields() {
        return std::tuple{field("friend_code", &FriendCodeRequest::friend_code)};
    }
};

struct UserProfile {
    std::string user_name;
    std::optional<std::string> friend_code;
    std::optional<int64_t> wins;
    static constexpr auto fields() {
        return std::tuple{field("user_name", &UserProfile::user_name),
                          optional_field("friend_code", &UserProfile::friend_code),
                          optional_field("wins", &UserProfile::wins)};
    }
};

struct GetUserProfile {
    static constexpr std::string_view name = "get_user_profile";
    static constexpr bool login = true;
    static constexpr int codes[] = {200, 404};
    using Request = FriendCodeRequest;
    struct Reply {
        UserProfile profile;
        static constexpr auto fields() { return std::tuple{field("profile", &Reply::profile)}; }
    };
};

struct FollowUser {
    static constexpr std::string_view name = "follow_user";
    static constexpr bool login = true;
    static constexpr int codes[] = {200, 400, 404};
    using Request = FriendCodeRequest;
    struct Reply {
        std::string user_name;  // of the followed account
        static constexpr auto fields() { return std::tuple{field("user_name", &Reply::user_name)}; }
    };
};

struct UnfollowUser {
    static constexpr std::string_view name = "unfollow_user";
    static constexpr bool login = true;
    static constexpr int codes[] = {200, 404};
    using Request = FriendCodeRequest;
    using Reply = Empty;
};

struct FriendRecord {
    std::string user_name;
    std::string friend_code;
    bool is_online = false;
    std::string last_login;  // date and time, or "" if never
    static constexpr auto fields() {
        return std::tuple{field("user_name", &FriendRecord::user_name),
                          field("friend_code", &FriendRecord::friend_code),
                          field("is_online", &FriendRecord::is_online),
                          field("last_login", &FriendRecord::last_login)};
    }
};

struct GetFriends {
    static constexpr std::string_view name = "get_friends";
    static constexpr bool login = true;
    static constexpr int codes[] = {200};
    using Request = Empty;
    struct Reply {
        std::vector<FriendRecord> friends;
        static constexpr auto fields() { return std::tuple{field("friends", &Reply::friends)}; }
    };
};

struct GameRecord {
    std::string game_uid;
    int player_id = 0;  // the caller's side in that duel
    // Null when the server cannot read the stored state: the row is shown, the duel not.
    std::optional<JsonObject> game_state;
    int winner_id = -1;  // -2 for a draw
    // A forfeited duel: who forfeited (absent from servers before the field and from duels
    // stored before it).
    std::optional<bool> forfeit;
    std::optional<int> forfeiting_player_id;
    std::string opponent_user_name;
    std::string creation_time;
    std::optional<bool> against_ai;  // true for a duel against the AI (the caller is player 0)
    bool is_against_ai() const { return against_ai.value_or(false); }
    // The rule set the duel was played under: its version, and the set itself when it is not
    // the one the handshake gives (a replay uses it). Absent from servers before them.
    std::optional<std::vector<int>> rules_version;
    std::optional<JsonObject> game_rules;
    static constexpr auto fields() {
        return std::tuple{field("game_uid", &GameRecord::game_uid),
                          field("player_id", &GameRecord::player_id),
                          nullable_field("game_state", &GameRecord::game_state),
                          field("winner_id", &GameRecord::winner_id),
                          optional_field("forfeit", &GameRecord::forfeit),
                          optional_field("forfeiting_player_id", &GameRecord::forfeiting_player_id),
                          field("opponent_user_name", &GameRecord::opponent_user_name),
                          field("creation_time", &GameRecord::creation_time),
                          optional_field("against_ai", &GameRecord::against_ai),
                          optional_field("rules_version", &GameRecord::rules_version),
                          optional_field("game_rules", &GameRecord::game_rules)};
    }
};

struct GetMatchHistory {
    static constexpr std::string_view name = "get_match_history";
    static constexpr bool login = true;
    static constexpr int codes[] = {200};
    using Request = Empty;
    struct Reply {
        std::vector<GameRecord> games;  // newest first
        static constexpr auto fields() { return std::tuple{field("games", &Reply::games)}; }
    };
};

struct SendChallenge {
    static constexpr std::string_view name = "send_challenge";
    static constexpr bool login = true;
    static constexpr int codes[] = {200, 400, 404};
    using Request = FriendCodeRequest;
    using Reply = Empty;
};

struct SubmitSinglePlayerGame {
    static constexpr std::string_view name = "submit_single_player_game";
    static constexpr bool login = true;
    // 409: a game of this id is stored already; 429: the account's quota for a day is used.
    static constexpr int codes[] = {200, 400, 409, 429};
    struct Request {
        std::string version;  // version text
        JsonObject state;     // the finished duel
        // Random, drawn by the client when it queues the game; without one the game is stored
        // unchecked for a copy (the quota still counts it).
        std::optional<std::string> game_id;
        static constexpr auto fields() {
            return std::tuple{field("version", &Request::version), field("state", &Request::state),
                              optional_field("game_id", &Request::game_id)};
        }
    };
    using Reply = Empty;
};

using Calls = std::tuple<Floop, EstablishConnection, RegisterNewAccount, Authenticate, AbortGame,
                         ChangeUserName, MatchmakeMe, SubmitMove, GetStats, DeactivateAccount,
                         GetUserProfile, FollowUser, UnfollowUser, GetFriends, GetMatchHistory,
                         SendChallenge, SubmitSinglePlayerGame>;

// Pushes: messages the server sends on its own, always with code 200.

struct GameUpdate {
    std::string game_uid;
    std::optional<JsonObject> game_view;   // while the duel runs
    std::optional<JsonObject> game_state;  // once it has ended
    std::optional<JsonArray> events;       // the latest turn's event records
    std::optional<std::string> opponent_friend_code;
    std::optional<JsonObject> game_rules;                 // on a rejoin
    std::optional<std::vector<std::string>> player_move;  // on a rejoin, once moved this turn
    // On the final update of a forfeited duel: the server says so, and who forfeited.
    std::optional<bool> forfeit;
    std::optional<int> forfeiting_player_id;
    // With a view: the milliseconds left in its turn, counted to the limit (not the grace).
    std::optional<int64_t> time_left_ms;
    static constexpr auto fields() {
        return std::tuple{field("game_uid", &GameUpdate::game_uid),
                          optional_field("game_view", &GameUpdate::game_view),
                          optional_field("game_state", &GameUpdate::game_state),
                          optional_field("events", &GameUpdate::events),
                          optional_field("opponent_friend_code", &GameUpdate::opponent_friend_code),
                          optional_field("game_rules", &GameUpdate::game_rules),
                          optional_field("player_move", &GameUpdate::player_move),
                          optional_field("forfeit", &GameUpdate::forfeit),
                          optional_field("forfeiting_player_id", &GameUpdate::forfeiting_player_id),
                          optional_field("time_left_ms", &GameUpdate::time_left_ms)};
    }
};

struct PushActiveGames {
    static constexpr std::string_view name = "push_active_games";
    struct Message {
        std::vector<GameUpdate> updates;  // the client follows the first
        static constexpr auto fields() { return std::tuple{field("updates", &Message::updates)}; }
    };
};

struct PushChallenge {
    static constexpr std::string_view name = "push_challenge";
    using Message = AccountNames;  // the challenger's
};

struct PushNotifications {
    static constexpr std::string_view name = "push_notifications";
    struct Message {
        std::string message;  // rich text from the operator
        static constexpr auto fields() { return std::tuple{field("message", &Message::message)}; }
    };
};

struct DisconnectOldLogin {
    static constexpr std::string_view name = "disconnect_old_login";
    using Message = Empty;
};

using Pushes = std::tuple<PushActiveGames, PushChallenge, PushNotifications, DisconnectOldLogin>;

// The table as data, for dispatch, logs and the check against the docs.
struct MessageInfo {
    std::string_view name;
    bool is_push = false;
    bool login = false;
    std::span<const int> codes;      // a call's; a push has none
    std::vector<FieldInfo> request;  // a call's; empty for a push
    std::vector<FieldInfo> reply;    // a call's reply on 200, or the push's fields
};

const std::vector<MessageInfo>& table();
// The call or push of that name, or null.
const MessageInfo* find(std::string_view name);
bool is_call(std::string_view name);

// The request as one line of JSON text (without the line feed): the handler name, the
// request id when there is one, then the fields in the order of the table.
template <class C>
std::string request_text(const typename C::Request& request,
                         std::optional<uint64_t> request_id = std::nullopt) {
    detail::Builder builder;
    detail::put(builder.root(), handler_key, std::string(C::name));
    if (request_id) detail::put(builder.root(), request_id_key, int64_t(*request_id));
    write_record(request, builder.root());
    return builder.text();
}

// A push as one line of JSON text (without the line feed): its name, code 200, then its fields.
template <class P>
std::string push_text(const typename P::Message& message) {
    detail::Builder builder;
    detail::put(builder.root(), handler_key, std::string(P::name));
    detail::put(builder.root(), code_key, 200);
    write_record(message, builder.root());
    return builder.text();
}

}  // namespace duel::calls
