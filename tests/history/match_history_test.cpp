// The match history screen and the replay of a stored duel, against the game server in the test's
// own process: the duels are written into the server's store and come back through its match
// history.
#include "duel_player.h"
#include "online_fixture.h"
#include "raw_client.h"
#include "reply_result.h"
#include "screen_fixture.h"  // played_duel

#include "backends/random_ai.h"
#include "backends/replay.h"
#include "components/avatar.h"
#include "components/game_avatar.h"
#include "components/game_history.h"
#include "components/spell_button.h"
#include "components/spell_select.h"
#include "platform/label.h"
#include "platform/rich_text_label.h"
#include "platform/scroll_container.h"
#include "rules/game_rules.h"
#include "rules/game_view.h"
#include "scenes/game.h"
#include "scenes/game_results.h"
#include "scenes/match_history.h"
#include "tour.h"

namespace duel::test {
namespace {

// The states of a duel after each of its turns, rebuilt from its books.
std::vector<DuelCore> states_turn_by_turn(const GameState& final_state) {
    GameState s;
    EXPECT_TRUE(s.init(final_state.rules(), final_state.book_ids()));
    std::vector<DuelCore> out{s.core()};
    for (const Turn& t : final_state.history()) {
        s.simulate(t);
        out.push_back(s.core());
    }
    return out;
}

// A finished duel that one side won, and its winner.
std::pair<std::shared_ptr<GameState>, int> decisive_duel(uint64_t first_seed) {
    for (uint64_t seed = first_seed; seed < first_seed + 40; ++seed) {
        auto s = played_duel(Players::GREEDY, seed);
        if (s && s->winners().size() == 1) return {s, s->winners()[0]};
    }
    return {nullptr, -1};
}

const char* kOpponent = "[color=#FF0000]Mallory[/color]";

class MatchHistoryScreen : public OnlineScreens {
protected:
    void SetUp() override {
        OnlineScreens::SetUp();
        ASSERT_TRUE(go_online());
        opponent = store_account(kOpponent, "OPPO2345");
        ASSERT_GT(opponent, 0);
    }
    // Stores a draw, a victory and a defeat (in that order, so the newest, the defeat, is first).
    void store_three() {
        draw = played_duel(Players::PASSIVE, 1);
        ASSERT_TRUE(draw && draw->winners().size() == 2);
        auto [won, winner] = decisive_duel(3);
        ASSERT_TRUE(won);
        auto [lost, loser_winner] = decisive_duel(60);
        ASSERT_TRUE(lost);
        victory = won;
        defeat = lost;
        const std::string& me = *global().auth_uuid;
        ASSERT_TRUE(store_game(me, 0, opponent, draw->as_json(), -2, "2026-12-01 10:11:12"));
        ASSERT_TRUE(
            store_game(me, winner, opponent, won->as_json(), winner, "2026-12-02 09:00:00"));
        defeat_side = 1 - loser_winner;
        ASSERT_TRUE(
            store_game(me, defeat_side, opponent, lost->as_json(), loser_winner, "2026-12-03"));
    }
    MatchHistory* screen() {
        return dynamic_cast<MatchHistory*>(global().scene_loader->current_scene.get());
    }
    Control* rows() { return element<Control>("ui/scroll_container/v_box_container"); }
    size_t row_count() { return rows() ? rows()->child_count() : 0; }
    bool wait_rows(size_t n) {
        return frames_until([&] { return row_count() == n; });
    }
    std::string row_text(size_t i, const char* part) {
        Node* row = rows()->get_child(i);
        if (auto* r = dynamic_cast<RichTextLabel*>(row->get_node(part))) return r->get_text();
        if (auto* l = dynamic_cast<Label*>(row->get_node(part))) return l->get_text();
        return "<missing>";
    }
    std::string row_path(size_t i, const char* part) {
        return on_screen("ui/scroll_container/v_box_container/" + rows()->get_child(i)->name() +
                         "/" + part);
    }
    Control* panel() { return element<Control>("ui/game_history_panel"); }
    // The duel screen's opponent portrait (its picture's path).
    std::string enemy_portrait() {
        auto* display = element<GameAvatar>("ui/enemy_avatar");
        return display && display->avatar() ? display->avatar()->portrait : "";
    }
    // Locked spells that show the learnable padlock or a note, over every book of the player.
    int learnable_locks() {
        auto* select = element<SpellSelect>("ui/spell_select");
        if (!select || !select->get_books()) return -1;
        int found = 0;
        const auto books = *select->get_books();
        for (size_t i = 0; i < books.size(); ++i) {
            select->on_open_book(int(i), books[i]);
            for (SpellButton* b : select->spell_buttons())
                found += b->locked && (b->unlockable || !b->lock_note.empty());
        }
        select->on_close_book();
        return found;
    }
    GameHistory* table() { return element<GameHistory>("ui/game_history_panel/game_history"); }

    int64_t opponent = 0;
    std::shared_ptr<GameState> draw, victory, defeat;
    int defeat_side = 0;
};

TEST_F(MatchHistoryScreen, RowsForADrawAVictoryAndADefeatNewestFirst) {
    store_three();
    h.log().clear();
    reach("match_history");
    ASSERT_TRUE(wait_rows(3));
    const std::string name = Global::escape_rich_text(kOpponent);
    EXPECT_EQ(row_text(0, "title_label"), "[b]Defeat[/b] vs. " + name);
    EXPECT_EQ(row_text(1, "title_label"), "[b]Victory[/b] vs. " + name);
    EXPECT_EQ(row_text(2, "title_label"), "[b]Draw[/b] vs. " + name);
    EXPECT_EQ(row_text(0, "date_label"), "2026-12-03");
    EXPECT_EQ(row_text(1, "date_label"), "2026-12-02");
    EXPECT_EQ(row_text(2, "date_label"), "2026-12-01");
    EXPECT_TRUE(h.log().contains("[b]Draw[/b] vs. " + name));
    EXPECT_FALSE(element<Control>("ui/offline_warning")->is_visible());
    EXPECT_FALSE(panel()->is_visible());
    h.frames(2);
    EXPECT_TRUE(tour_shot(h, "73-match_history-rows"));
}

TEST_F(MatchHistoryScreen, ADuelAgainstTheAiIsListedAndMarkedAmongTheOnlineOnes) {
    store_three();
    auto [won, winner] = decisive_duel(3);
    ASSERT_TRUE(won);
    const auto& v = global().get_rules()->get_version();
    const std::string version =
        std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
    ASSERT_TRUE(store_ai_game(*global().auth_uuid, version, won->as_json(), "2026-12-02 12:00:00"));
    reach("match_history");
    ASSERT_TRUE(wait_rows(4));
    const std::string name = Global::escape_rich_text(kOpponent);
    EXPECT_EQ(row_text(0, "title_label"), "[b]Defeat[/b] vs. " + name);
    EXPECT_EQ(row_text(1, "title_label"),
              std::string("[b]") + (winner == 0 ? "Victory" : "Defeat") + "[/b] vs. the AI");
    EXPECT_EQ(row_text(1, "date_label"), "2026-12-02");
    EXPECT_EQ(row_text(2, "title_label"), "[b]Victory[/b] vs. " + name);
    EXPECT_FALSE(element<Control>("ui/empty_label")->is_visible());
    // Its turns open like an online duel's, from the player's side.
    ASSERT_TRUE(h.click(row_path(1, "view_button")));
    h.frames(2);
    ASSERT_TRUE(panel()->is_visible());
    EXPECT_EQ(table()->history, won->history());
    EXPECT_EQ(table()->view_player_id(), 0);
    // Watched again, the AI keeps its own portrait and name.
    ASSERT_TRUE(h.click(on_screen("ui/game_history_panel/done_button")));
    h.frames(1);
    ASSERT_TRUE(h.click(row_path(1, "watch_button")));
    settle();
    ASSERT_EQ(current_name(), "game");
    EXPECT_EQ(element<Label>("ui/enemy_name")->get_text(), "AI");
    EXPECT_EQ(enemy_portrait(), Avatar::ai_portrait);
    EXPECT_TRUE(element<Control>("ui/replay_banner")->is_visible());
}

// The empty text says so once the server answers with no duel, and goes with the first one.
TEST_F(MatchHistoryScreen, NoDuelsYetOnceTheServerAnswersWithNone) {
    reach("match_history");
    auto* empty = element<Label>("ui/empty_label");
    ASSERT_TRUE(empty);
    ASSERT_TRUE(frames_until([&] { return empty->is_visible(); }));
    EXPECT_EQ(empty->get_text(), "No duels yet.");
    EXPECT_EQ(row_count(), 0u);
    store_three();
    screen()->on_connected();  // asks again, as a new connection would
    ASSERT_TRUE(wait_rows(3));
    EXPECT_FALSE(empty->is_visible());
}

// An opponent named by 100 KB (stored past the server's own limit) keeps the row's title on
// its one line above the date, elided; the longest usual name is shown whole.
TEST_F(MatchHistoryScreen, ALongOpponentNameStaysOnTheTitleLine) {
    const std::string usual = "Grandmaster Of The Northern Towe";  // 32 characters
    const int64_t huge = store_account(std::string(100'000, 'W'), "HUGE2345");
    const int64_t whole = store_account(usual, "USUA2345");
    ASSERT_TRUE(huge > 0 && whole > 0);
    auto duel = played_duel(Players::PASSIVE, 1);
    ASSERT_TRUE(duel);
    const std::string& me = *global().auth_uuid;
    ASSERT_TRUE(store_game(me, 0, huge, duel->as_json(), -2, "2026-12-01"));
    ASSERT_TRUE(store_game(me, 0, whole, duel->as_json(), -2, "2026-12-02"));
    reach("match_history");
    ASSERT_TRUE(wait_rows(2));
    h.frames(1);
    EXPECT_EQ(row_text(0, "title_label"), "[b]Draw[/b] vs. " + usual);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Node* row = rows()->get_child(i);
        auto* title = dynamic_cast<RichTextLabel*>(row->get_node("title_label"));
        auto* date = dynamic_cast<Control*>(row->get_node("date_label"));
        ASSERT_TRUE(title && date);
        EXPECT_EQ(title->wrapped_line_count(), 1);
        EXPECT_LE(title->global_rect().y + title->content_height(), date->global_rect().y);
    }
    EXPECT_LT(row_text(1, "title_label").size(), 200u);
}

TEST_F(MatchHistoryScreen, ASecondGameIsViewedFromTheTopOfItsTable) {
    store_three();
    reach("match_history");
    ASSERT_TRUE(wait_rows(3));
    ASSERT_TRUE(h.click(row_path(1, "view_button")));
    h.frames(2);
    ASSERT_TRUE(panel()->is_visible());
    const GameState* shared = screen()->history_state.get();
    EXPECT_EQ(table()->state().get(), shared);
    EXPECT_EQ(table()->history, victory->history());
    EXPECT_TRUE(tour_shot(h, "74-match_history-panel"));
    table()->scroll_container()->set_v_scroll(400);

    ASSERT_TRUE(h.click(on_screen("ui/game_history_panel/done_button")));
    h.frames(1);
    EXPECT_FALSE(panel()->is_visible());
    ASSERT_TRUE(h.click(row_path(0, "view_button")));
    h.frames(2);
    EXPECT_TRUE(panel()->is_visible());
    EXPECT_EQ(screen()->history_state.get(), shared);
    EXPECT_EQ(table()->history, defeat->history());
    EXPECT_EQ(table()->view_player_id(), defeat_side);
    EXPECT_EQ(table()->scroll_container()->get_v_scroll(), 0.f);
}

TEST_F(MatchHistoryScreen, EscapeClosesTheTurnsPanelBeforeItLeaves) {
    store_three();
    reach("match_history");
    ASSERT_TRUE(wait_rows(3));
    ASSERT_TRUE(h.click(row_path(1, "view_button")));
    h.frames(2);
    ASSERT_TRUE(panel()->is_visible());
    // The turns scroll by the wheel and the keys while the panel is open.
    ScrollContainer* turns = table()->scroll_container();
    turns->set_v_scroll(0);
    h.app().push_event(AppEvent::key_press(Key::END));
    h.frame();
    EXPECT_EQ(turns->get_v_scroll(), turns->scroll_max().y);
    h.app().push_event(AppEvent::wheel_at(turns->center(), {0, 1}));
    h.frame();
    if (turns->scroll_max().y > 0) {
        EXPECT_EQ(turns->get_v_scroll(), std::max(0.f, turns->scroll_max().y - WHEEL_LINE_PIXELS));
    }
    h.app().push_event(AppEvent::key_press(Key::ESCAPE));
    h.frames(30);
    EXPECT_FALSE(panel()->is_visible());
    EXPECT_EQ(current_name(), "match_history");
    h.app().push_event(AppEvent::key_press(Key::ESCAPE));
    h.frames(2);
    settle();
    EXPECT_EQ(current_name(), "title");
}

TEST_F(MatchHistoryScreen, TheWarningFollowsTheStatusAndTheRowsStay) {
    store_three();
    reach("match_history");
    ASSERT_TRUE(wait_rows(3));
    net().peer.close();
    ASSERT_TRUE(frames_until([&] { return net().status == Networking::OFFLINE; }));
    auto* warning = element<Label>("ui/offline_warning");
    EXPECT_TRUE(warning->is_visible());
    EXPECT_EQ(warning->get_text(), "Offline");
    h.frames(2);
    EXPECT_EQ(row_count(), 3u);
    screen()->on_out_of_date();
    EXPECT_EQ(warning->get_text(), "Client out of date");
    EXPECT_EQ(row_count(), 3u);
    // A refused reply changes nothing.
    screen()->on_get_match_history(reply_result<calls::GetMatchHistory>(
        Json{{"api_handler_name", "get_match_history"}, {"api_code", 500}}));
    h.frames(2);
    EXPECT_EQ(row_count(), 3u);
}

TEST_F(MatchHistoryScreen, AGameTheRulesCannotReadHidesThePanelAndIsNotWatched) {
    Json unknown_spell = played_duel(Players::GREEDY, 5)->as_json();
    ASSERT_TRUE(unknown_spell["history"].is_array() && !unknown_spell["history"].empty());
    unknown_spell["history"][0][0] = Json::array({"no_such_spell"});
    Json unknown_book = played_duel(Players::GREEDY, 6)->as_json();
    unknown_book["players"][1]["books"] = Json::array({"no_such_book"});
    const std::string& me = *global().auth_uuid;
    ASSERT_TRUE(
        store_game(me, 0, opponent, played_duel(Players::GREEDY, 7)->as_json(), 0, "2026-12-01"));
    ASSERT_TRUE(store_game(me, 0, opponent, unknown_spell, 0, "2026-12-02"));
    ASSERT_TRUE(store_game(me, 0, opponent, unknown_book, 0, "2026-12-03"));
    reach("match_history");
    ASSERT_TRUE(wait_rows(3));
    // A readable game is open; the unreadable ones close it rather than show it again.
    for (size_t unreadable : {0u, 1u}) {
        SCOPED_TRACE(unreadable);
        ASSERT_TRUE(h.click(row_path(2, "view_button")));
        h.frames(1);
        ASSERT_TRUE(panel()->is_visible());
        ASSERT_TRUE(h.click(on_screen("ui/game_history_panel/done_button")));
        h.frames(1);
        ASSERT_TRUE(h.click(row_path(2, "view_button")));
        h.frames(1);
        h.log().clear();
        screen()->on_view_button_pressed(unreadable);
        EXPECT_FALSE(panel()->is_visible());
        EXPECT_TRUE(notified(MatchHistory::other_rules_text));
        EXPECT_TRUE(h.log().contains("the rule set cannot read the stored duel"));
        ASSERT_TRUE(h.click(row_path(unreadable, "watch_button")));
        settle();
        EXPECT_EQ(current_name(), "match_history");
        EXPECT_EQ(global().backend, nullptr);
    }
}

// Steps the duel screen through the replay with the end-turn button (Enter on every other
// turn), checking each turn against the duel rebuilt here; ends on the results screen.
void step_to_the_end(OnlineScreens& f, TestHarness& h, const GameState& stored,
                     bool take_tour_shot) {
    const std::vector<DuelCore> expected = states_turn_by_turn(stored);
    for (size_t turn = 1; turn < expected.size(); ++turn) {
        SCOPED_TRACE(turn);
        auto* game = dynamic_cast<Game*>(global().scene_loader->current_scene.get());
        ASSERT_NE(game, nullptr);
        for (int i = 0; i < 400 && game->ui_state != Game::CHOOSING_SPELLS; ++i) h.advance_ms(100);
        ASSERT_EQ(game->ui_state, Game::CHOOSING_SPELLS);
        EXPECT_FALSE(game->can_cast_spells);
        EXPECT_EQ(game->state.core(), expected[turn - 1]);
        if (turn % 2) {
            ASSERT_TRUE(h.click(f.on_screen("ui/end_turn_button")));
        } else {
            h.app().push_event(AppEvent::key_press(Key::ENTER));
        }
        auto* replay = dynamic_cast<ReplayBackend*>(global().backend.get());
        ASSERT_NE(replay, nullptr);
        for (int i = 0; i < 200 && replay->turns_shown() < turn; ++i) h.advance_ms(50);
        ASSERT_EQ(replay->turns_shown(), turn);
        EXPECT_EQ(replay->replay_state().core(), expected[turn]);
        if (take_tour_shot && turn == 2) {
            h.advance_ms(700);
            EXPECT_TRUE(tour_shot(h, "75-replay-mid_turn"));
        }
        // The last turn leaves for the results: the duel screen goes.
        const WeakRef<Game> shown(game);
        for (int i = 0; i < 400 && shown.get() && shown.get()->ui_state != Game::CHOOSING_SPELLS;
             ++i)
            h.advance_ms(100);
    }
    f.settle();
    for (int i = 0; i < 100 && f.current_name() != "game_results"; ++i) {
        h.advance_ms(100);
        f.settle();
    }
}

TEST_F(MatchHistoryScreen, AStoredDuelIsWatchedTurnByTurnAndItsResultsLeadBack) {
    store_three();
    reach("match_history");
    ASSERT_TRUE(wait_rows(3));
    ASSERT_TRUE(h.click(row_path(1, "watch_button")));
    settle();
    ASSERT_EQ(current_name(), "game");
    auto* replay = dynamic_cast<ReplayBackend*>(global().backend.get());
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(replay->final_state().history(), victory->history());
    ASSERT_EQ(replay->get_opponent()->value("user_name", ""), kOpponent);
    // It looks like a replay: the banner, the sides named, and no lock offers to be learned.
    EXPECT_TRUE(element<Control>("ui/replay_banner")->is_visible());
    EXPECT_EQ(element<Label>("ui/my_name")->get_text(), Game::you_text);
    EXPECT_EQ(element<Label>("ui/enemy_name")->get_text(), kOpponent);
    EXPECT_EQ(enemy_portrait(), Avatar::player_portrait);
    EXPECT_EQ(learnable_locks(), 0) << "a replay learns nothing";

    step_to_the_end(*this, h, *victory, true);
    // The replay ran tens of seconds on the clock, which the server follows: still online.
    EXPECT_TRUE(net().is_online()) << "the connection timed out during the replay";
    ASSERT_EQ(current_name(), "game_results");
    auto* results = dynamic_cast<GameResults*>(global().scene_loader->current_scene.get());
    EXPECT_EQ(element<Label>("ui/title_label")->get_text(), "Victory!");
    auto* stored_table = element<GameHistory>("ui/game_history");
    ASSERT_NE(stored_table, nullptr);
    EXPECT_EQ(stored_table->history, victory->history());
    EXPECT_EQ(stored_table->health_history.size(), victory->history().size() + 1);
    EXPECT_EQ(results->winner, victory->winners()[0]);

    ASSERT_TRUE(h.click(on_screen("ui/back_button")));
    settle();
    EXPECT_EQ(current_name(), "match_history");
    EXPECT_EQ(global().backend, nullptr);
    EXPECT_TRUE(wait_rows(3));
}

// The health before each turn of a duel, replayed from its books under `rules`.
std::vector<GameHistory::HealthPair> health_under(const RulesPtr& rules, const GameState& duel) {
    GameState s;
    EXPECT_TRUE(s.init(rules, duel.book_ids()));
    std::vector<GameHistory::HealthPair> out{{s.players()[0].hp, s.players()[1].hp}};
    for (const Turn& t : duel.history()) {
        s.simulate(t);
        out.push_back({s.players()[0].hp, s.players()[1].hp});
    }
    return out;
}

// Duels stored under the kept earlier set (1.0.0) while a newer one is in force: the server
// names each record's version and sends the earlier set once; the table and the replay follow
// the duel's own rules, which the newest set would not lead to the same end.
TEST_F(MatchHistoryScreen, ADuelOfAnEarlierRuleSetIsViewedAndWatchedUnderItsOwnRules) {
    const Version earlier{1, 0, 0};
    const RulesPtr newest = global().get_rules();
    ASSERT_NE(newest->get_version(), earlier) << "1.0.0 is no longer an earlier set";
    const RulesPtr old_rules = global().rules_of_version(earlier);
    ASSERT_TRUE(old_rules) << "the client keeps no 1.0.0 set";
    EXPECT_EQ(global().rules_of_version(newest->get_version()), newest);
    EXPECT_EQ(global().rules_of_version({0, 9, 9}), nullptr);
    // A decisive old duel that the newest rules do not replay to its end.
    std::shared_ptr<GameState> old_duel;
    for (uint64_t seed = 20; seed < 60 && !old_duel; ++seed) {
        auto d = played_duel(
            Players::GREEDY, seed, 1000,
            {{{"bloodlust", "regulation", "conjuration"}, {"tricks", "contrition", "enticement"}}},
            old_rules);
        if (d && d->winners().size() == 1 &&
            !ReplayBackend::create(newest, d->as_json(), 0, kOpponent) &&
            health_under(newest, *d) != health_under(old_rules, *d))
            old_duel = d;
    }
    ASSERT_TRUE(old_duel);
    ASSERT_EQ(old_duel->as_json()["rules_version"], Json::array({1, 0, 0}));
    const std::string& me = *global().auth_uuid;
    const int winner = old_duel->winners()[0];
    auto recent = played_duel(Players::GREEDY, 3);
    ASSERT_TRUE(store_game(me, 0, opponent, old_duel->as_json(), winner, "2026-12-01"));
    ASSERT_TRUE(store_game(me, 1, opponent, old_duel->as_json(), winner, "2026-12-02"));
    ASSERT_TRUE(store_game(me, 0, opponent, recent->as_json(), -2, "2026-12-03"));
    reach("match_history");
    ASSERT_TRUE(wait_rows(3));
    // Newest first: the duel of the set in force, then the two earlier ones; the earlier set
    // travels with the newest record of its version only.
    const std::vector<calls::GameRecord>& games = screen()->games;
    ASSERT_EQ(games.size(), 3u);
    const Version in_force = newest->get_version();
    const std::vector<int> newest_version(in_force.begin(), in_force.end());
    EXPECT_EQ(games[0].rules_version, newest_version);
    EXPECT_FALSE(games[0].game_rules);
    for (size_t i : {1u, 2u}) EXPECT_EQ(games[i].rules_version, (std::vector<int>{1, 0, 0}));
    ASSERT_TRUE(games[1].game_rules);
    EXPECT_EQ((*games[1].game_rules)->value("version", Json()), Json::array({1, 0, 0}));
    EXPECT_FALSE(games[2].game_rules);

    ASSERT_TRUE(h.click(row_path(2, "view_button")));
    h.frames(1);
    ASSERT_TRUE(panel()->is_visible());
    EXPECT_EQ(table()->history, old_duel->history());
    EXPECT_EQ(table()->health_history, health_under(old_rules, *old_duel));
    ASSERT_TRUE(h.click(on_screen("ui/game_history_panel/done_button")));
    h.frames(1);

    ASSERT_TRUE(h.click(row_path(1, "watch_button")));
    settle();
    ASSERT_EQ(current_name(), "game");
    auto* replay = dynamic_cast<ReplayBackend*>(global().backend.get());
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(global().get_rules()->get_version(), earlier);
    step_to_the_end(*this, h, *old_duel, false);
    ASSERT_EQ(current_name(), "game_results");
    EXPECT_EQ(element<Label>("ui/title_label")->get_text(),
              results_outcome(old_duel->winners(), 1).title);
    EXPECT_EQ(element<GameHistory>("ui/game_history")->health_history,
              health_under(old_rules, *old_duel));
}

// A version the client never had: the set the reply carries serves every record of it; a
// version of which no set is at hand is not shown, nor a set that is not the version it says.
TEST_F(MatchHistoryScreen, ARuleSetSentWithTheHistoryServesTheVersionsTheClientLacks) {
    Json sent_set = global().rules_of_version({1, 0, 0})->as_json();
    sent_set["version"] = Json::array({1, 0, 7});
    auto sent_rules = std::make_shared<GameRules>();
    ASSERT_TRUE(sent_rules->load_json_string(to_text(sent_set)));
    auto duel = played_duel(
        Players::GREEDY, 4, 1000,
        {{{"bloodlust", "regulation", "conjuration"}, {"tricks", "contrition", "enticement"}}},
        sent_rules);
    ASSERT_TRUE(duel && !duel->winners().empty());
    Json mislabelled = sent_set;
    mislabelled["version"] = Json::array({1, 0, 8});
    auto record = [&](const Json& version, const Json* rules) {
        Json state = duel->as_json();
        state["rules_version"] = version;
        Json g = {{"game_uid", "g"},
                  {"player_id", 0},
                  {"game_state", state},
                  {"winner_id", duel->winners()[0]},
                  {"opponent_user_name", "Ann"},
                  {"creation_time", "2026-12-01"},
                  {"rules_version", version}};
        if (rules) g["game_rules"] = *rules;
        return g;
    };
    const Json v107 = Json::array({1, 0, 7}), v109 = Json::array({1, 0, 9});
    const Json reply = {{"api_handler_name", "get_match_history"},
                        {"api_code", 200},
                        {"games",
                         {record(v107, &sent_set), record(v107, nullptr), record(v109, nullptr),
                          record(v109, &mislabelled)}}};
    // The server's own reply (one game) comes first; the one made here replaces it.
    ASSERT_TRUE(store_game(*global().auth_uuid, 0, opponent,
                           played_duel(Players::GREEDY, 3)->as_json(), -2, "2026-12-03"));
    reach("match_history");
    ASSERT_TRUE(wait_rows(1));
    h.log().clear();
    screen()->on_get_match_history(read_result<calls::GetMatchHistory>(
        CallOutcome{200, CallError::none, std::make_shared<Json>(reply)}));
    h.frames(1);  // the rows of the first reply go at the end of the frame
    ASSERT_EQ(row_count(), 4u);
    EXPECT_TRUE(h.log().contains("the rule set sent with a game does not load as its version"));
    struct Case {
        size_t row;
        bool shown;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}}) {
        SCOPED_TRACE(c.row);
        screen()->on_view_button_pressed(c.row);
        EXPECT_EQ(panel()->is_visible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(table()->health_history, health_under(sent_rules, *duel));
        }
    }
    EXPECT_TRUE(notified(MatchHistory::other_rules_text));
}

// Back on the duel screen leaves a replay at once, without a question, for the match history.
TEST_F(MatchHistoryScreen, BackLeavesAReplayWithoutAQuestion) {
    store_three();
    reach("match_history");
    ASSERT_TRUE(wait_rows(3));
    ASSERT_TRUE(h.click(row_path(2, "watch_button")));
    settle();
    ASSERT_EQ(current_name(), "game");
    h.frames(2);
    ASSERT_TRUE(h.click(on_screen("ui/back_button")));
    h.frames(1);
    EXPECT_EQ(h.root().get_node("confirm_popup"), nullptr);
    EXPECT_TRUE(global().scene_loader->playing_backwards);
    settle();
    EXPECT_EQ(current_name(), "match_history");
    EXPECT_EQ(global().backend, nullptr);
    EXPECT_TRUE(wait_rows(3));
}

// A duel played to its end through the server between this client and a raw player, as the
// server stores it, replayed on the duel screen turn by turn.
TEST_F(MatchHistoryScreen, AnOnlineDuelStoredByTheServerIsWatchedToItsEnd) {
    RawClient other(server.port(), server.stepper());
    ASSERT_EQ(
        other.register_guest(Global::version_to_string(*global().app_version)).value("api_code", 0),
        200);
    DuelPlayer pickers[2] = {DuelPlayer(7), DuelPlayer(8)};
    for (DuelPlayer& p : pickers) ASSERT_TRUE(p.load_rules(global().get_rules()->as_json()));
    const std::vector<std::string> books[2] = {{"bloodlust", "regulation", "conjuration"},
                                               {"tricks", "contrition", "enticement"}};
    std::vector<Json> pushes;
    // The updates of this duel (the push at login carries none).
    net().register_handler("push_active_games", NetCallback([&](const Json& m) {
                               if (m.contains("updates") && m["updates"].is_array())
                                   for (const Json& u : m["updates"]) pushes.push_back(u);
                           }));
    auto call = [&](const std::function<bool(ReplyCallback)>& make) {
        std::optional<Json> got;
        EXPECT_TRUE(make(
            ReplyCallback([&](const CallOutcome& r) { got = r.message ? *r.message : Json(); })));
        EXPECT_TRUE(frames_until([&] { return got.has_value(); }));
        return got.value_or(Json::object()).value("api_code", 0);
    };
    ASSERT_EQ(call([&](ReplyCallback cb) {
                  return net().matchmake_me(*global().get_rules(), books[0], "", cb);
              }),
              200);
    ASSERT_EQ(other.call(other.protocol.create_matchmake_me_call(*pickers[1].rules(), books[1], ""))
                  .value("api_code", 0),
              200);
    size_t used = 0;
    auto next_mine = [&] {
        EXPECT_TRUE(frames_until([&] { return pushes.size() > used; }));
        return pushes.size() > used ? pushes[used++] : Json::object();
    };
    Json mine = next_mine();
    auto next_theirs = [&] {
        Json push = other.next("push_active_games");
        return push["updates"].empty() ? Json::object() : push["updates"][0];
    };
    Json theirs = next_theirs();
    const std::string uid = mine.value("game_uid", "");
    ASSERT_FALSE(uid.empty());
    for (int turn = 0; !mine.contains("game_state"); ++turn) {
        ASSERT_LT(turn, 300) << "the duel does not end";
        const Action m0 = pickers[0].pick(mine["game_view"]);
        ASSERT_EQ(
            call([&](ReplyCallback cb) { return net().submit_move(uid, m0, std::nullopt, cb); }),
            200);
        const Action m1 = pickers[1].pick(theirs["game_view"]);
        ASSERT_EQ(other.call(other.protocol.create_submit_move_call(uid, m1)).value("api_code", 0),
                  200);
        mine = next_mine();
        theirs = next_theirs();
    }
    GameState stored;
    ASSERT_TRUE(stored.init_json(global().get_rules(), mine["game_state"]));
    ASSERT_FALSE(stored.winners().empty());

    reach("match_history");
    ASSERT_TRUE(wait_rows(1));
    ASSERT_TRUE(h.click(row_path(0, "watch_button")));
    settle();
    ASSERT_EQ(current_name(), "game");
    step_to_the_end(*this, h, stored, false);
    ASSERT_EQ(current_name(), "game_results");
    auto* table = element<GameHistory>("ui/game_history");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->history, stored.history());
    EXPECT_EQ(table->state()->as_json(), mine["game_state"]);
    const int viewer = 0;  // the first to queue is player 0 of the stored duel
    EXPECT_EQ(element<Label>("ui/title_label")->get_text(),
              results_outcome(stored.winners(), viewer).title);
}

// The final state of a finished duel of the AI backend, replayed to its end, gives turn by
// turn the states of its history, and refuses to step past the end.
TEST(ReplayBackendTest, AFinishedAiDuelReplaysToItsStatesTurnByTurn) {
    TempDir dir;
    Global g(dir.path(), DUEL_TEST_RES_DIR);
    g.load();
    auto [state, winner] = decisive_duel(11);
    ASSERT_TRUE(state);
    auto ai = std::make_unique<RandomAiBackend>();
    ai->state = state;
    ASSERT_TRUE(ai->get_state());
    const Json stored = ai->get_state()->as_json();
    const std::vector<DuelCore> expected = states_turn_by_turn(*state);
    for (int viewer : {0, 1}) {
        SCOPED_TRACE(viewer);
        auto replay = ReplayBackend::create(g.get_rules(), stored, viewer, "AI");
        ASSERT_TRUE(replay);
        EXPECT_TRUE(replay->read_only);
        std::vector<TurnEvents> updates;
        replay->register_update_callback(
            [&](std::shared_ptr<GameView> view, const TurnEvents& turn) {
                EXPECT_EQ(view->view_player_id(), viewer);
                updates.push_back(turn);
            });
        EXPECT_EQ(replay->get_view()->state().core(), expected[0]);
        for (size_t turn = 1; turn < expected.size(); ++turn) {
            EXPECT_EQ(replay->get_state(), nullptr);
            ASSERT_TRUE(replay->submit_action({"anything"}));
            EXPECT_EQ(replay->replay_state().core(), expected[turn]);
        }
        EXPECT_FALSE(replay->submit_action({}));
        EXPECT_EQ(updates.size(), expected.size() - 1);
        ASSERT_NE(replay->get_state(), nullptr);
        EXPECT_EQ(replay->get_state()->as_json(), stored);
    }
    // Another viewer, a state another rule set wrote, or a history that leads elsewhere.
    Json drifted = stored;
    drifted["players"][0]["hp"] = drifted["players"][0]["hp"].get<int>() + 1;
    EXPECT_FALSE(ReplayBackend::create(g.get_rules(), stored, 2, "AI"));
    EXPECT_FALSE(ReplayBackend::create(g.get_rules(), Json{{"players", 3}}, 0, "AI"));
    EXPECT_FALSE(ReplayBackend::create(g.get_rules(), drifted, 0, "AI"));
}

}  // namespace
}  // namespace duel::test
