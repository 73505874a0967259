// The results screen: the outcome chosen from the winners as the viewer sees them.
#include "scenes/game_results.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

// The first matching row wins: two winners, none (a forfeit), the viewer, the other player.
TEST(ResultsOutcome, FirstMatchingRowFromTheViewersSide) {
    struct Case {
        std::vector<int> winners;
        int viewer;
        const char* music;
        const char* title;
        const char* detail;
        int winner;
    } cases[] = {
        {{0, 1}, 0, "title", "Draw.", "[center]It's a tie![/center]", -1},
        {{1, 0}, 1, "title", "Draw.", "[center]It's a tie![/center]", -1},
        {{}, 0, "title", "Victory!", "[center]By forfeit.[/center]", 0},
        {{}, 1, "title", "Victory!", "[center]By forfeit.[/center]", 1},
        {{0}, 0, "title", "Victory!", "[center]Congratulations![/center]", 0},
        {{1}, 1, "title", "Victory!", "[center]Congratulations![/center]", 1},
        {{1}, 0, "sad", "Defeat.", "[center]Better luck next time.[/center]", 1},
        {{0}, 1, "sad", "Defeat.", "[center]Better luck next time.[/center]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "winners " << c.winners.size() << " viewer " << c.viewer);
        const ResultsOutcome outcome = results_outcome(c.winners, c.viewer);
        EXPECT_EQ(outcome.music, c.music);
        EXPECT_EQ(outcome.title, c.title);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_EQ(outcome.winner, c.winner);
    }
}

}  // namespace
}  // namespace duel
