// The turn table: the health replayed from the books and turns, the health cells' texts, and
// the rows drawn for the viewer's side.
#include "components/game_history.h"
#include "components/spell_button_list.h"
#include "global/global.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/test_harness.h"
#include "rules/game_state.h"
#include "screen_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

// Fixture for a bare `GameHistory`. The tests either give it a state to replay through `set_state`
// or fill `health_history` by hand and call `health_helper` on a cell. The table drawn from the
// layout is left to the derived fixture further down.
class GameHistoryTest : public ::testing::Test {
protected:
    GameHistoryTest() : global_(temp_.path(), DUEL_TEST_RES_DIR) { global_.load(); }

    // `turns` is a cap: the duel stops earlier once there is a winner, so callers read the real
    // length from `history().size()`. The seed fixes both AIs, which get `seed * 2` and `seed * 2
    // + 1`: seed 7 gives 14 and 15.
    std::shared_ptr<GameState> played_duel(int turns, uint64_t seed) {
        return test::played_duel(test::Players::GREEDY, seed, turns,
                                 {{{"bloodlust", "regulation"}, {"conjuration", "tricks"}}});
    }

    // A health cell as the row template holds it: `label` and `delta_label`.
    Control* health_cell() {
        // The cell belongs to the harness root and the caller only borrows the pointer. The
        // placeholder texts let a test tell a label that was left alone from one that was written.
        Control* cell = h_.root().emplace_child<Control>("cell");
        cell->emplace_child<Label>("label", "old");
        cell->emplace_child<Label>("delta_label", "old delta");
        return cell;
    }
    // The cast is unchecked, so `name` must be a `Label` child of the cell, as both children made
    // by `health_cell` are.
    static std::string text_of(Control* cell, const char* name) {
        return static_cast<Label*>(cell->find_child(name))->get_text();
    }

    // Must stay declared before `global_`, whose constructor takes this directory's path; members
    // are built in the order of declaration.
    test::TempDir temp_;
    Global global_;
    TestHarness h_;
};

TEST_F(GameHistoryTest, ReplayRecordsHealthBeforeTheFirstTurnAndAfterEach) {
    std::shared_ptr<GameState> state = played_duel(8, 7);
    ASSERT_FALSE(state->history().empty());
    GameHistory history;
    history.set_state(state);

    EXPECT_EQ(history.history, state->history());
    // Entry 0 is the health before any turn and entry i + 1 the health after turn i, so a duel of
    // 8 turns has 9 entries.
    ASSERT_EQ(history.health_history.size(), state->history().size() + 1);
    const int start_hp = global_.get_rules()->data()->start_hp;
    EXPECT_EQ(history.health_history.front(), (GameHistory::HealthPair{start_hp, start_hp}));
    EXPECT_EQ(history.health_history.back(),
              (GameHistory::HealthPair{state->players()[0].hp, state->players()[1].hp}))
        << "the replay ends where the duel ended";
    // Without this check a duel in which nobody is hurt would let the comparisons above pass on a
    // replay that merely repeats the starting health.
    bool changed = false;
    for (const auto& pair : history.health_history)
        changed |= pair[0] != start_hp || pair[1] != start_hp;
    EXPECT_TRUE(changed) << "the fixture's duel should move someone's health";
}

TEST_F(GameHistoryTest, NoTurnAndNoState) {
    GameHistory history;
    auto fresh = std::make_shared<GameState>();
    ASSERT_TRUE(fresh->init(global_.get_rules(), {{{"bloodlust"}, {"tricks"}}}));
    history.set_state(fresh);
    EXPECT_TRUE(history.history.empty());
    ASSERT_EQ(history.health_history.size(), 1u) << "only the health before the first turn";

    // Comes after a real state on purpose: the null state has to clear the one health entry left
    // by the call above, not just leave an empty table empty.
    history.set_state(nullptr);
    EXPECT_TRUE(history.history.empty());
    EXPECT_TRUE(history.health_history.empty());
}

// health_helper's texts, one case per line: the health before the turn and its change.
TEST_F(GameHistoryTest, HealthCellTexts) {
    struct Case {
        std::vector<GameHistory::HealthPair> health;
        // The turn's row. The label is the player's health at `index`, and the delta needs the
        // entry at `index + 1`. In the third case player 1 goes from 5 to -3: the next value is
        // raised to 0, so the delta is 0 - 5 = -5 and not -8.
        size_t index;
        int player;
        const char* label;
        const char* delta;  // "old delta": not touched
        bool visible;
    } cases[] = {
        {{{40, 40}, {33, 40}}, 0, 0, "40", "-7", true},
        {{{40, 40}, {33, 40}}, 0, 1, "40", "+0", true},
        {{{40, 12}, {38, 5}, {30, -3}}, 1, 1, "5", "-5", true},  // below zero counts as 0
        {{{10, 10}, {14, 10}}, 0, 0, "10", "+4", true},
        {{{40, 40}, {33, 40}}, 1, 0, "33", "old delta", true},  // no next entry
        {{{40, 40}}, 1, 0, "old", "old delta", false},          // past the end: hidden
        {{}, 0, 1, "old", "old delta", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " player " << c.player);
        GameHistory history;
        // Set directly, without a state, so that a case can hold health no real duel has to
        // produce.
        history.health_history = c.health;
        // Each case needs a new cell, because the cases that expect "old" or "old delta" rely on
        // labels nobody has written yet.
        Control* cell = health_cell();
        history.health_helper(cell, c.index, c.player);
        EXPECT_EQ(text_of(cell, "label"), c.label);
        EXPECT_EQ(text_of(cell, "delta_label"), c.delta);
        EXPECT_EQ(cell->is_visible(), c.visible);
        cell->queue_free();
    }
}

// The same cell goes through both calls. A helper that hid cells but did not turn them visible
// again would pass the table of cases above and fail here.
TEST_F(GameHistoryTest, HiddenCellShowsAgainWhenItsEntryExists) {
    GameHistory history;
    Control* cell = health_cell();
    history.health_helper(cell, 0, 0);
    EXPECT_FALSE(cell->is_visible());
    history.health_history = {{40, 40}};
    history.health_helper(cell, 0, 0);
    EXPECT_TRUE(cell->is_visible());
    EXPECT_EQ(text_of(cell, "label"), "40");
}

// Adds the table as the layout builds it, with its template row, scroll container and rows. The
// drawing tests need those nodes, which a bare `GameHistory` is not shown to have.
class GameHistoryTableTest : public GameHistoryTest {
protected:
    GameHistoryTableTest() {
        std::unique_ptr<Node> made = Layouts::instantiate("components/game_history");
        // The raw pointer is taken before ownership moves to the root. If the cast fails, `table_`
        // stays null and `made` destroys the node, which is why each test first asserts that
        // `table_` is set.
        table_ = dynamic_cast<GameHistory*>(made.get());
        if (table_) h_.root().add_child(std::move(made));
    }
    Node* row(size_t index) { return table_->rows()->get_child(index); }
    // A node that is absent or not a `Label` yields a text naming the path, so the comparison
    // fails with a readable message instead of a null dereference. The row itself must exist.
    std::string row_text(size_t index, const char* path) {
        auto* label = dynamic_cast<Label*>(row(index)->get_node(path));
        return label ? label->get_text() : "<missing " + std::string(path) + ">";
    }
    GameHistory* table_ = nullptr;
};

TEST_F(GameHistoryTableTest, StartsEmptyWithTheTemplateHidden) {
    ASSERT_NE(table_, nullptr);
    EXPECT_FALSE(h_.log().contains("Bind:"));
    EXPECT_EQ(table_->rows()->child_count(), 0u);
    EXPECT_FALSE(table_->template_row()->is_visible());
    EXPECT_NE(table_->scroll_container(), nullptr);

    auto fresh = std::make_shared<GameState>();
    ASSERT_TRUE(fresh->init(global_.get_rules(), {{{"bloodlust"}, {"tricks"}}}));
    table_->set_state(fresh);
    h_.frame();
    EXPECT_EQ(table_->rows()->child_count(), 0u) << "a duel without a turn has no rows";
}

// Whichever id the viewer has, the `my_` cells hold the viewer's health; the rows of the first
// drawing are gone after the frame.
TEST_F(GameHistoryTableTest, OneRowPerTurnWithTheViewerOnTheMySide) {
    ASSERT_NE(table_, nullptr);
    std::shared_ptr<GameState> state = played_duel(6, 11);
    const size_t turns = state->history().size();
    // One row could not show that later rows read their own entry, so at least two are required.
    ASSERT_GE(turns, 2u);
    // Both viewers use the same table in turn, so the second pass also proves that a redraw swaps
    // the sides and does not add to the earlier rows.
    for (int viewer : {0, 1}) {
        SCOPED_TRACE(viewer);
        table_->set_view_player_id(viewer);
        table_->set_state(state);
        h_.frame();
        ASSERT_EQ(table_->rows()->child_count(), turns);
        const auto& health = table_->health_history;
        // `health[i + 1]` stays in range on the last row because the health list is one longer
        // than the turns.
        for (size_t i = 0; i < turns; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(row_text(i, "turn_label"), "Turn " + std::to_string(i + 1));
            EXPECT_EQ(row_text(i, "my_health/label"), std::to_string(health[i][size_t(viewer)]));
            EXPECT_EQ(row_text(i, "enemy_health/label"),
                      std::to_string(health[i][size_t(1 - viewer)]));
            const int change =
                std::max(0, health[i + 1][size_t(viewer)]) - health[i][size_t(viewer)];
            // The expected text comes from `delta_text` itself, so this checks which change is
            // shown; the format with its sign is pinned by the literal texts in `HealthCellTexts`.
            EXPECT_EQ(row_text(i, "my_health/delta_label"), GameHistory::delta_text(change));
            EXPECT_TRUE(row(i)->as_control()->is_visible());
            auto* mine = dynamic_cast<SpellButtonList*>(row(i)->get_node("my_spell_list"));
            auto* theirs = dynamic_cast<SpellButtonList*>(row(i)->get_node("enemy_spell_list"));
            ASSERT_TRUE(mine && theirs);
            // The history is indexed by player id, and `1 - viewer` gives the other one. Wrapping
            // the expected action in an optional makes a list that was never given spells fail,
            // even for a turn in which nothing was cast.
            EXPECT_EQ(mine->get_spells(),
                      std::optional<Action>(state->history()[i][size_t(viewer)]));
            EXPECT_EQ(theirs->get_spells(),
                      std::optional<Action>(state->history()[i][size_t(1 - viewer)]));
        }
    }
}

}  // namespace
}  // namespace duel
