// Online duels end to end: the game server and two headless clients of the real game in this
// process, the server stepped before every frame of either and on the first one's clock (each its
// own App, data directory and services), driven by presses through the hit test from the title to
// the results. Matchmaking and a whole duel, a forfeit, a dropped connection and the rejoin,
// challenges, a login elsewhere, a turn ended by the server's deadline. The online moments of the
// screen tour are taken here.
#include "../core/temp_dir.h"
#include "backends/hold_backend.h"
#include "backends/online.h"
#include "components/book_button.h"
#include "components/confirm_popup.h"
#include "components/countdown_timer.h"
#include "components/game_history.h"
#include "components/notification.h"
#include "components/spell_button.h"
#include "components/spell_select.h"
#include "game_client.h"
#include "in_process_server.h"
#include "raw_client.h"
#include "rules/game_rules.h"
#include "rules/game_state.h"
#include "rules/game_view.h"
#include "scenes/game.h"
#include "scenes/game_book_select.h"
#include "test_certificates.h"
#include "tour.h"

#include "platform/button.h"
#include "platform/rich_text_label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace duel::test {
namespace {

class OnlineFlow : public ::testing::Test {
protected:
    explicit OnlineFlow(server::CoreConfig core = InProcessServer::fast_core(),
                        std::string tls_cert = {}, std::string tls_key = {}, std::string ca = {})
        : server(":memory:", core, std::move(tls_cert), std::move(tls_key)),
          ca_file(std::move(ca)) {}

    void SetUp() override {
        ASSERT_TRUE(server.running()) << "the game server did not start";
        // With a trusted authority the clients speak TLS, checking the server's certificate.
        if (ca_file.empty()) {
            a = std::make_unique<GameClient>(server, true, dir.path() / "a");
            b = std::make_unique<GameClient>(server, false, dir.path() / "b");
        } else {
            a = std::make_unique<GameClient>(server, true, dir.path() / "a", "scenes/title",
                                             ca_file);
            b = std::make_unique<GameClient>(server, false, dir.path() / "b", "scenes/title",
                                             ca_file);
        }
        ASSERT_TRUE(run([&] { return a->online() && b->online(); }))
            << "the clients did not log in";
        for (GameClient* c : {a.get(), b.get()}) c->g().first_play = false;
    }
    void TearDown() override {
        a.reset();
        b.reset();
    }

    bool run(const std::function<bool()>& done, int timeout_ms = 60000) {
        return run_clients({a.get(), b.get()}, done, timeout_ms);
    }
    bool reach(GameClient& c, const std::string& screen) {
        return run([&] { return c.screen() == screen && !c.loader().is_changing(); });
    }
    Game* game(GameClient& c) { return dynamic_cast<Game*>(c.scene()); }
    OnlineBackend* online(GameClient& c) {
        return dynamic_cast<OnlineBackend*>(c.g().backend.get());
    }

    // Title, play, multiplayer: the book selection with an online backend.
    void to_book_select(GameClient& c) {
        ASSERT_TRUE(reach(c, "title"));
        ASSERT_TRUE(c.press("ui/play_button"));
        ASSERT_TRUE(reach(c, "game_mode_select"));
        ASSERT_TRUE(c.press("ui/button_multiplayer"));
        ASSERT_TRUE(reach(c, "game_book_select"));
        ASSERT_TRUE(online(c));
    }
    // Drags the book into the first slot, then presses play.
    void choose_and_play(GameClient& c, const std::string& book) {
        auto* screen = dynamic_cast<GameBookSelect*>(c.scene());
        ASSERT_TRUE(screen);
        c.activate();
        Control* button = screen->book_buttons.at(book)->button();
        auto* slot =
            dynamic_cast<Control*>(screen->get_node("ui/selected_books_hbox/slot_0/button"));
        ASSERT_TRUE(button && slot);
        c.h.drag(button->center(), slot->center(), 12);
        ASSERT_TRUE(run([&] { return screen->chosen_books[0] != nullptr; }, 10000));
        ASSERT_TRUE(c.press("ui/play_button"));
    }
    // Both clients from the title into one duel.
    void match() {
        to_book_select(*a);
        choose_and_play(*a, "bloodlust");
        ASSERT_TRUE(reach(*a, "game_waiting"));
        tour_shot(a->h, "55-game_waiting-looking_for_a_match");
        to_book_select(*b);
        choose_and_play(*b, "conjuration");
        ASSERT_TRUE(reach(*a, "game"));
        ASSERT_TRUE(reach(*b, "game"));
        EXPECT_EQ(online(*a)->game_uid, online(*b)->game_uid);
        EXPECT_NE(online(*a)->player_id, online(*b)->player_id);
        // The opponent's name comes with its profile.
        ASSERT_TRUE(run([&] { return online(*a)->get_opponent() && online(*b)->get_opponent(); }));
        EXPECT_EQ(online(*a)->get_opponent()->value("user_name", ""), *b->g().user_name);
    }
    // Queues by presses what a hasty player would: opens the client's first book and taps the
    // last spell it offers that can be cast or learned now.
    void queue_a_spell(GameClient& c) {
        Game* g = game(c);
        auto* column = g ? g->get_node("ui/spell_select/book_buttons") : nullptr;
        if (!column || column->child_count() == 0) return;
        auto* book = dynamic_cast<Control*>(column->get_child(0)->get_node("book"));
        if (!book) return;
        c.click(book->center());
        c.frame(500);  // the panel slides in
        auto* select = dynamic_cast<SpellSelect*>(g->get_node("ui/spell_select"));
        SpellButton* pick = nullptr;
        for (SpellButton* button : select ? select->spell_buttons() : std::vector<SpellButton*>{})
            if (button->get_spell() && ((!button->locked && button->is_enabled()) ||
                                        (button->locked && button->unlockable)))
                pick = button;
        if (pick) c.click(pick->texture_button()->center());
        c.frame();
    }
    // Ends the turn on the client's duel screen when it is choosing; true when pressed.
    bool end_turn(GameClient& c) {
        Game* g = game(c);
        if (!g || g->ui_state != Game::CHOOSING_SPELLS || g->is_leaving() ||
            c.loader().is_changing())
            return false;
        return c.press("ui/end_turn_button");
    }
    // Plays turns by presses until both clients show the results.
    void play_to_results(int max_turns = 40) {
        for (int turn = 0; turn < max_turns; ++turn) {
            if (a->screen() == "game_results" && b->screen() == "game_results") return;
            for (GameClient* c : {a.get(), b.get()}) {
                ASSERT_TRUE(run([&] {
                    return c->screen() == "game_results" ||
                           (game(*c) && game(*c)->ui_state == Game::CHOOSING_SPELLS &&
                            !c->loader().is_changing());
                })) << "turn "
                    << turn;
                if (c->screen() == "game") {
                    queue_a_spell(*c);
                    end_turn(*c);
                }
            }
            // Both moves are in: the turn plays back on both sides.
            ASSERT_TRUE(run([&] {
                for (GameClient* c : {a.get(), b.get()}) {
                    Game* g = game(*c);
                    if (c->screen() != "game_results" &&
                        !(g && g->ui_state == Game::CHOOSING_SPELLS &&
                          online(*c)->get_view()->history().size() > size_t(turn)))
                        return false;
                }
                return true;
            })) << "turn "
                << turn;
        }
        ASSERT_TRUE(reach(*a, "game_results"));
        ASSERT_TRUE(reach(*b, "game_results"));
    }

    // The seconds the duel screen's countdown shows.
    int countdown(GameClient& c) {
        auto* timer = dynamic_cast<CountdownTimer*>(c.scene()->get_node("ui/countdown_timer"));
        return timer ? timer->get_seconds() : -1;
    }
    // The texts of the client's banner: the one showing, then those waiting.
    std::vector<std::string> banner_texts(GameClient& c) {
        std::vector<std::string> out;
        auto* banner = dynamic_cast<Notification*>(c.loader().notification);
        if (!banner) return out;
        if (banner->showing_notification && banner->text) out.push_back(*banner->text);
        for (const auto& waiting : banner->future_notifications) out.push_back(waiting.text);
        return out;
    }
    // Milliseconds left to the limit of the running duel's turn, by the server's clock.
    int64_t server_time_left_ms() {
        const std::optional<int64_t> deadline = server.server().core().next_deadline();
        return deadline ? *deadline - grace_ms - server.now_ms() : -1;
    }

    int64_t grace_ms = InProcessServer::fast_core().grace_ms;
    TempDir dir;  // both clients' data, removed after them
    InProcessServer server;
    std::string ca_file;  // set: TLS
    std::unique_ptr<GameClient> a, b;
};

TEST_F(OnlineFlow, MatchedDuelPlayedByPressesToTheResultsOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(match());
    ASSERT_NO_FATAL_FAILURE(play_to_results());
    // Spells were cast, by presses, on both sides.
    size_t cast[2] = {0, 0};
    for (const Turn& turn : online(*a)->get_state()->history())
        for (size_t p = 0; p < 2; ++p) cast[p] += turn[p].size();
    EXPECT_GT(cast[0], 0u);
    EXPECT_GT(cast[1], 0u);
    // Each side's table holds the duel the server stored.
    for (GameClient* c : {a.get(), b.get()}) {
        c->activate();
        std::optional<Json> history;
        c->net().get_match_history(ReplyCallback([&](const CallOutcome& r) {
            if (r.message) history = *r.message;
        }));
        ASSERT_TRUE(run([&] { return history.has_value(); }));
        ASSERT_EQ((*history)["games"].size(), 1u);
        const Json& stored = (*history)["games"][0];
        auto* table = dynamic_cast<GameHistory*>(c->scene()->get_node("ui/game_history"));
        ASSERT_TRUE(table);
        EXPECT_EQ(Json(table->history), stored["game_state"]["history"]);
        EXPECT_EQ(stored.value("player_id", -1), *online(*c)->player_id);
        EXPECT_EQ(online(*c)->get_state()->as_json(), stored["game_state"]);
    }
}

TEST_F(OnlineFlow, ForfeitShowsTheOtherSideAVictoryByForfeit) {
    ASSERT_NO_FATAL_FAILURE(match());
    ASSERT_TRUE(run([&] { return game(*a) && game(*a)->ui_state == Game::CHOOSING_SPELLS; }));
    ASSERT_TRUE(a->press("ui/back_button"));
    ASSERT_TRUE(run([&] { return a->confirm() != nullptr; }));
    ASSERT_TRUE(a->answer(true));
    ASSERT_TRUE(reach(*b, "game_results"));
    EXPECT_EQ(b->text("ui/title_label"), "Victory!");
    auto* detail = dynamic_cast<RichTextLabel*>(b->scene()->get_node("ui/detail_text"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->get_text(), "[center]By forfeit.[/center]");
    ASSERT_TRUE(reach(*a, "title"));
}

TEST_F(OnlineFlow, DroppedConnectionGoesToTheTitleOnceAndTheRejoinGoesOn) {
    ASSERT_NO_FATAL_FAILURE(match());
    // The first client commits, then loses its connection before the turn is resolved.
    ASSERT_TRUE(run([&] { return game(*a) && game(*a)->ui_state == Game::CHOOSING_SPELLS; }));
    ASSERT_TRUE(end_turn(*a));
    ASSERT_TRUE(run([&] {
        return online(*a)->get_current_move().has_value() &&
               a->h.log().contains("Submitted move with response: 200");
    }));
    const std::vector<std::string> sent = *online(*a)->get_current_move();
    int titles = 0;
    a->loader().scene_changed.connect(&a->h.root(),
                                      [&](Node* s) { titles += s->name() == "title"; });
    a->activate();
    a->net().peer.close();
    ASSERT_TRUE(reach(*a, "title"));
    // The rejoin offer comes once the client is back online.
    ASSERT_TRUE(run([&] { return a->confirm() != nullptr; }));
    EXPECT_EQ(titles, 1) << "one change to the title";
    ASSERT_TRUE(a->answer(true));
    ASSERT_TRUE(reach(*a, "game"));
    Game* g = game(*a);
    ASSERT_TRUE(g);
    EXPECT_NE(g->ui_state, Game::CHOOSING_SPELLS) << "committed: the move was already sent";
    EXPECT_EQ(online(*a)->get_current_move(), sent);
    ASSERT_NO_FATAL_FAILURE(play_to_results());
}

TEST_F(OnlineFlow, ARejoinMidTurnCountsDownToTheServersDeadline) {
    ASSERT_NO_FATAL_FAILURE(match());
    ASSERT_TRUE(run([&] { return game(*a) && game(*a)->ui_state == Game::CHOOSING_SPELLS; }));
    EXPECT_NEAR(countdown(*a), double(server_time_left_ms()) / 1000.0, 1.0);
    // 23 s of the turn go by on the server's clock (the first client's), then the first
    // client loses its connection and rejoins.
    for (int i = 0; i < 230; ++i) a->frame(100);
    a->activate();
    a->net().peer.close();
    ASSERT_TRUE(reach(*a, "title"));
    ASSERT_TRUE(run([&] { return a->confirm() != nullptr; }));
    ASSERT_TRUE(a->answer(true));
    ASSERT_TRUE(reach(*a, "game"));
    const int64_t left_ms = server_time_left_ms();
    ASSERT_GT(left_ms, 30'000);
    ASSERT_LT(left_ms, 37'000);
    EXPECT_NEAR(countdown(*a), double(left_ms) / 1000.0, 1.0) << "not the whole limit again";
    // The countdown runs on from there: 10 s later it shows 10 s less.
    for (int i = 0; i < 100; ++i) a->frame(100);
    EXPECT_NEAR(countdown(*a), double(server_time_left_ms()) / 1000.0, 1.0);
}

TEST_F(OnlineFlow, ChallengeSentFromOneClientIsAcceptedOnTheOther) {
    a->activate();
    ASSERT_TRUE(a->net().send_challenge(*b->g().friend_code));
    auto* banner = dynamic_cast<Notification*>(b->loader().notification);
    ASSERT_TRUE(banner);
    ASSERT_TRUE(run([&] { return banner->showing_notification; }));
    const std::string challenger = *a->g().user_name;
    EXPECT_EQ(*banner->text,
              "You have a duel request from " + Global::escape_rich_text(challenger) + ".");
    b->frame(500);
    tour_shot(b->h, "56-title-duel_request");
    b->click(banner->background()->center());
    ASSERT_TRUE(run([&] { return b->confirm() != nullptr; }));
    EXPECT_EQ(b->confirm()->get_text(),
              "Accept duel request from " + Global::escape_rich_text(challenger) + "?");
    b->frame(500);
    tour_shot(b->h, "57-title-accept_duel_request");
    ASSERT_TRUE(b->answer(true));
    ASSERT_TRUE(reach(*b, "game_book_select"));
    EXPECT_EQ(online(*b)->friend_code, *a->g().friend_code);
    choose_and_play(*b, "conjuration");
    ASSERT_TRUE(reach(*b, "game_waiting"));
    // The challenger's own wait names the friend; the two are matched.
    a->activate();
    a->g().backend = std::make_unique<OnlineBackend>(*b->g().friend_code);
    a->g().backend->submit_books({"bloodlust"});
    ASSERT_TRUE(reach(*b, "game"));
    EXPECT_TRUE(online(*a)->in_game);
}

class OnlineChallenge : public OnlineFlow {
protected:
    // Challenges as the friends screen does, then (`play`) chooses a book and plays.
    void challenge(GameClient& c, const std::string& code, const std::string& name,
                   bool play = true) {
        ASSERT_TRUE(reach(c, "title"));
        c.activate();
        hold_online_backend(code).send_challenge(name);
        c.loader().goto_scene("game_book_select");
        if (!play) return;
        ASSERT_TRUE(reach(c, "game_book_select"));
        choose_and_play(c, "bloodlust");
    }
    // The client is back on the title with `text` in its banner.
    void told_and_back(GameClient& c, const std::string& text) {
        ASSERT_TRUE(run([&] {
            const auto texts = banner_texts(c);
            return c.screen() == "title" && !c.loader().is_changing() &&
                   std::find(texts.begin(), texts.end(), text) != texts.end();
        })) << c.screen();
        EXPECT_FALSE(c.g().backend) << "the title released the wait";
    }
};

TEST_F(OnlineChallenge, ADeclinedChallengeIsToldAndTheWaitNamedTheFriend) {
    const std::string friend_name = *b->g().user_name;
    ASSERT_NO_FATAL_FAILURE(challenge(*a, *b->g().friend_code, friend_name));
    ASSERT_TRUE(reach(*a, "game_waiting"));
    EXPECT_EQ(a->text("ui/status_label"), "Waiting for " + friend_name + " to answer\u2026");
    a->frame(500);
    tour_shot(a->h, "59a-game_waiting-waiting_for_a_friend");
    auto* banner = dynamic_cast<Notification*>(b->loader().notification);
    ASSERT_TRUE(run([&] { return banner->showing_notification; }));
    b->frame(500);
    b->click(banner->background()->center());
    ASSERT_TRUE(run([&] { return b->confirm() != nullptr; }));
    ASSERT_TRUE(b->answer(false));
    ASSERT_NO_FATAL_FAILURE(told_and_back(*a, friend_name + " declined your challenge."));
    a->frame(300);
    tour_shot(a->h, "59b-title-challenge_declined");
    // Both can look for anyone now and are paired.
    to_book_select(*a);
    choose_and_play(*a, "bloodlust");
    to_book_select(*b);
    choose_and_play(*b, "conjuration");
    ASSERT_TRUE(reach(*a, "game"));
    ASSERT_TRUE(reach(*b, "game"));
}

TEST_F(OnlineChallenge, AChallengeToAFriendOfflineOrInADuelIsToldAtOnce) {
    std::string offline_code;
    {
        RawClient gone(server.port(), server.stepper());
        a->activate();
        const Json made = gone.register_guest(Global::version_to_string(*a->g().app_version));
        offline_code = made.value("friend_code", "");
    }
    ASSERT_FALSE(offline_code.empty());
    // The reply comes as the book selection opens.
    ASSERT_NO_FATAL_FAILURE(challenge(*a, offline_code, "Raw", false));
    ASSERT_NO_FATAL_FAILURE(told_and_back(*a, "Raw is not online."));
    // In a duel: the second client plays one against a third player.
    RawClient third(server.port(), server.stepper());
    ASSERT_EQ(
        third.register_guest(Global::version_to_string(*a->g().app_version)).value("api_code", 0),
        200);
    b->activate();
    b->g().backend = std::make_unique<OnlineBackend>();
    b->g().backend->submit_books({"bloodlust"});
    ASSERT_TRUE(run([&] { return b->h.log().contains("We have entered the matchmaking queue."); }));
    third.call(third.protocol.create_matchmake_me_call(*a->g().get_rules(), {"bloodlust"}, ""));
    ASSERT_TRUE(run([&] { return online(*b)->in_game; }));
    ASSERT_NO_FATAL_FAILURE(challenge(*a, *b->g().friend_code, *b->g().user_name, false));
    ASSERT_NO_FATAL_FAILURE(told_and_back(*a, *b->g().user_name + " is in a duel."));
}

TEST_F(OnlineChallenge, AChallengeNotAnsweredInAMinuteIsWithdrawn) {
    const std::string friend_name = *b->g().user_name;
    ASSERT_NO_FATAL_FAILURE(challenge(*a, *b->g().friend_code, friend_name));
    ASSERT_TRUE(reach(*a, "game_waiting"));
    ASSERT_TRUE(run([&] { return b->net().latest_duel_message.has_value(); }));
    for (int i = 0; i < 590 && a->screen() == "game_waiting"; ++i) a->frame(100);
    EXPECT_EQ(a->screen(), "game_waiting") << "59 s: still waiting";
    ASSERT_NO_FATAL_FAILURE(told_and_back(*a, friend_name + " did not answer."));
    // The friend's notification no longer offers it.
    ASSERT_TRUE(run([&] { return !b->net().latest_duel_message.has_value(); }));
}

TEST_F(OnlineFlow, TwoChallengesEitherNotificationAsksAboutTheLaterChallenger) {
    RawClient third(server.port(), server.stepper());
    a->activate();
    ASSERT_EQ(
        third.register_guest(Global::version_to_string(*a->g().app_version)).value("api_code", 0),
        200);
    ASSERT_TRUE(a->net().send_challenge(*b->g().friend_code));
    auto* banner = dynamic_cast<Notification*>(b->loader().notification);
    ASSERT_TRUE(run([&] { return banner->showing_notification; }));
    ASSERT_EQ(third.call(third.protocol.create_send_challenge_call(*b->g().friend_code))
                  .value("api_code", 0),
              200);
    ASSERT_TRUE(run([&] { return banner->future_notifications.size() == 1; }));
    EXPECT_EQ(banner->future_notifications[0].text, "You have a duel request from Raw.");
    // The first challenger's notification is the one showing.
    b->frame(500);
    b->click(banner->background()->center());
    ASSERT_TRUE(run([&] { return b->confirm() != nullptr; }));
    EXPECT_EQ(b->confirm()->get_text(), "Accept duel request from Raw?");
    ASSERT_TRUE(b->answer(true));
    ASSERT_TRUE(reach(*b, "game_book_select"));
    EXPECT_NE(online(*b)->friend_code, *a->g().friend_code);
    EXPECT_FALSE(online(*b)->friend_code->empty());
}

TEST_F(OnlineFlow, LoginElsewhereDeclinedStaysOffline) {
    RawClient elsewhere(server.port(), server.stepper());
    a->activate();
    Json hello = elsewhere.call(elsewhere.protocol.create_establish_connection_call(
        Global::version_to_string(*a->g().app_version)));
    ASSERT_EQ(hello.value("api_code", 0), 200);
    ASSERT_EQ(
        elsewhere
            .call(elsewhere.protocol.create_authenticate_call(*a->g().auth_uuid, *a->g().auth_pwd))
            .value("api_code", 0),
        200);
    ASSERT_TRUE(run([&] { return a->net().old_login; }));
    auto* banner = dynamic_cast<Notification*>(a->loader().notification);
    ASSERT_TRUE(run([&] { return banner->showing_notification; }));
    a->frame(500);
    tour_shot(a->h, "58-title-logged_in_elsewhere");
    a->click(banner->background()->center());
    ASSERT_TRUE(run([&] { return a->confirm() != nullptr; }, 5000))
        << banner->text.value_or("<none>");
    a->frame(500);
    tour_shot(a->h, "59-title-reconnect_question");
    ASSERT_TRUE(a->answer(false));
    // The server ends the old connection with the other login's; no attempt follows.
    a->activate();
    a->net().peer.close();
    ASSERT_TRUE(run([&] { return !a->online(); }));
    const size_t attempts = a->h.log().count("Attempting to reconnect.");
    a->frame(10000);
    EXPECT_EQ(a->h.log().count("Attempting to reconnect."), attempts);
    EXPECT_TRUE(a->h.log().contains("Not attempting to reconnect; am old login."));
    EXPECT_EQ(a->text("ui/avatar_profile/online_label"), "Offline");
}

class OnlineFlowTls : public OnlineFlow {
protected:
    OnlineFlowTls()
        : OnlineFlow(InProcessServer::fast_core(), TestCertificates::shared().cert.string(),
                     TestCertificates::shared().key.string(),
                     TestCertificates::shared().ca.string()) {}
};

TEST_F(OnlineFlowTls, MatchedDuelOverTlsPlayedByPressesToTheResults) {
    ASSERT_TRUE(TestCertificates::shared().ok) << TestCertificates::shared().error;
    EXPECT_TRUE(server.logged("TLS with the certificate"));
    for (GameClient* c : {a.get(), b.get()}) EXPECT_TRUE(c->net().peer.uses_tls());
    ASSERT_NO_FATAL_FAILURE(match());
    ASSERT_NO_FATAL_FAILURE(play_to_results());
}

class OnlineDeadline : public OnlineFlow {
protected:
    static server::CoreConfig short_turns() {
        server::CoreConfig core = InProcessServer::fast_core();
        core.turn_ms = 2000;
        core.grace_ms = 500;
        return core;
    }
    OnlineDeadline() : OnlineFlow(short_turns()) {}
};

// No grace: a move is on time only when it reaches the server before the turn limit.
class OnlineNoGrace : public OnlineFlow {
protected:
    static server::CoreConfig no_grace() {
        server::CoreConfig core = InProcessServer::fast_core();
        core.turn_ms = 20'000;  // a turn's playback fits in it
        core.grace_ms = 0;
        return core;
    }
    OnlineNoGrace() : OnlineFlow(no_grace()) { grace_ms = 0; }
    // Both duel screens choosing in the turn of that number.
    bool choosing_in(int turn) {
        return run([&] {
            for (GameClient* c : {a.get(), b.get()}) {
                Game* g = game(*c);
                if (!g || g->ui_state != Game::CHOOSING_SPELLS || c->loader().is_changing() ||
                    online(*c)->get_view()->turn_number() != turn)
                    return false;
            }
            return true;
        });
    }
    size_t turns_of(GameClient& c) { return online(c)->get_view()->history().size(); }
};

TEST_F(OnlineNoGrace, ACommitAtTheLastMomentCountsAndALateMoveIsRefusedNotCarriedOver) {
    ASSERT_NO_FATAL_FAILURE(match());
    ASSERT_TRUE(choosing_in(1));
    const size_t pa = size_t(*online(*a)->player_id), pb = size_t(*online(*b)->player_id);
    // Turn 1: the second client has moved; the first commits 40 ms before the limit (its
    // frames are the server's clock).
    ASSERT_TRUE(end_turn(*b));
    queue_a_spell(*a);
    const std::vector<std::string> last_moment = game(*a)->queue();
    ASSERT_FALSE(last_moment.empty());
    while (server_time_left_ms() > 40) a->frame(std::min<int64_t>(16, server_time_left_ms() - 40));
    ASSERT_TRUE(end_turn(*a));
    ASSERT_TRUE(choosing_in(2));
    EXPECT_EQ(online(*b)->get_view()->history()[0][pa], last_moment) << "played in its own turn";
    EXPECT_FALSE(a->h.log().contains("Submitted move with response: 410"));

    // Turn 2: the first client moves at once; the second one's commit leaves after the server
    // has resolved the turn without it (its update not read yet, as with a lagging countdown).
    ASSERT_TRUE(end_turn(*a));
    while (turns_of(*a) < 2) a->frame();
    ASSERT_EQ(turns_of(*b), 1u);
    ASSERT_TRUE(end_turn(*b));
    ASSERT_TRUE(run([&] { return b->h.log().contains("Submitted move with response: 410"); }));
    EXPECT_TRUE(online(*b)->get_view()->history()[1][pb].empty()) << "the turn went without it";
    const auto texts = banner_texts(*b);
    EXPECT_NE(std::find(texts.begin(), texts.end(), OnlineBackend::move_too_late_text),
              texts.end());
    EXPECT_FALSE(online(*b)->get_current_move()) << "no move of its own waits on the server";

    // Turn 3: the late move was not kept for it, so the first client's move alone does not
    // resolve the turn.
    ASSERT_TRUE(choosing_in(3));
    ASSERT_TRUE(end_turn(*a));
    for (int i = 0; i < 60; ++i) a->frame();  // about a second of the turn's 20
    EXPECT_EQ(turns_of(*a), 2u) << "a stale move was taken for turn 3";
    ASSERT_TRUE(end_turn(*b));
    ASSERT_TRUE(choosing_in(4));
}

TEST_F(OnlineDeadline, TurnEndedByTheServersDeadlinePlaysBack) {
    // The server's clock is the first client's: the turn ends 2.5 s after it began on it.
    const uint64_t before_ms = a->h.clock().now_ms();
    ASSERT_NO_FATAL_FAILURE(match());
    const uint64_t matched_ms = a->h.clock().now_ms();
    // Only the first client moves; the server resolves the turn without the other's move.
    ASSERT_TRUE(run([&] { return game(*a) && game(*a)->ui_state == Game::CHOOSING_SPELLS; }));
    ASSERT_TRUE(end_turn(*a));
    ASSERT_TRUE(online(*b) && online(*b)->get_view());
    // The other client's clock stands still meanwhile, so its own countdown cannot commit;
    // the server's follows the first client's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (online(*b) && online(*b)->get_view() && online(*b)->get_view()->history().empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server never ended the turn";
        a->frame();
        b->activate();
        b->h.frame();
    }
    const uint64_t ended_ms = a->h.clock().now_ms();
    EXPECT_GE(ended_ms - before_ms, 2500u) << "the turn ended before its time";
    EXPECT_LE(ended_ms - matched_ms, 2500u + 100u) << "the turn ended late";
    ASSERT_TRUE(online(*b) && online(*b)->get_view()) << b->screen();
    ASSERT_FALSE(online(*b)->get_view()->history().empty());
    const Turn& last = online(*b)->get_view()->history().back();
    EXPECT_TRUE(last[size_t(*online(*b)->player_id)].empty()) << "no move: the empty action";
    ASSERT_TRUE(run([&] {
        return game(*a) && game(*b) && game(*a)->ui_state == Game::CHOOSING_SPELLS &&
               game(*b)->ui_state == Game::CHOOSING_SPELLS;
    })) << a->screen()
        << " " << b->screen();
}

}  // namespace
}  // namespace duel::test
