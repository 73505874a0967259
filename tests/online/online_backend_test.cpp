// OnlineBackend against a scripted game server: asking for a match, following the game's
// updates (and ignoring the ones that are not of it), the opponent's profile, sending moves
// (and telling the player when one does not arrive), leaving, rejoining under the game's own
// rule set, and the lost connection taking the player to the title once.
#include "backends/online.h"
#include "online_fixture.h"
#include "platform/log.h"
#include "rules/event.h"
#include "rules/game_rules.h"
#include "rules/game_state.h"
#include "rules/game_view.h"
#include "rules/resolve.h"

namespace duel::test {
namespace {

class OnlineBackendTest : public OnlineFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(go_online()); }

    // A backend in the slot, as the game mode screen or a challenge makes it.
    OnlineBackend& hold(std::optional<std::string> code = std::nullopt) {
        g().backend = std::make_unique<OnlineBackend>(std::move(code));
        return static_cast<OnlineBackend&>(*g().backend);
    }
    // Asks for a match and answers the queue call.
    OnlineBackend& queued(std::optional<std::string> code = std::nullopt) {
        OnlineBackend& b = hold(std::move(code));
        b.register_update_callback([this](std::shared_ptr<GameView> view, const TurnEvents& turn) {
            updates.push_back({std::move(view), turn});
        });
        b.submit_books(books0);
        expect_request("matchmake_me");
        send(reply("matchmake_me", 200));
        return b;
    }
    // Queued, then matched: the first push, the profile request answered.
    OnlineBackend& matched() {
        OnlineBackend& b = queued();
        send(game_push(0));
        Json profile = expect_request("get_user_profile");
        EXPECT_EQ(profile.value("friend_code", ""), opponent_code);
        send(reply("get_user_profile", 200, {{"profile", {{"user_name", "Rival"}}}}));
        return b;
    }
    // One turn: the backend's move goes out and is acknowledged; the server resolves it.
    Json play_turn(OnlineBackend& b, const Action& mine, const Action& theirs) {
        EXPECT_TRUE(b.submit_action(mine));
        Json move = expect_request("submit_move");
        send(reply("submit_move", 200));
        send(game_push(0, resolve(mine, theirs)));
        return move;
    }
    // The mirrored duel's next turn as the server sends it; `resolved` gets the events that a
    // local resolution of that turn gives, which the backend must deliver.
    Json resolve(const Action& mine, const Action& theirs) {
        GameState before = mirror.game();
        resolved.push_back(before.simulate_turn_events({mine, theirs}));
        return mirror.resolve(mine, theirs);
    }

    // The same turn, event by event; the rule set may be another object with the same
    // content, so spells and stickies compare by their ids (the records).
    static void expect_same_turn(const TurnEvents& got, const TurnEvents& expected) {
        EXPECT_EQ(got.actions, expected.actions);
        ASSERT_EQ(got.events.size(), expected.events.size());
        for (size_t i = 0; i < got.events.size(); ++i)
            EXPECT_EQ(ev_to_json(got.events[i], nullptr), ev_to_json(expected.events[i], nullptr))
                << i;
    }

    struct Update {
        std::shared_ptr<GameView> view;
        TurnEvents turn;
    };
    std::vector<Update> updates;
    std::vector<TurnEvents> resolved;
};

TEST_F(OnlineBackendTest, MatchmakingSendsTheBooksAndTheFriendCodeOrNothing) {
    struct Row {
        std::optional<std::string> code;
        std::string sent;
    };
    for (const Row& row : {Row{std::nullopt, ""}, Row{"FRND2345", "FRND2345"}}) {
        SCOPED_TRACE(row.sent);
        OnlineBackend& b = hold(row.code);
        b.submit_books(books0);
        Json call = expect_request("matchmake_me");
        EXPECT_EQ(call.value("target_friend_code", "?"), row.sent);
        EXPECT_EQ(call["books"], Json(books0));
        EXPECT_FALSE(h().log().contains("We have entered the matchmaking queue."));
        send(reply("matchmake_me", 200));
        EXPECT_TRUE(h().log().contains("We have entered the matchmaking queue."));
        settle();
        EXPECT_TRUE(banner_texts().empty());
        EXPECT_EQ(ProbeScreen::starts["title"], 0) << "the wait goes on";
        EXPECT_FALSE(b.get_view());
        g().remove_backend();
        h().log().clear();
    }
}

// A refused request would leave the player waiting for a match that never comes.
TEST_F(OnlineBackendTest, RefusedMatchmakingIsToldAndGoesToTheTitleOnce) {
    struct Row {
        int code;
        std::string text;
    };
    const Row rows[] = {{404, OnlineBackend::unknown_friend_text},
                        {409, OnlineBackend::already_in_duel_text},
                        {400, OnlineBackend::matchmaking_failed_text}};
    int titles = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        OnlineBackend& b = hold(std::string("FRND2345"));
        b.submit_books(books0);
        expect_request("matchmake_me");
        send(reply("matchmake_me", row.code));
        settle();
        EXPECT_FALSE(h().log().contains("We have entered the matchmaking queue."));
        EXPECT_TRUE(h().log().contains("matchmaking refused with " + std::to_string(row.code)));
        EXPECT_EQ(banner_texts(), std::vector<std::string>{row.text});
        EXPECT_EQ(ProbeScreen::starts["title"], ++titles);
        g().remove_backend();
        advance_kept_alive(10);  // the banner goes
        h().log().clear();
    }

    // A refusal reaching a backend that no longer waits (cancelled) changes nothing.
    OnlineBackend& b = hold();
    b.submit_books(books0);
    expect_request("matchmake_me");
    b.leave_game();
    expect_request("abort_game");
    send(reply("matchmake_me", 409));
    settle();
    EXPECT_TRUE(banner_texts().empty());
    EXPECT_EQ(ProbeScreen::starts["title"], titles);
}

TEST_F(OnlineBackendTest, MatchmakingThatCannotBeSentIsToldAndGoesToTheTitle) {
    net->peer.close();
    h().frame();  // offline before any backend exists
    settle();
    const int titles = ProbeScreen::starts["title"];
    OnlineBackend& b = hold();
    b.submit_books(books0);
    settle();
    EXPECT_TRUE(h().log().contains("Network call matchmake_me failed because disconnected."));
    EXPECT_EQ(banner_texts(), std::vector<std::string>{OnlineBackend::matchmaking_failed_text});
    EXPECT_EQ(ProbeScreen::starts["title"], titles + 1);
}

TEST_F(OnlineBackendTest, FirstUpdateStartsTheGameAndAsksForTheOpponent) {
    OnlineBackend& b = queued();
    EXPECT_EQ(b.get_time_limit(), 60);
    send(game_push(0));
    EXPECT_TRUE(h().log().contains("Got an update."));
    EXPECT_TRUE(h().log().contains("We are now in a game: game-1"));
    ASSERT_TRUE(b.get_view());
    EXPECT_EQ(b.get_view()->as_json(), mirror.view(0));
    EXPECT_EQ(b.player_id, 0);
    EXPECT_EQ(b.game_uid, "game-1");
    EXPECT_TRUE(b.in_game);
    EXPECT_TRUE(updates.empty()) << "no events, no update";

    // The waiting screen registers after the update came: it is called at once.
    int started = 0;
    b.register_started_callback([&started] { ++started; });
    EXPECT_EQ(started, 1);

    Json profile = expect_request("get_user_profile");
    EXPECT_EQ(profile.value("friend_code", ""), opponent_code);
    EXPECT_FALSE(b.get_opponent());
    send(reply("get_user_profile", 200, {{"profile", {{"user_name", "Rival"}}}}));
    ASSERT_TRUE(b.get_opponent());
    EXPECT_EQ(b.get_opponent()->value("user_name", ""), "Rival");
}

TEST_F(OnlineBackendTest, StartedCallbackRegisteredBeforeTheMatchIsCalledByIt) {
    OnlineBackend& b = queued();
    int started = 0;
    b.register_started_callback([&started] { ++started; });
    EXPECT_EQ(started, 0);
    send(game_push(0));
    EXPECT_EQ(started, 1);
    send(game_push(0));
    EXPECT_EQ(started, 1) << "a game starts once";
}

TEST_F(OnlineBackendTest, ProfileRefusedLeavesTheOpponentUnnamed) {
    OnlineBackend& b = queued();
    send(game_push(0));
    expect_request("get_user_profile");
    send(reply("get_user_profile", 404));
    EXPECT_FALSE(b.get_opponent());
}

TEST_F(OnlineBackendTest, UpdatesThatAreNotOfThisGameAreIgnored) {
    OnlineBackend& b = queued();
    int started = 0;
    b.register_started_callback([&started] { ++started; });
    // Before a game: no list, an empty list, an entry without a view.
    Json ended = game_push(0);
    ended["updates"][0].erase("game_view");
    ended["updates"][0]["game_state"] = mirror.state();
    for (const Json& push :
         {make_message("push_active_games", 200),
          make_message("push_active_games", 200, {{"updates", Json::array()}}), ended}) {
        send(push);
        EXPECT_FALSE(b.get_view());
        EXPECT_FALSE(b.get_state());
        EXPECT_FALSE(b.in_game);
    }
    EXPECT_EQ(started, 0);

    send(game_push(0));
    expect_request("get_user_profile");
    const Json before = b.get_view()->as_json();
    // In the game: a stale push of another game, and an empty list, change nothing.
    Json next = mirror.resolve({}, {});
    for (const Json& push :
         {game_push(0, next, "game-0"),
          make_message("push_active_games", 200, {{"updates", Json::array()}})}) {
        send(push);
        EXPECT_EQ(b.get_view()->as_json(), before);
        EXPECT_EQ(b.game_uid, "game-1");
        EXPECT_TRUE(updates.empty());
    }
    EXPECT_EQ(started, 1);
    // Its own entry is found behind another game's.
    Json both = game_push(0, next);
    both["updates"].insert(both["updates"].begin(), game_push(0, next, "game-0")["updates"][0]);
    send(both);
    EXPECT_EQ(b.get_view()->as_json(), mirror.view(0));
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(OnlineBackendTest, EachTurnSendsTheMoveAndPlaysTheUpdateBack) {
    OnlineBackend& b = matched();
    DuelPlayer me(1), them(2);
    ASSERT_TRUE(me.load_rules(g().get_rules()->as_json()));
    ASSERT_TRUE(them.load_rules(g().get_rules()->as_json()));
    for (int turn = 0; !mirror.ended() && turn < 60; ++turn) {
        const Action mine = me.pick(mirror.view(0));
        const Json move = play_turn(b, mine, them.pick(mirror.view(1)));
        EXPECT_EQ(move.value("game_uid", ""), "game-1");
        EXPECT_EQ(move["player_move"], Json(mine));
        EXPECT_EQ(move["turn"], turn + 1) << "the turn number of the view it was chosen in";
        EXPECT_EQ(b.get_current_move(), mine);
        EXPECT_TRUE(h().log().contains("Submitted move with response: 200"));
        ASSERT_EQ(updates.size(), size_t(turn + 1));
        expect_same_turn(updates.back().turn, resolved.back());
        if (!mirror.ended()) {
            EXPECT_EQ(updates.back().view->as_json(), mirror.view(0));
            EXPECT_FALSE(b.get_state());
        }
    }
    ASSERT_TRUE(mirror.ended());
    ASSERT_TRUE(b.get_state());
    EXPECT_EQ(b.get_state()->as_json(), mirror.state());
    EXPECT_FALSE(b.forfeited);
    // The final view is the final state seen by the local player.
    EXPECT_EQ(b.get_view()->as_json(), mirror.view(0));
    EXPECT_EQ(updates.back().view, b.get_view());
    EXPECT_TRUE(banner_texts().empty()) << "nothing went wrong";
}

// The records are read once, in the backend: a kind of a newer server reaches the screen as
// an OTHER event in its place; a record it cannot read is dropped alone, with one log line.
TEST_F(OnlineBackendTest, ATurnsRecordsArriveTypedWithNewKindsKeptAndBrokenOnesDropped) {
    OnlineBackend& b = matched();
    ASSERT_TRUE(b.submit_action({}));
    Json events = resolve({}, {});
    events.insert(events.begin() + 2, Json{{"type", "spell_reflected"}, {"player", 1}});
    events.insert(events.begin() + 3, Json{{"type", "fire_spell"}, {"player", 7}, {"index", 0}});
    send(game_push(0, events));
    ASSERT_EQ(updates.size(), 1u);
    TurnEvents expected = resolved.back();
    expected.events.insert(expected.events.begin() + 2, Ev{.type = EvType::OTHER});
    expect_same_turn(updates[0].turn, expected);
    EXPECT_EQ(h().log().count("Dropped a fire_spell event record that cannot be read"), 1u);
    // A turn whose records were all dropped still reaches the screen, which then shows the view.
    Json broken = Json::array({Json{{"type", "player_mp"}, {"player", 0}}});
    mirror.resolve({}, {});
    send(game_push(0, broken));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_TRUE(updates[1].turn.events.empty());
    EXPECT_EQ(updates[1].view->as_json(), mirror.view(0));
}

TEST_F(OnlineBackendTest, FinalStateWithoutWinnersIsAForfeitEvenWithoutEvents) {
    OnlineBackend& b = matched();
    Json forfeit = game_push(0);
    forfeit["updates"][0].erase("game_view");
    forfeit["updates"][0]["game_state"] = mirror.state();  // running: no winners
    forfeit["updates"][0]["forfeit"] = true;
    forfeit["updates"][0]["forfeiting_player_id"] = 1;
    send(forfeit);
    EXPECT_TRUE(b.forfeited);
    EXPECT_EQ(b.forfeiting_player_id, 1);
    ASSERT_TRUE(b.get_state());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].turn.events.empty());
    ASSERT_TRUE(updates[0].view);
    EXPECT_EQ(updates[0].view->view_player_id(), 0);
}

// A view from the server is the duel its own turns play: figures they do not give (the viewer
// at -1,000,000 health) are logged and the turns played again are shown.
TEST_F(OnlineBackendTest, AViewIsItsTurnsPlayedAgain) {
    OnlineBackend& b = matched();
    ASSERT_TRUE(b.submit_action({}));
    Json push = game_push(0, resolve({}, {}));
    push["updates"][0]["game_view"]["players"][0]["hp"] = -1000000;
    send(push);
    EXPECT_TRUE(h().log().contains(
        "OnlineBackend: the view contradicts its own turns; showing them played again"));
    ASSERT_TRUE(b.get_view());
    EXPECT_EQ(b.get_view()->as_json(), mirror.view(0));
    EXPECT_TRUE(b.get_view()->state().winners().empty());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].view, b.get_view());
}

// The final update's result is the one its turns play to; a forfeit only where the server
// names one (and who forfeited); turns that do not play leave the duel as it was.
TEST_F(OnlineBackendTest, AFinalResultIsTheTurnsPlayedAgainAndAForfeitOnlyWhereNamed) {
    const char* contradicts =
        "OnlineBackend: the final state contradicts its own turns; showing them played again";
    const char* unnamed = "OnlineBackend: the duel ended without winners and without a forfeit";
    const char* unplayable =
        "OnlineBackend: the turns of the final state do not play from its books";
    struct Case {
        const char* what;
        std::function<void(Json& entry)> change;
        bool read;  // the final state is taken
        int forfeiter;
        std::vector<const char*> logged;
    };
    const Case cases[] = {
        {"forfeit named",
         [](Json& e) {
             e["forfeit"] = true;
             e["forfeiting_player_id"] = 1;
         },
         true,
         1,
         {}},
        {"the viewer forfeited",
         [](Json& e) {
             e["forfeit"] = true;
             e["forfeiting_player_id"] = 0;
         },
         true,
         0,
         {}},
        {"no forfeit named", [](Json&) {}, true, -1, {unnamed}},
        {"a forfeit with no such player",
         [](Json& e) {
             e["forfeit"] = true;
             e["forfeiting_player_id"] = 7;
         },
         true,
         -1,
         {unnamed}},
        {"the opponent at -5 with no turn of damage",
         [](Json& e) { e["game_state"]["players"][1]["hp"] = -5; },
         true,
         -1,
         {contradicts, unnamed}},
        {"a turn casting a spell of a book the player lacks",
         [](Json& e) {
             e["game_state"]["history"].push_back(Json::array({Json::array(), {"conjuration_1"}}));
             e["game_state"]["turn_number"] = e["game_state"]["turn_number"].get<int>() + 1;
         },
         false,
         -1,
         {unplayable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h().log().clear();
        updates.clear();
        OnlineBackend& b = matched();
        Json push = game_push(0);
        Json& entry = push["updates"][0];
        entry.erase("game_view");
        entry["game_state"] = mirror.state();  // running: no winners
        c.change(entry);
        send(push);
        for (const char* line : c.logged) EXPECT_TRUE(h().log().contains(line)) << line;
        if (!c.read) {
            EXPECT_FALSE(b.get_state());
            EXPECT_FALSE(b.forfeited);
            EXPECT_TRUE(updates.empty());
        } else {
            ASSERT_TRUE(b.get_state());
            EXPECT_EQ(b.get_state()->as_json(), mirror.state()) << "the turns played again";
            EXPECT_TRUE(b.forfeited) << "ended without winners";
            EXPECT_EQ(b.forfeiting_player_id, c.forfeiter);
            EXPECT_EQ(updates.size(), 1u);
        }
        g().remove_backend();
    }
}

// Turns that end the duel give its result, whatever forfeit the server names beside them.
TEST_F(OnlineBackendTest, AForfeitNamedBesideWinnersIsIgnored) {
    OnlineBackend& b = matched();
    DuelPlayer me(1), them(2);
    ASSERT_TRUE(me.load_rules(g().get_rules()->as_json()));
    ASSERT_TRUE(them.load_rules(g().get_rules()->as_json()));
    for (int turn = 0; !mirror.ended() && turn < 60; ++turn) {
        ASSERT_TRUE(b.submit_action(me.pick(mirror.view(0))));
        expect_request("submit_move");
        send(reply("submit_move", 200));
        Json push = game_push(0, resolve(*b.get_current_move(), them.pick(mirror.view(1))));
        if (mirror.ended()) {
            push["updates"][0]["forfeit"] = true;
            push["updates"][0]["forfeiting_player_id"] = 0;
        }
        send(push);
    }
    ASSERT_TRUE(mirror.ended());
    ASSERT_TRUE(b.get_state());
    EXPECT_EQ(b.get_state()->winners(), mirror.winners());
    EXPECT_FALSE(b.forfeited);
    EXPECT_EQ(b.forfeiting_player_id, -1);
    EXPECT_TRUE(
        h().log().contains("OnlineBackend: a forfeit named for a duel its turns end; ignored"));
}

TEST_F(OnlineBackendTest, MoveRefusedByTheServerIsToldAndChosenAgain) {
    OnlineBackend& b = matched();
    int refused = 0;
    b.move_refused.connect(&h().root(), [&refused] { ++refused; });
    ASSERT_TRUE(b.submit_action({"no_such_spell"}));
    expect_request("submit_move");
    EXPECT_EQ(refused, 0);
    send(reply("submit_move", 400));
    EXPECT_TRUE(h().log().contains("Submitted move with response: 400"));
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(b.get_current_move()) << "a rejoin must not send it again";
    EXPECT_EQ(banner_texts(), std::vector<std::string>{"Your move could not be sent."});
}

TEST_F(OnlineBackendTest, MoveThatCameAfterItsTurnIsToldAsTooLate) {
    OnlineBackend& b = matched();
    int refused = 0;
    b.move_refused.connect(&h().root(), [&refused] { ++refused; });
    ASSERT_TRUE(b.submit_action({}));
    expect_request("submit_move");
    // The server resolved the turn without it: the update first, then the refusal.
    send(game_push(0, resolve({}, {})));
    ASSERT_EQ(updates.size(), 1u);
    send(reply("submit_move", 410));
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(b.get_current_move());
    EXPECT_EQ(banner_texts(), std::vector<std::string>{OnlineBackend::move_too_late_text});
}

TEST_F(OnlineBackendTest, TheTurnsTimeLeftCountsOnFromTheViewsArrival) {
    OnlineBackend& b = matched();
    EXPECT_EQ(b.get_time_left_ms(), std::nullopt) << "a server that does not say";
    Json push = game_push(0);
    push["updates"][0]["time_left_ms"] = 30'000;
    send(push);
    EXPECT_EQ(b.get_time_left_ms(), 30'000);
    advance_kept_alive(12.5);
    EXPECT_EQ(b.get_time_left_ms(), 17'500);
    advance_kept_alive(20);
    EXPECT_EQ(b.get_time_left_ms(), 0);
    // More than a turn's limit is taken as the limit.
    push["updates"][0]["time_left_ms"] = 3'600'000;
    send(push);
    EXPECT_EQ(b.get_time_left_ms(), OnlineBackend::time_limit_seconds * 1000);
}

TEST_F(OnlineBackendTest, MoveThatCannotBeSentIsToldAndRefused) {
    OnlineBackend& b = matched();
    int refused = 0;
    b.move_refused.connect(&h().root(), [&refused] { ++refused; });
    // The stream is down before the service has noticed.
    net->peer.close();
    EXPECT_FALSE(b.submit_action({}));
    EXPECT_FALSE(b.get_current_move());
    EXPECT_EQ(refused, 0) << "the caller sees the refusal itself";
    EXPECT_EQ(banner_texts(), std::vector<std::string>{"Your move could not be sent."});
}

TEST_F(OnlineBackendTest, CancellingTheWaitAbortsWithoutAGameAndDiscardsLaterUpdates) {
    OnlineBackend& b = queued();
    int started = 0;
    b.register_started_callback([&started] { ++started; });
    b.leave_game();
    Json abort = expect_request("abort_game");
    EXPECT_TRUE(abort.contains("game_uid"));
    EXPECT_TRUE(abort["game_uid"].is_null());
    send(game_push(0));
    EXPECT_FALSE(b.get_view());
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(no_request()) << "no profile is asked for";
}

TEST_F(OnlineBackendTest, ForfeitAbortsTheRunningGame) {
    OnlineBackend& b = matched();
    b.leave_game();
    EXPECT_EQ(expect_request("abort_game").value("game_uid", ""), "game-1");
    send(reply("abort_game", 200));
    send(game_push(0, mirror.resolve({}, {})));
    EXPECT_TRUE(updates.empty());
}

// A rejoin push, as the title screen receives it after login.
Json rejoin_push(const Json& push, const Json& rules, const Json& move) {
    Json m = push;
    Json& entry = m["updates"][0];
    if (!rules.is_null()) entry["game_rules"] = rules;
    if (!move.is_null()) entry["player_move"] = move;
    return m;
}

// The push as the title hands it to the backend: read into its typed form.
calls::PushActiveGames::Message as_push(const Json& message) {
    std::optional<calls::PushActiveGames::Message> read =
        calls::read<calls::PushActiveGames::Message>(message);
    EXPECT_TRUE(read) << message;
    return read.value_or(calls::PushActiveGames::Message{});
}

TEST_F(OnlineBackendTest, RejoinTakesTheViewAndTheMoveWithoutOldEvents) {
    Json events = mirror.resolve({}, {});
    OnlineBackend& b = hold();
    b.register_update_callback([this](std::shared_ptr<GameView> view, const TurnEvents& turn) {
        updates.push_back({std::move(view), turn});
    });
    ASSERT_TRUE(b.reconnect(
        as_push(rejoin_push(game_push(0, events), nullptr, Json::array({"bloodlust_1"})))));
    EXPECT_TRUE(updates.empty()) << "old events are not played again";
    EXPECT_TRUE(b.in_game);
    EXPECT_EQ(b.get_view()->as_json(), mirror.view(0));
    EXPECT_EQ(b.get_current_move(), Action{"bloodlust_1"});
    EXPECT_EQ(b.rules, g().get_default_rules()) << "no rule set came: the newest is used";
    expect_request("get_user_profile");
    // Later updates reach it.
    send(game_push(0, resolve({}, {})));
    ASSERT_EQ(updates.size(), 1u);
    expect_same_turn(updates[0].turn, resolved.back());
}

TEST_F(OnlineBackendTest, RejoinedRulesGovernThatGameAndBecomeNewestOnlyWhenNewer) {
    struct Row {
        Json version;
        bool becomes_newest;
    };
    for (const Row& row : {Row{{0, 9, 0}, false}, Row{{1, 1, 0}, false}, Row{{1, 2, 0}, true}}) {
        SCOPED_TRACE(row.version.dump());
        const std::shared_ptr<GameRules> newest_before = g().get_default_rules();
        const size_t sets_before = g().rules.size();
        Json rules = builtin_rules_json();
        rules["version"] = row.version;
        OnlineBackend& b = hold();
        ASSERT_TRUE(b.reconnect(as_push(rejoin_push(game_push(0), rules, nullptr))));
        expect_request("get_user_profile");
        EXPECT_NE(b.rules, newest_before) << "a rule set of its own";
        EXPECT_EQ(Json(b.rules->get_version()), row.version);
        EXPECT_EQ(g().get_rules(), b.rules) << "in force while the backend is held";
        EXPECT_EQ(g().get_default_rules() == b.rules, row.becomes_newest);
        EXPECT_EQ(g().rules.size(), sets_before + (row.becomes_newest ? 1 : 0));
        EXPECT_EQ(Json(newest_before->get_version()), Json({1, 1, 0}))
            << "the newest set is not reloaded with the game's";
        g().remove_backend();
        EXPECT_EQ(Json(g().get_rules()->get_version()),
                  row.becomes_newest ? row.version : Json({1, 1, 0}));
    }
}

TEST_F(OnlineBackendTest, RejoinWithRulesTheLibraryRefusesEndsThatGame) {
    OnlineBackend& b = hold();
    const std::shared_ptr<GameRules> newest = g().get_default_rules();
    Json broken = builtin_rules_json();
    broken["spells"] = "not a list";
    EXPECT_FALSE(b.reconnect(as_push(rejoin_push(game_push(0), broken, nullptr))));
    EXPECT_EQ(expect_request("abort_game").value("game_uid", ""), "game-1");
    EXPECT_FALSE(b.get_view());
    EXPECT_FALSE(b.in_game);
    EXPECT_EQ(b.rules, newest);
    EXPECT_EQ(g().get_default_rules(), newest);
    EXPECT_EQ(banner_texts(), std::vector<std::string>{OnlineBackend::rules_refused_text});
    // Its later updates are swallowed.
    send(game_push(0));
    EXPECT_FALSE(b.get_view());
}

TEST_F(OnlineBackendTest, LostConnectionGoesToTheTitleOnce) {
    hold();
    net->peer.close();
    h().frame();  // the step notices: disconnected
    settle();
    EXPECT_EQ(ProbeScreen::starts["title"], 1);
    // The retry fails too and signals again, before the title (here a probe) has released
    // the backend: no second change.
    listener.close();
    h().advance_seconds(3.5);
    settle();
    EXPECT_GE(h().log().count("Disconnected. Will retry"), 2u);
    EXPECT_EQ(ProbeScreen::starts["title"], 1);
}

TEST_F(OnlineBackendTest, ReleasedBackendNoLongerFollowsTheConnection) {
    hold();
    g().remove_backend();
    net->peer.close();
    h().frame();
    settle();
    EXPECT_EQ(ProbeScreen::starts["title"], 0);
}

}  // namespace
}  // namespace duel::test
