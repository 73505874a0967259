// The results screen: the outcome chosen from the winners as the viewer sees them.
#include "scenes/game_results.h"

#include "backends/random_ai.h"
#include "components/game_history.h"
#include "global/scene_loader.h"
#include "global/sound.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/rich_text_label.h"
#include "platform/scroll_container.h"
#include "screen_fixture.h"
#include "tour.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

// The first matching row wins: two winners, none (a forfeit the server names, by either side,
// or no result), the viewer, the other player. A forfeit named beside winners changes nothing.
TEST(ResultsOutcome, FirstMatchingRowFromTheViewersSide) {
    // `winners`, `forfeiter` and the expected `winner` are player ids, not sides, and -1 stands
    // for nobody. With no winners, viewer 0 and forfeiter 1, the win goes to the other player, 0,
    // so the viewer reads "Victory!"; with forfeiter 0 the winner is 1 and the same viewer reads
    // "Defeat.". The last two cases name forfeiter 1 beside a winner: {1} seen by 0 is still an
    // ordinary defeat, although the forfeit alone would have made it a victory.
    struct Case {
        std::vector<int> winners;
        int viewer;
        int forfeiter;
        const char* music;
        const char* title;
        const char* detail;
        int winner;
    } cases[] = {
        {{0, 1}, 0, -1, "title", "Draw.", "[center]It's a tie![/center]", -1},
        {{1, 0}, 1, -1, "title", "Draw.", "[center]It's a tie![/center]", -1},
        {{}, 0, 1, "title", "Victory!", "[center]By forfeit.[/center]", 0},
        {{}, 1, 0, "title", "Victory!", "[center]By forfeit.[/center]", 1},
        {{}, 0, 0, "sad", "Defeat.", "[center]By forfeit.[/center]", 1},
        {{}, 1, 1, "sad", "Defeat.", "[center]By forfeit.[/center]", 0},
        {{}, 0, -1, "title", "Duel over.", "[center]No result.[/center]", -1},
        {{}, 1, -1, "title", "Duel over.", "[center]No result.[/center]", -1},
        {{0}, 0, -1, "title", "Victory!", "[center]Congratulations![/center]", 0},
        {{1}, 1, -1, "title", "Victory!", "[center]Congratulations![/center]", 1},
        {{1}, 0, -1, "sad", "Defeat.", "[center]Better luck next time.[/center]", 1},
        {{0}, 1, -1, "sad", "Defeat.", "[center]Better luck next time.[/center]", 0},
        {{1}, 0, 1, "sad", "Defeat.", "[center]Better luck next time.[/center]", 1},
        {{0}, 0, 1, "title", "Victory!", "[center]Congratulations![/center]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "winners " << c.winners.size() << " viewer " << c.viewer
                                        << " forfeiter " << c.forfeiter);
        const ResultsOutcome outcome = results_outcome(c.winners, c.viewer, c.forfeiter);
        EXPECT_EQ(outcome.music, c.music);
        EXPECT_EQ(outcome.title, c.title);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_EQ(outcome.winner, c.winner);
    }
}

// The `ScreenFixture` base starts the services and loads the rules before a test body runs, so
// `show` can rely on `global()`. It also provides the harness `h`.
class GameResultsScreen : public ::testing::Test, protected test::ScreenFixture {
protected:
    GameResultsScreen() {}
    // The screen over a finished duel of the AI backend, whose local player is 0.
    GameResults* show(std::shared_ptr<GameState> state) {
        auto backend = std::make_unique<RandomAiBackend>();
        backend->state = std::move(state);
        // Has to be in place before the screen is made: nothing else passes the duel to it.
        // Assigning also destroys the backend of an earlier call, so a test that shows several
        // screens frees the old one first.
        global().backend = std::move(backend);
        std::unique_ptr<Node> made = Layouts::instantiate("scenes/game_results");
        // The root takes ownership, and the caller gets a borrowed pointer that is null when the
        // layout's root is not a `GameResults`.
        auto* screen = dynamic_cast<GameResults*>(made.get());
        if (screen) h.root().add_child(std::move(made));
        h.frame();
        return screen;
    }
    // Accepts either kind of label, so a test need not know which one the layout uses. Anything
    // else gives a text that no expectation matches.
    std::string text(GameResults* screen, const char* path) {
        Node* node = screen->get_node(path);
        if (auto* label = dynamic_cast<Label*>(node)) return label->get_text();
        if (auto* rich = dynamic_cast<RichTextLabel*>(node)) return rich->get_text();
        return "<missing>";
    }
};

// Three real duels: the local player wins, loses, or both fall in the same turn.
TEST_F(GameResultsScreen, NamesTheOutcomeAndTellsTheDuelTurnByTurn) {
    // The outcomes depend on the seeds together with the default books, the rules and the AI's
    // choices, so a change to any of these can call for new seeds. The passive duel never asks its
    // AIs for an action, so its seed has no influence on what is played.
    struct Case {
        test::Players players;
        uint64_t seed;
        const char* title;
        const char* music;
        int winner;
        const char* tour;
    } cases[] = {
        {test::Players::RANDOM, 1, "Victory!", "title", 0, "50-results-victory"},
        {test::Players::RANDOM, 13, "Defeat.", "sad", 1, "51-results-defeat"},
        {test::Players::PASSIVE, 1, "Draw.", "title", -1, "52-results-draw-scrolled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::shared_ptr<GameState> state = test::played_duel(c.players, c.seed);
        // The duel is played with the default cap of 1000 turns; a winner in the list shows that
        // it really ended and was not cut off.
        ASSERT_FALSE(state->winners().empty());
        GameResults* screen = show(state);
        ASSERT_NE(screen, nullptr);
        EXPECT_FALSE(h.log().contains("Bind:"));
        EXPECT_EQ(text(screen, "ui/title_label"), c.title);
        // For the draw the state lists its winners, yet the screen holds -1, since no single
        // player won.
        EXPECT_EQ(screen->winner, c.winner);
        EXPECT_EQ(global().sound->current_music_name, std::optional<std::string>(c.music));
        EXPECT_NE(screen->get_node("ui/results_text"), nullptr);
        auto* table = dynamic_cast<GameHistory*>(screen->get_node("ui/game_history"));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->view_player_id(), 0);
        EXPECT_EQ(table->rows()->child_count(), state->history().size());
        h.advance_seconds(0.6);  // the title's entrance
        // Only the draw is scrolled before its picture; the other two are taken with the table
        // where it opened.
        if (c.winner == -1) {
            // The middle of the table, as a player who scrolled down would see it.
            ScrollContainer* scroll = table->scroll_container();
            scroll->set_v_scroll(scroll->scroll_max().y / 2);
            EXPECT_GT(scroll->get_v_scroll(), 0) << "a draw by fatigue is longer than the view";
            h.frame();
        }
        // An expectation and not an assertion, so a failed picture still lets the screen be freed
        // and the remaining cases run.
        EXPECT_TRUE(tour_shot(h, c.tour));
        // The frame after this lets the queued removal happen before the next case adds its screen
        // to the same root and replaces the backend this one was shown with.
        screen->queue_free();
        h.frame();
    }
}

// The table scrolls by the wheel over it and by the list keys, as a desktop list does.
TEST_F(GameResultsScreen, TheTableScrollsByTheWheelAndTheListKeys) {
    GameResults* screen = show(test::played_duel(test::Players::PASSIVE, 1));
    ASSERT_NE(screen, nullptr);
    auto* table = dynamic_cast<GameHistory*>(screen->get_node("ui/game_history"));
    ASSERT_NE(table, nullptr);
    h.advance_seconds(0.6);
    ScrollContainer* scroll = table->scroll_container();
    const float max = scroll->scroll_max().y;
    // More than two lines of room are needed, or the wheel step below would be cut off at the end
    // of the table and the exact offsets would not hold.
    ASSERT_GT(max, 2 * WHEEL_LINE_PIXELS) << "a draw by fatigue is longer than the view";
    const Vec2 over = scroll->center();
    // A negative wheel value moves down the table: -2 brings the offset from 0 to two lines, and
    // the +1 that follows takes it back to one.
    h.app().push_event(AppEvent::wheel_at(over, {0, -2}));
    h.frame();
    EXPECT_EQ(scroll->get_v_scroll(), 2 * WHEEL_LINE_PIXELS);
    h.app().push_event(AppEvent::wheel_at(over, {0, 1}));
    h.frame();
    EXPECT_EQ(scroll->get_v_scroll(), WHEEL_LINE_PIXELS);
    // Had the table taken this event, the offset would have gone from one line to two.
    h.app().push_event(AppEvent::wheel_at({4, 4}, {0, -1}));  // not over the table
    h.frame();
    EXPECT_EQ(scroll->get_v_scroll(), WHEEL_LINE_PIXELS);
    struct Case {
        Key key;
        float want;
    };
    // Each key starts where the previous one left off, so the order matters: END goes to the
    // bottom, UP one line back from there, HOME to 0, and DOWN from 0 to exactly one line.
    for (Case c : {Case{Key::END, max}, Case{Key::UP, max - WHEEL_LINE_PIXELS}, Case{Key::HOME, 0},
                   Case{Key::DOWN, WHEEL_LINE_PIXELS}}) {
        // Nothing in this test clicks the table first, so the keys have to reach it without that.
        h.app().push_event(AppEvent::key_press(c.key));
        h.frame();
        EXPECT_EQ(scroll->get_v_scroll(), c.want);
    }
}

TEST_F(GameResultsScreen, BackGoesBackwardsToTheTitleAndKeepsTheBackendForIt) {
    GameResults* screen = show(test::played_duel(test::Players::RANDOM, 1));
    ASSERT_NE(screen, nullptr);
    auto* back = screen->get_node_as<Control>("ui/back_button");
    // No frames are run between the click and the checks, so they look at the scene change while
    // it is still under way. That is the moment when the backend must still exist; `RoadFlow`
    // checks that it is gone once the title has been reached.
    h.click(back->center());
    EXPECT_TRUE(global().scene_loader->is_changing());
    EXPECT_TRUE(global().scene_loader->playing_backwards);
    EXPECT_NE(global().backend, nullptr) << "the title drops it";
}

}  // namespace
}  // namespace duel
