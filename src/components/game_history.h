#pragma once
// `game_history` (components/game_history): a duel as a table of turns. Each row shows the
// spells both players queued in that turn and each player's health before it with its change
// over the turn. The health is not read from event records: the turn history is replayed on a
// fresh state made from the players' books. The viewer is always on the `my_` side.
//
// Elements: `scroll_container` (a scroll area) with its rows container `vbox`, and the hidden
// `template_row` with `turn_label`, `my_spell_list`, `enemy_spell_list`, `my_health` and
// `enemy_health` (each of these with `label` and `delta_label`). While on view it scrolls by
// the wheel and by the list keys (Up, Down, Page Up, Page Down, Home, End).
#include "platform/control.h"
#include "rules/game_state.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace duel {

class Label;
class Layout;
class ScrollContainer;

class GameHistory : public Control {
    DUEL_NODE_CLONE(GameHistory)
public:
    using HealthPair = std::array<int, 2>;  // [health of player 0, health of player 1]

    GameHistory();
    // A copy takes the fields, not the elements found by the original.
    GameHistory(const GameHistory& other);

    // The duel shown; setting it takes its history, computes the health history and redraws.
    const std::shared_ptr<const GameState>& state() const { return state_; }
    void set_state(std::shared_ptr<const GameState> state);
    // The viewer (0 or 1); setting it redraws.
    int view_player_id() const { return view_player_id_; }
    void set_view_player_id(int player);

    // Copied from `state`: one pair of actions per turn, indexed by player id.
    std::vector<Turn> history;
    // One entry more than there are turns: entry 0 before the first turn, entry k after turn k.
    std::vector<HealthPair> health_history;

    // Replays `history` from a fresh state on the state's own rule set.
    void compute_health_history();
    // Fills the health cell of row `index` for `player` (see the .cpp for the rules).
    void health_helper(Control* health_node, size_t index, int player);
    // Rebuilds the rows; does nothing before the element has started.
    void redraw();

    // The "+N" or "-N" text of a change of health.
    static std::string delta_text(int delta);

    ScrollContainer* scroll_container() const { return scroll_container_; }
    Control* rows() const { return vbox_; }
    Control* template_row() const { return template_row_; }
    static constexpr const char* layout = "components/game_history";

protected:
    void ready() override;

private:
    std::shared_ptr<const GameState> state_;
    int view_player_id_ = 0;
    // Rows are copied from the layout's own template row, which never entered the screen:
    // the spell lists inside the one on screen have taken their placeholder template out.
    std::shared_ptr<Layout> layout_;
    const Node* row_prototype_ = nullptr;
    ScrollContainer* scroll_container_ = nullptr;
    Control* vbox_ = nullptr;
    Control* template_row_ = nullptr;
};

}  // namespace duel
