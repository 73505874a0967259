// Whole online duels between the game's `networking` service and a raw second player, against
// the real game server: a matched duel to its end, a forfeit, and a rejoin after a dropped
// connection. Both sides pick valid actions with the rules library; a local mirror resolves
// the same turns, so every push is checked against what the rules say.
#include "duel_player.h"
#include "net_fixture.h"
#include "raw_client.h"
#include "server_process.h"

#include "rules/game_rules.h"

#include <algorithm>

namespace duel::test {
namespace {

int code_of(const Json& message) { return message.value("api_code", 0); }

class NetworkedDuel : public NetFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "the game server did not start";
        start(server.port());
        ASSERT_TRUE(frames_until([&] { return net->status == Networking::ONLINE; }, 10000))
            << "status " << net->status;
        net->register_handler("push_active_games",
                              NetCallback([this](const Json& m) { pushes.push_back(m); }));
        ASSERT_TRUE(other.conn);
        Json account = other.register_guest(Global::version_to_string(*g->app_version));
        ASSERT_EQ(code_of(account), 200);
        other_code = account.value("friend_code", "");
        ASSERT_TRUE(g->get_rules());
        rules_json = g->get_rules()->as_json();
        for (DuelPlayer& p : pickers) ASSERT_TRUE(p.load_rules(rules_json));
    }

    // The service's next `push_active_games`, its first update; an empty object on timeout.
    Json next_push() {
        if (!frames_until([&] { return pushes.size() > used; }, 10000)) {
            ADD_FAILURE() << "no push_active_games reached the service";
            return Json::object();
        }
        const Json& push = pushes[used++];
        EXPECT_EQ(code_of(push), 200);
        return push["updates"].empty() ? Json::object() : push["updates"][0];
    }
    Json other_push() { return other.next("push_active_games")["updates"][0]; }

    // Both sides ask for a duel, the service first (so it is player 0); both see its start.
    // With `by_challenge`, each names the other's friend code.
    void match(bool by_challenge = false, RawClient* stranger = nullptr) {
        Json queued = call_and_wait([&](ReplyCallback cb) {
            return net->matchmake_me(*g->get_rules(), books[0], by_challenge ? other_code : "", cb);
        });
        ASSERT_EQ(code_of(queued), 200);
        if (stranger) {
            // Someone waiting for anyone is not paired with a player who waits for a friend.
            ASSERT_EQ(code_of(stranger->call(stranger->protocol.create_matchmake_me_call(
                          *pickers[1].rules(), books[1], ""))),
                      200);
            EXPECT_FALSE(frames_until([&] { return pushes.size() > used; }, 300));
        }
        ASSERT_EQ(code_of(other.call(other.protocol.create_matchmake_me_call(
                      *pickers[1].rules(), books[1], by_challenge ? *g->friend_code : ""))),
                  200);
        ASSERT_TRUE(mirror.start(pickers[0].rules(), books[0], books[1]));
        mine = next_push();
        theirs = other_push();
        uid = mine.value("game_uid", "");
        ASSERT_FALSE(uid.empty());
        EXPECT_EQ(theirs.value("game_uid", ""), uid);
        EXPECT_EQ(mine["opponent_friend_code"], other_code);
        EXPECT_EQ(theirs["opponent_friend_code"], *g->friend_code);
        EXPECT_EQ(mine["game_view"], mirror.view(0));
        EXPECT_EQ(theirs["game_view"], mirror.view(1));
        EXPECT_EQ(mine["events"], Json::array());
    }

    // Our move for this turn, sent through the service and acknowledged.
    void move_mine() {
        moves[0] = pickers[0].pick(mine["game_view"]);
        Json reply = call_and_wait(
            [&](ReplyCallback cb) { return net->submit_move(uid, moves[0], std::nullopt, cb); });
        ASSERT_EQ(code_of(reply), 200) << reply.dump();
    }
    // The other's move, which completes the turn: both get the new view and the turn's events.
    void move_theirs_and_resolve() {
        moves[1] = pickers[1].pick(theirs["game_view"]);
        ASSERT_EQ(code_of(other.call(other.protocol.create_submit_move_call(uid, moves[1]))), 200);
        const Json events = mirror.resolve(moves[0], moves[1]);
        mine = next_push();
        theirs = other_push();
        ASSERT_EQ(mine.value("game_uid", ""), uid);
        EXPECT_EQ(mine["events"], events);
        EXPECT_EQ(theirs["events"], events);
        if (!mirror.ended()) {
            EXPECT_EQ(mine["game_view"], mirror.view(0));
            EXPECT_EQ(theirs["game_view"], mirror.view(1));
        }
    }
    bool running() const { return !mine.contains("game_state"); }

    // Plays turns until the duel ends; then both sides hold the mirror's final state.
    void play_to_the_end() {
        for (int turn = 0; running(); ++turn) {
            ASSERT_LT(turn, 300) << "the duel does not end";
            ASSERT_NO_FATAL_FAILURE(move_mine());
            ASSERT_NO_FATAL_FAILURE(move_theirs_and_resolve());
        }
        ASSERT_TRUE(mirror.ended()) << "the server ended a duel the rules see running";
        EXPECT_EQ(mine["game_state"], mirror.state());
        EXPECT_EQ(theirs["game_state"], mirror.state());
    }

    // The one stored duel, as each side's history holds it.
    void expect_history(int winner_id, const Json& final_state) {
        Json ours = call_and_wait([&](ReplyCallback cb) { return net->get_match_history(cb); });
        Json their = other.call(other.protocol.create_get_match_history_call());
        for (int side = 0; side < 2; ++side) {
            const Json& history = side == 0 ? ours : their;
            ASSERT_EQ(code_of(history), 200) << "side " << side;
            ASSERT_EQ(history["games"].size(), 1u) << history.dump();
            const Json& game = history["games"][0];
            EXPECT_EQ(game["game_uid"], uid);
            EXPECT_EQ(game["player_id"], side);
            EXPECT_EQ(game["winner_id"], winner_id);
            EXPECT_EQ(game["game_state"], final_state);
            EXPECT_EQ(game["opponent_user_name"], side == 0 ? "Raw" : *g->user_name);
        }
        // The statistics count the same result on both sides.
        Json stats[2] = {call_and_wait([&](ReplyCallback cb) { return net->get_stats(cb); }),
                         other.call(other.protocol.create_get_stats_call())};
        for (int side = 0; side < 2; ++side) {
            const bool draw = winner_id == -2;
            EXPECT_EQ(stats[side].value("draws", -1), draw ? 1 : 0) << "side " << side;
            EXPECT_EQ(stats[side].value("wins", -1), !draw && winner_id == side ? 1 : 0);
            EXPECT_EQ(stats[side].value("losses", -1), !draw && winner_id != side ? 1 : 0);
        }
    }
    int mirror_winner_id() const {
        const std::vector<int> winners = mirror.winners();
        return winners.size() == 1 ? winners[0] : -2;
    }

    // Drops the service's connection and runs it until it is logged in again.
    void drop_and_rejoin() {
        net->peer.close();
        ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
        h.advance_ms(3017);
        ASSERT_TRUE(frames_until([&] { return net->status == Networking::ONLINE; }, 10000))
            << "the service did not log in again";
    }

    ServerProcess server{DUEL_SERVER_BINARY};
    RawClient other{server.port()};
    std::string other_code;
    Json rules_json;
    DuelPlayer pickers[2] = {DuelPlayer(11), DuelPlayer(12)};
    DuelMirror mirror;
    const std::vector<std::string> books[2] = {{"bloodlust", "regulation"}, {"conjuration"}};
    std::vector<Json> pushes;  // every push_active_games the service received
    size_t used = 0;
    Json mine, theirs;  // each side's latest update
    std::string uid;
    Action moves[2];
};

TEST_F(NetworkedDuel, AMatchedDuelIsPlayedToTheEndAndStoredForBoth) {
    ASSERT_NO_FATAL_FAILURE(match());
    ASSERT_NO_FATAL_FAILURE(play_to_the_end());
    expect_history(mirror_winner_id(), mirror.state());
    // Once it has ended, the duel takes no more moves.
    Json late = call_and_wait(
        [&](ReplyCallback cb) { return net->submit_move(uid, {}, std::nullopt, cb); });
    EXPECT_EQ(code_of(late), 404);
}

// A challenge: the service challenges the other player, both ask for a duel naming each other,
// and they are paired while a stranger waiting for anyone is left alone.
TEST_F(NetworkedDuel, AChallengeIsAcceptedAndPlayedToTheEnd) {
    Json sent =
        call_and_wait([&](ReplyCallback cb) { return net->send_challenge(other_code, cb); });
    ASSERT_EQ(code_of(sent), 200);
    Json challenge = other.next("push_challenge");
    EXPECT_EQ(challenge.value("friend_code", ""), *g->friend_code);
    EXPECT_EQ(challenge.value("user_name", ""), *g->user_name);

    RawClient stranger(server.port());
    ASSERT_EQ(code_of(stranger.register_guest(Global::version_to_string(*g->app_version))), 200);
    ASSERT_NO_FATAL_FAILURE(match(true, &stranger));
    ASSERT_NO_FATAL_FAILURE(play_to_the_end());
    expect_history(mirror_winner_id(), mirror.state());
    // The stranger is still waiting, with no duel of its own.
    Json history = stranger.call(stranger.protocol.create_get_match_history_call());
    EXPECT_EQ(history["games"], Json::array());
    EXPECT_TRUE(std::none_of(stranger.kept.begin(), stranger.kept.end(), [](const Json& m) {
        return m.value("api_handler_name", "") == "push_active_games";
    }));
}

// A forfeit mid-duel, by either side: the other side alone gets the left state without
// winners, and the duel is stored as its win.
class Forfeit : public NetworkedDuel, public ::testing::WithParamInterface<int> {};

TEST_P(Forfeit, TheOtherSideGetsTheDuelAsItsWin) {
    const int leaver = GetParam();
    ASSERT_NO_FATAL_FAILURE(match());
    ASSERT_NO_FATAL_FAILURE(move_mine());
    ASSERT_NO_FATAL_FAILURE(move_theirs_and_resolve());
    ASSERT_TRUE(running()) << "the duel ended in its first turn";

    Json left_state;
    if (leaver == 0) {
        Json reply = call_and_wait([&](ReplyCallback cb) { return net->abort_game(uid, cb); });
        ASSERT_EQ(code_of(reply), 200);
        theirs = other_push();
        left_state = theirs["game_state"];
        EXPECT_EQ(theirs["events"], Json::array());
    } else {
        ASSERT_EQ(code_of(other.call(other.protocol.create_abort_game_call(uid))), 200);
        mine = next_push();
        left_state = mine["game_state"];
        EXPECT_EQ(mine["events"], Json::array());
    }
    ASSERT_TRUE(left_state.is_object()) << "no final state for the side that stayed";
    EXPECT_EQ(left_state, mirror.state()) << "the state is the one the duel was left in";
    GameState state;
    ASSERT_TRUE(state.init_json(pickers[0].rules(), left_state));
    EXPECT_TRUE(state.winners().empty());

    expect_history(1 - leaver, left_state);
    // The side that left got no push of its own.
    EXPECT_EQ(pushes.size(), leaver == 0 ? 2u : 3u);
    EXPECT_TRUE(std::none_of(other.kept.begin(), other.kept.end(), [](const Json& m) {
        return m.value("api_handler_name", "") == "push_active_games";
    }));
    // The duel is gone: a second abort finds nothing.
    Json again = call_and_wait([&](ReplyCallback cb) { return net->abort_game(uid, cb); });
    EXPECT_EQ(code_of(again), 404);
}

INSTANTIATE_TEST_SUITE_P(BySide, Forfeit, ::testing::Values(0, 1), [](const auto& info) {
    return info.param == 0 ? "WeLeave" : "TheyLeave";
});

// The connection drops mid-duel, before or after our move of the turn. The service logs in
// again and gets the running duel with its rule set, and our move when one was in; the duel
// then goes on to its end.
class Rejoin : public NetworkedDuel, public ::testing::WithParamInterface<bool> {};

TEST_P(Rejoin, TheDuelGoesOnAfterADroppedConnection) {
    const bool moved_first = GetParam();
    ASSERT_NO_FATAL_FAILURE(match());
    for (int turn = 0; turn < 2 && running(); ++turn) {
        ASSERT_NO_FATAL_FAILURE(move_mine());
        ASSERT_NO_FATAL_FAILURE(move_theirs_and_resolve());
    }
    ASSERT_TRUE(running()) << "the duel ended before the drop";
    const Json view_before = mine["game_view"];
    if (moved_first) {
        ASSERT_NO_FATAL_FAILURE(move_mine());
    }

    ASSERT_NO_FATAL_FAILURE(drop_and_rejoin());
    mine = next_push();
    EXPECT_EQ(mine.value("game_uid", ""), uid);
    EXPECT_EQ(mine["game_view"], view_before);
    EXPECT_EQ(mine["game_view"], mirror.view(0));
    EXPECT_EQ(mine["events"], Json::array());
    EXPECT_EQ(mine["game_rules"], rules_json);
    EXPECT_EQ(mine["opponent_friend_code"], other_code);
    if (moved_first) {
        ASSERT_TRUE(mine.contains("player_move"));
        EXPECT_EQ(mine["player_move"], moves[0]);
        // Sending it again, as a rejoining client may, changes nothing.
        Json again = call_and_wait(
            [&](ReplyCallback cb) { return net->submit_move(uid, moves[0], std::nullopt, cb); });
        EXPECT_EQ(code_of(again), 200);
    } else {
        EXPECT_FALSE(mine.contains("player_move"));
        ASSERT_NO_FATAL_FAILURE(move_mine());
    }
    ASSERT_NO_FATAL_FAILURE(move_theirs_and_resolve());
    ASSERT_NO_FATAL_FAILURE(play_to_the_end());
    expect_history(mirror_winner_id(), mirror.state());
}

INSTANTIATE_TEST_SUITE_P(ByMoment, Rejoin, ::testing::Bool(), [](const auto& info) {
    return info.param ? "AfterOurMove" : "BeforeOurMove";
});

}  // namespace
}  // namespace duel::test
