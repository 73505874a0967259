#pragma once
// A socket client of a server process that has done the handshake and registered, and a duel
// between two of them played to its end with random valid moves, checked against a local
// mirror.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "duel_player.h"
#include "server_harness.h"

namespace duel::test {

inline int code(const std::optional<Json>& reply) {
    return reply ? reply->value("api_code", 0) : -1;
}

inline std::string version_text(const Json& rules) {
    const Json& v = rules["version"];
    return std::to_string(int(v[0])) + "." + std::to_string(int(v[1])) + "." +
           std::to_string(int(v[2]));
}

struct Player {
    Client client;
    Json rules;
    bool join(int port, const std::string& name) {
        return client.connect(port) && handshake() && client.register_account(name);
    }
    // After a reconnection: the handshake and a login again.
    bool rejoin(int port) { return client.connect(port) && handshake() && client.authenticate(); }
    bool handshake() {
        const std::string v = rules.is_null() ? "1.0.0" : version_text(rules);
        auto reply = client.call(request("establish_connection", {{"version", v}}));
        if (code(reply) != 200) return false;
        rules = (*reply)["game_rules"];
        return true;
    }
    Json matchmake(const std::vector<std::string>& books, const std::string& target = "") {
        return request("matchmake_me", {{"rules_version", rules["version"]},
                                        {"books", books},
                                        {"target_friend_code", target}});
    }
};

// Plays the duel that has just started between the two players (each has its first update in
// `updates`) to its end: every move is answered 200 and every turn's events are the mirror's.
// `between_turns(turn)` runs before each turn's moves.
template <typename BetweenTurns>
void play_to_the_end(Player (&players)[2], const std::vector<std::string> (&books)[2],
                     Json (&updates)[2], BetweenTurns between_turns) {
    DuelPlayer pickers[2] = {DuelPlayer(3), DuelPlayer(4)};
    DuelMirror mirror;
    ASSERT_TRUE(pickers[0].load_rules(players[0].rules));
    ASSERT_TRUE(pickers[1].load_rules(players[0].rules));
    ASSERT_TRUE(mirror.start(pickers[0].rules(), books[0], books[1]));
    for (int p = 0; p < 2; ++p) EXPECT_EQ(updates[p]["game_view"], mirror.view(p));
    const std::string uid = updates[0]["game_uid"];
    int turns = 0;
    while (!updates[0].contains("game_state")) {
        ASSERT_LT(++turns, 200);
        between_turns(turns);
        Action moves[2];
        for (int p = 0; p < 2; ++p) {
            moves[p] = pickers[p].pick(updates[p]["game_view"]);
            auto reply = players[p].client.call(
                request("submit_move", {{"game_uid", uid}, {"player_move", moves[p]}}));
            ASSERT_EQ(code(reply), 200) << "turn " << turns;
        }
        const Json events = mirror.resolve(moves[0], moves[1]);
        for (int p = 0; p < 2; ++p) {
            auto push = players[p].client.next("push_active_games");
            ASSERT_TRUE(push) << "turn " << turns;
            updates[p] = (*push)["updates"][0];
            EXPECT_EQ(updates[p]["events"], events);
        }
    }
    EXPECT_TRUE(mirror.ended());
    EXPECT_EQ(updates[1]["game_state"], mirror.state());
}

}  // namespace duel::test
