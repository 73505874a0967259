// The local backends through the backend contract: whole duels, the AI's books, the start
// delay, the tutorial's script, and the finished AI duel queued in the saved data file.
#include "backends/random_ai.h"
#include "backends/tutorial.h"
#include "global/data_dir.h"
#include "global/global.h"
#include "platform/json.h"
#include "platform/test_harness.h"
#include "rules/game_view.h"
#include "rules/strategy.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace duel {
namespace {

// Runs the AI and tutorial backends through the calls a screen makes: callbacks are registered,
// `submit_books` opens the duel, and `submit_action` is repeated until `get_state` stops returning
// null. Each test gets its own data directory, a loaded `Global` and a harness whose frames and
// clock move only when the test says so. Whole duels share `play_to_the_end`, which holds both
// backends to the same rules, while the other tests pin down delays, refusals, seeding and saving.
// The AI chooses over several frames, so a test that expects a turn to resolve inside
// `submit_action` must first run `let_the_ai_think`.
class LocalBackends : public ::testing::Test {
protected:
    LocalBackends() : global_(temp_.path() / "data", DUEL_TEST_RES_DIR) { global_.load(); }

    // Frames while the AI thinks, as while a player chooses; false if it never finishes.
    bool let_the_ai_think(RandomAiBackend& ai) {
        // Readiness is tested before each frame, so an AI that has already chosen costs no frame.
        // The cap turns an AI that never finishes into a failed assertion in the caller instead of
        // a hang.
        for (int frame = 0; frame < 2000; ++frame) {
            if (ai.ai.ready()) return true;
            h_.frame();
        }
        return false;
    }

    // Plays the duel to its end through the contract only, checking on every turn that the
    // update arrives inside `submit_action` (the AI given the frames to think first) and that
    // views are fresh views of player 0.
    void play_to_the_end(Backend& backend) {
        // Null for the tutorial backend, which therefore skips the wait for a choice further down.
        auto* ai = dynamic_cast<RandomAiBackend*>(&backend);
        int started = 0;
        backend.register_started_callback([&started] { ++started; });
        bool inside_submit = false;
        int updates = 0;
        std::shared_ptr<GameView> last_update_view;
        // The callback holds references to locals of this function, so a caller must not play
        // another turn on the same backend afterwards without registering a callback of its own.
        backend.register_update_callback(
            [&](std::shared_ptr<GameView> view, const TurnEvents& turn) {
                EXPECT_TRUE(inside_submit) << "the update comes before submit_action returns";
                EXPECT_FALSE(turn.events.empty());
                // The view already includes the resolved turn as its last history entry. This has
                // to be read before the view is moved away below.
                EXPECT_EQ(turn.actions, view->history().back()) << "the turn the events resolve";
                last_update_view = std::move(view);
                ++updates;
            });
        EXPECT_EQ(backend.get_view(), nullptr) << "no duel before submit_books";
        backend.submit_books({"regulation", "refinement"});
        EXPECT_EQ(started, 1);

        // The local player decides from the view alone, and its fixed seed keeps its choices the
        // same from run to run.
        Strategy local_player;
        local_player.init_random_strategy(backend.rules);
        local_player.seed(7);
        int turns = 0;
        // A null state means the duel is still running. A fatal assertion in this loop leaves only
        // this helper: the calling test carries on with its own checks.
        while (!backend.get_state()) {
            ASSERT_LT(turns, 200) << "the duel never ended";
            std::shared_ptr<GameView> view = backend.get_view();
            ASSERT_NE(view, nullptr);
            // `view` keeps the first object alive during the second call, so the two addresses can
            // differ only because the objects do, and a freed address cannot be reused.
            EXPECT_NE(view, backend.get_view()) << "a new view on every call";
            EXPECT_EQ(view->view_player_id(), 0);
            // Turn numbers start at 1: with no turn played the view says 1, and after the first
            // accepted action the update's view says 2.
            EXPECT_EQ(view->turn_number(), turns + 1);
            if (ai) {
                ASSERT_TRUE(let_the_ai_think(*ai));
            }
            // Raised only around the call, so an update delivered from a frame, or after the call
            // has returned, fails the check in the callback.
            inside_submit = true;
            const bool accepted = backend.submit_action(local_player.get_action(*view));
            inside_submit = false;
            ASSERT_TRUE(accepted);
            ++turns;
            // Exactly one update for each accepted action, the one that ends the duel included.
            ASSERT_EQ(updates, turns);
            ASSERT_NE(last_update_view, nullptr);
            EXPECT_EQ(last_update_view->turn_number(), turns + 1);
        }
        std::shared_ptr<GameState> final_state = backend.get_state();
        EXPECT_FALSE(final_state->winners().empty());
        // Unlike views, the final state is the same object on every call.
        EXPECT_EQ(final_state, backend.get_state()) << "the backend's own state object";
        EXPECT_EQ(int(final_state->history().size()), turns);
        EXPECT_EQ(backend.get_current_move(), std::nullopt);
        EXPECT_EQ(backend.get_opponent(), nullptr);
        EXPECT_FALSE(backend.forfeited);
    }

    // The order of these members matters: `global_` is built from the path of `temp_`, and since
    // members are destroyed in reverse, the directory outlives the `Global` that uses it.
    test::TempDir temp_;
    Global global_;
    TestHarness h_;
};

TEST_F(LocalBackends, WholeAiDuelThroughTheContract) {
    RandomAiBackend ai;
    EXPECT_EQ(ai.rules, global_.get_default_rules()) << "the newest set itself, not a copy";
    EXPECT_EQ(ai.get_time_limit(), 60);
    play_to_the_end(ai);
}

TEST_F(LocalBackends, WholeTutorialDuelThroughTheContract) {
    auto tutorial = std::make_unique<TutorialBackend>();
    // Ownership moves to `global_.backend` below; this pointer stays good as long as the backend
    // is held there.
    TutorialBackend* raw = tutorial.get();
    ASSERT_TRUE(raw->rules && raw->rules->is_loaded());
    EXPECT_NE(raw->rules, global_.get_default_rules()) << "a rule set of its own";
    EXPECT_EQ(raw->rules->get_version(), global_.get_default_rules()->get_version());
    EXPECT_EQ(raw->get_time_limit(), 0);
    global_.backend = std::move(tutorial);
    EXPECT_EQ(global_.get_rules(), raw->rules) << "its rule set is in force while it is held";
    play_to_the_end(*raw);
    raw->leave_game();
    EXPECT_NE(raw->get_state(), nullptr) << "leaving the tutorial does nothing";
    EXPECT_TRUE(global_.unsubmitted_games.empty()) << "the tutorial duel is reported nowhere";
}

TEST_F(LocalBackends, AiBooksAreThreeDistinctIdsOfTheRuleSet) {
    RandomAiBackend ai;
    ai.submit_books({"bloodlust"});
    ASSERT_NE(ai.state, nullptr);
    const std::vector<std::string> ids = ai.rules->book_ids();
    std::set<std::string> chosen;
    // Player 1 is the AI and player 0 the local side. Collecting the ids in a set exposes
    // duplicates, since a repeated book would leave fewer than three entries.
    for (const Book* book : ai.state->players()[1].books) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), book->get_id()), ids.end());
        chosen.insert(book->get_id());
    }
    EXPECT_EQ(chosen.size(), 3u);
    ASSERT_EQ(ai.state->players()[0].books.size(), 1u);
    EXPECT_EQ(ai.state->players()[0].books[0]->get_id(), "bloodlust");
}

// Each draw takes 3 of 7 ids, so each id should turn up in about 30000 of the 70000 draws, a share
// of 0.4286. The tolerance of 0.01 is 700 draws, more than five standard deviations (about 131
// draws each), and the fixed seed makes the result repeatable.
TEST(AiBookDraw, EachOfSevenBooksInThreeOfSevenDraws) {
    const std::vector<std::string> ids{"a", "b", "c", "d", "e", "f", "g"};
    Random random(12345);
    std::map<std::string, int> counts;
    const int draws = 70000;
    for (int n = 0; n < draws; ++n) {
        std::vector<std::string> chosen = RandomAiBackend::draw_books(ids, random);
        ASSERT_EQ(chosen.size(), 3u);
        ASSERT_EQ(std::set<std::string>(chosen.begin(), chosen.end()).size(), 3u);
        for (const std::string& id : chosen) ++counts[id];
    }
    // An id that was never drawn has no entry in the map and would slip past the loop below, so
    // the number of entries is checked first.
    ASSERT_EQ(counts.size(), ids.size());
    for (const auto& [id, count] : counts) {
        SCOPED_TRACE(id);
        EXPECT_NEAR(double(count) / draws, 3.0 / 7.0, 0.01);
    }
}

TEST(AiBookDraw, FewerThanThreeBooksGivesAllOfThem) {
    Random random(1);
    const std::vector<std::vector<std::string>> cases{{}, {"a"}, {"a", "b"}, {"a", "b", "c"}};
    // Comparing whole vectors also pins the order: with three books or fewer the ids come back as
    // they were given.
    for (const auto& ids : cases) EXPECT_EQ(RandomAiBackend::draw_books(ids, random), ids);
}

TEST_F(LocalBackends, StartDelayShowsNoViewUntilItEnds) {
    RandomAiBackend ai;
    ai.do_debug_timer = true;
    int started = 0, signalled = 0;
    ai.register_started_callback([&started] { ++started; });
    ai.debug_timer.connect_unowned([&signalled] { ++signalled; });
    ai.submit_books({"tricks"});
    EXPECT_EQ(ai.get_view(), nullptr) << "the book screen shows the waiting screen";
    // 1990 ms and then 10 more put the end of the delay after 1990 ms and no later than 2000 ms.
    h_.advance_ms(1990);
    EXPECT_EQ(ai.get_view(), nullptr);
    EXPECT_EQ(started, 0);
    h_.advance_ms(10);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(started, 1);
    ASSERT_NE(ai.get_view(), nullptr);
    h_.advance_ms(3000);
    EXPECT_EQ(started, 1) << "one-shot";
}

TEST_F(LocalBackends, LeavingDuringTheDelayStartsNothing) {
    RandomAiBackend ai;
    ai.do_debug_timer = true;
    int started = 0;
    ai.register_started_callback([&started] { ++started; });
    ai.submit_books({"tricks"});
    h_.advance_ms(500);
    ai.leave_game();
    // Brings the clock to 2500 ms, past the point where the delay would have ended. The state
    // stays null because the duel is created only when the delay runs out.
    h_.advance_ms(2000);
    EXPECT_EQ(ai.state, nullptr);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(ai.get_view(), nullptr);
}

TEST_F(LocalBackends, ReleasedDuringTheDelayNeverCallsBack) {
    // Declared outside the block so that the callback's reference would still be valid if a timer
    // fired after the backend was released.
    int started = 0;
    {
        auto ai = std::make_unique<RandomAiBackend>();
        ai->do_debug_timer = true;
        ai->register_started_callback([&started] { ++started; });
        ai->submit_books({"tricks"});
        h_.advance_ms(1000);
        global_.backend = std::move(ai);
        global_.remove_backend();
    }
    h_.advance_ms(2000);
    EXPECT_EQ(started, 0);
}

TEST_F(LocalBackends, TutorialPlaysItsScriptThenItsLastEntry) {
    TutorialBackend tutorial;
    tutorial.submit_books({"regulation"});
    ASSERT_NE(tutorial.state, nullptr);
    ASSERT_EQ(tutorial.state->players()[1].books.size(), 1u);
    EXPECT_EQ(tutorial.state->players()[1].books[0]->get_id(), "bloodlust");

    // The guided turns, a refused action, then free play with the empty action.
    struct Step {
        Action local;
        bool accepted;
        Action expected_opponent;
    };
    // The second step is refused, so the third still gets the script's second entry. From the
    // fourth accepted turn on, the answer stays a single "bloodlust_1".
    const Step steps[] = {
        {{"regulation_tech", "regulation_1"}, true, {"bloodlust_tech", "bloodlust_1"}},
        {{"no_such_spell"}, false, {}},
        {{"regulation_1", "regulation_tech", "regulation_2"},
         true,
         {"bloodlust_tech", "bloodlust_1", "bloodlust_1"}},
        {{"regulation_1", "regulation_1", "regulation_1", "regulation_1"}, false, {}},
        {{}, true, {"bloodlust_1", "bloodlust_1"}},
        {{}, true, {"bloodlust_1"}},
        {{}, true, {"bloodlust_1"}},
        {{}, true, {"bloodlust_1"}},
    };
    int accepted = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(accepted);
        EXPECT_EQ(tutorial.submit_action(step.local), step.accepted);
        if (step.accepted) ++accepted;
        EXPECT_EQ(tutorial.turn, accepted) << "a refused action does not consume an entry";
        ASSERT_EQ(int(tutorial.state->history().size()), accepted);
        // After a refusal the last history entry belongs to the previous turn, so there is no new
        // answer to compare.
        if (step.accepted) {
            EXPECT_EQ(tutorial.state->history().back()[1], step.expected_opponent);
        }
    }
}

TEST_F(LocalBackends, ADrawEndsTheDuelWithTwoWinners) {
    TutorialBackend tutorial;
    tutorial.scripted_actions = {{}};  // both sides pass: they fall together
    tutorial.submit_books({"tricks"});
    int turns = 0;
    while (!tutorial.get_state()) {
        ASSERT_LT(turns++, 200);
        ASSERT_TRUE(tutorial.submit_action({}));
    }
    std::vector<int> winners = tutorial.get_state()->winners();
    // Sorted so that the check does not depend on the order in which the winners are listed.
    std::sort(winners.begin(), winners.end());
    EXPECT_EQ(winners, (std::vector<int>{0, 1}));
}

TEST_F(LocalBackends, FinishedAiDuelOfflineIsQueuedAndSavedAtOnce) {
    // Precondition of the whole test: with no network object, the finished duel has to go to the
    // queue.
    ASSERT_EQ(global_.network, nullptr);
    RandomAiBackend ai;
    play_to_the_end(ai);
    ASSERT_EQ(global_.unsubmitted_games.size(), 1u);
    const UnsubmittedGame& queued = global_.unsubmitted_games[0];
    EXPECT_EQ(queued.version, Global::version_to_string(*global_.app_version));
    EXPECT_EQ(*queued.state, ai.get_state()->as_json());

    // Read straight after the duel with no save requested here, so the entry can be in the file
    // only if finishing the duel wrote it.
    std::optional<std::string> line = read_first_line(global_.saved_data_path());
    ASSERT_TRUE(line);
    std::optional<Json> saved = parse_object(*line);
    ASSERT_TRUE(saved);
    // A saved entry is an array of version, state and game id, in that order; the reload below
    // takes the state from index 1.
    EXPECT_EQ((*saved)["unsubmitted_games"],
              Json::array({Json::array({queued.version, *queued.state, queued.game_id})}));
    EXPECT_EQ(queued.game_id.size(), 32u) << "16 random bytes in hexadecimal";
    // The queued state is a whole duel the rules library can load again.
    GameState reloaded;
    EXPECT_TRUE(reloaded.init_json(global_.get_rules(), (*saved)["unsubmitted_games"][0][1]));
    EXPECT_EQ(reloaded.winners(), ai.get_state()->winners());
}

TEST_F(LocalBackends, ACommitBeforeTheAiHasChosenResolvesInTheFrameItHas) {
    RandomAiBackend ai;
    int updates = 0;
    ai.register_update_callback(
        [&updates](std::shared_ptr<GameView>, const TurnEvents&) { ++updates; });
    ai.submit_books({"bloodlust", "tricks"});
    // No frames have run since the books were submitted, so the move is accepted and held until
    // the AI has chosen. A second move is refused in the meantime.
    ASSERT_TRUE(ai.submit_action({"bloodlust_tech", "bloodlust_1"}));
    EXPECT_EQ(updates, 0) << "the AI is still choosing";
    EXPECT_FALSE(ai.submit_action({})) << "one move a turn";
    int frames = 0;
    while (updates == 0 && frames < 2000) {
        h_.frame();
        ++frames;
    }
    EXPECT_EQ(updates, 1);
    EXPECT_GT(frames, 1) << "the choice is spread over frames";
    ASSERT_EQ(ai.state->history().size(), 1u);
    EXPECT_EQ(ai.state->history()[0][0], (Action{"bloodlust_tech", "bloodlust_1"}));
    EXPECT_TRUE(ai.ai.choosing()) << "the next turn's choice has begun";
}

TEST_F(LocalBackends, TheSeedSettingPlaysTheSameDuel) {
    // Both backends seeded alike draw the same books and answer the same moves.
    global_.seed = 5;
    // Built after the seed is set. Both then get the same books and empty moves, so a difference
    // in the final JSON can come only from the AI side.
    std::array<RandomAiBackend, 2> ai;
    for (RandomAiBackend& backend : ai) {
        backend.submit_books({"regulation"});
        for (int turn = 0; turn < 3 && !backend.get_state(); ++turn) {
            ASSERT_TRUE(let_the_ai_think(backend));
            ASSERT_TRUE(backend.submit_action({}));
        }
    }
    EXPECT_EQ(ai[0].state->as_json(), ai[1].state->as_json());
}

TEST_F(LocalBackends, TheAiPlaysAtTheSavedLevelAndIsNamedByIt) {
    global_.ai_difficulty = "hard";
    // A new backend is made after each change of the setting, so this shows the level being picked
    // up by new backends and says nothing about one already in play.
    EXPECT_EQ(RandomAiBackend().ai.level(), Strategy::Level::HARD);
    EXPECT_EQ(RandomAiBackend().ai_name, "Hard AI");
    global_.ai_difficulty = "easy";
    EXPECT_EQ(RandomAiBackend().ai.level(), Strategy::Level::EASY);
    EXPECT_EQ(RandomAiBackend().ai_name, "Easy AI");
}

TEST_F(LocalBackends, AfterLeavingTheAiAnswersAsIfNoDuelExisted) {
    RandomAiBackend ai;
    ai.submit_books({"contrition", "enticement"});
    ASSERT_NE(ai.get_view(), nullptr);
    ASSERT_TRUE(let_the_ai_think(ai));
    ASSERT_TRUE(ai.submit_action({}));
    ai.leave_game();
    EXPECT_EQ(ai.get_view(), nullptr);
    EXPECT_EQ(ai.get_state(), nullptr);
    EXPECT_FALSE(ai.submit_action({}));
    // The state object is still held after leaving, with its one played turn, although `get_view`
    // and `get_state` now return null.
    EXPECT_EQ(ai.state->history().size(), 1u) << "nothing changes";
}

TEST_F(LocalBackends, RefusedAiActionChangesNothing) {
    RandomAiBackend ai;
    int updates = 0;
    ai.register_update_callback(
        [&updates](std::shared_ptr<GameView>, const TurnEvents&) { ++updates; });
    EXPECT_FALSE(ai.submit_action({})) << "no duel yet";
    ai.submit_books({"bloodlust"});
    // The spell belongs to a book this player did not bring.
    EXPECT_FALSE(ai.submit_action({"regulation_1"}));
    EXPECT_FALSE(ai.submit_action({"bloodlust_1", "bloodlust_1", "bloodlust_1", "bloodlust_1"}));
    EXPECT_EQ(ai.state->history().size(), 0u);
    EXPECT_EQ(updates, 0);
    ai.register_update_callback(nullptr);
    EXPECT_TRUE(ai.submit_action({}));
    EXPECT_EQ(updates, 0) << "registering null removes the callback";
}

}  // namespace
}  // namespace duel
