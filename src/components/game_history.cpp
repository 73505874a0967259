/*
 * Replays a duel turn by turn to learn the health at each point, then builds one table row per
 * turn. set_state() copies the turns, recomputes the health and redraws, in that order, because
 * the rows read both vectors. Changing the viewer only redraws, since the stored data is indexed
 * by player id and not by side. Before ready() has found the elements the data is kept and no rows
 * are built; ready() ends with the first redraw.
 */
#include "components/game_history.h"

#include "components/spell_button_list.h"
#include "global/global.h"
#include "global/tree_helpers.h"
#include "platform/app.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/scroll_container.h"

#include <algorithm>

namespace duel {

DUEL_REGISTER_CONTROLLER(GameHistory, "game_history");

namespace {

// The change of health: a loss in red, a gain in green, no change in grey.
constexpr Color kLossColour{1.0f, 0.42f, 0.36f, 1.0f};
constexpr Color kGainColour{0.45f, 0.9f, 0.45f, 1.0f};
constexpr Color kEvenColour{0.62f, 0.66f, 0.74f, 1.0f};

}  // namespace

GameHistory::GameHistory() : Control("game_history") {}

// layout_, row_prototype_ and the element pointers stay null, so redraw() does nothing on the copy
// until its own ready() has run.
GameHistory::GameHistory(const GameHistory& other)
    : Control(other),
      history(other.history),
      health_history(other.health_history),
      state_(other.state_),
      view_player_id_(other.view_player_id_) {}

void GameHistory::ready() {
    scroll_container_ = bind<ScrollContainer>("scroll_container");
    vbox_ = bind<Control>("scroll_container/vbox");
    template_row_ = bind<Control>("template_row");
    if (template_row_) template_row_->hide();
    layout_ = Layouts::load(layout);
    // This pointer refers into the layout's prototype tree; holding layout_ as a member keeps that
    // tree alive as long as the pointer is used.
    row_prototype_ = layout_ ? layout_->prototype().get_node("template_row") : nullptr;
    if (!row_prototype_) row_prototype_ = template_row_;
    // The list keys scroll the table while it is on view (the wheel comes by the scroll area).
    if (App* a = app())
        a->key_pressed.connect(this, [this](const AppEvent& e) {
            if (scroll_container_ && is_visible_in_tree()) scroll_container_->scroll_for_key(e.key);
        });
    redraw();
}

void GameHistory::set_state(std::shared_ptr<const GameState> state) {
    state_ = std::move(state);
    // A null state empties the table instead of keeping the former duel's turns.
    history = state_ ? state_->history() : std::vector<Turn>{};
    compute_health_history();
    redraw();
}

void GameHistory::set_view_player_id(int player) {
    // Any value other than 1 counts as player 0, so the index into each pair of actions stays
    // within range.
    view_player_id_ = player == 1 ? 1 : 0;
    redraw();
}

// Clears the old values first, so each early return leaves health_history empty; redraw() then
// still lists the turns but hides their health cells.
void GameHistory::compute_health_history() {
    health_history.clear();
    if (!state_ || !state_->is_initialized()) return;
    // The duel's own rule set: a stored duel of an earlier version replays under its rules.
    std::shared_ptr<GameRules> rules = state_->rules() ? state_->rules() : global().get_rules();
    if (!rules) {
        log_line("Turn history: no rule set to replay the duel with");
        return;
    }
    // The replay runs on a separate state, so the duel being shown is never changed.
    GameState replay;
    if (!replay.init(rules, state_->book_ids())) {
        log_line("Turn history: the rule set refuses the duel's books");
        return;
    }
    auto record = [&] {
        health_history.push_back({replay.players()[0].hp, replay.players()[1].hp});
    };
    // The entry before the first turn: 3 turns give 4 entries, and row i reads entries i and i +
    // 1.
    record();
    for (const Turn& turn : history) {
        replay.simulate(turn);
        record();
    }
}

std::string GameHistory::delta_text(int delta) {
    std::string text = std::to_string(delta);
    // Zero also takes the plus sign and reads "+0".
    if (delta >= 0) text.insert(text.begin(), '+');
    return text;
}

// A cell past the known health is hidden. Otherwise it shows the health before the turn and,
// when the turn's outcome is known, its change, counting a health below zero as zero.
void GameHistory::health_helper(Control* health_node, size_t index, int player) {
    if (!health_node || player < 0 || player > 1) return;
    if (index >= health_history.size()) {
        health_node->hide();
        return;
    }
    health_node->show();
    const int before = health_history[index][size_t(player)];
    if (auto* label = dynamic_cast<Label*>(child(health_node, "label")))
        label->set_text(std::to_string(before));
    if (index + 1 >= health_history.size()) return;
    // If health goes from 5 to -2, the outcome counts as 0 and the change shown is -5, not -7.
    const int after = std::max(0, health_history[index + 1][size_t(player)]);
    if (auto* delta_label = dynamic_cast<Label*>(child(health_node, "delta_label"))) {
        const int delta = after - before;
        delta_label->set_text(delta_text(delta));
        delta_label->set_font_color(delta < 0   ? kLossColour
                                    : delta > 0 ? kGainColour
                                                : kEvenColour);
    }
}

void GameHistory::redraw() {
    if (!vbox_ || !row_prototype_) return;
    // The rows are rebuilt from nothing each time, so pointers to earlier rows must not be kept
    // across a redraw.
    clear_children(vbox_);
    const int viewer = view_player_id_;
    // Player ids are 0 and 1, so subtracting from 1 gives the opponent.
    const int other = 1 - viewer;
    for (size_t index = 0; index < history.size(); ++index) {
        std::unique_ptr<Node> copy = row_prototype_->duplicate();
        auto* row = copy->as_control();
        if (!row) return;
        copy->set_name("row_" + std::to_string(index));
        health_helper(dynamic_cast<Control*>(child(row, "my_health")), index, viewer);
        health_helper(dynamic_cast<Control*>(child(row, "enemy_health")), index, other);
        if (auto* mine = dynamic_cast<SpellButtonList*>(child(row, "my_spell_list")))
            mine->set_spells(history[index][size_t(viewer)]);
        if (auto* theirs = dynamic_cast<SpellButtonList*>(child(row, "enemy_spell_list")))
            theirs->set_spells(history[index][size_t(other)]);
        if (auto* turn_label = dynamic_cast<Label*>(child(row, "turn_label")))
            turn_label->set_text("Turn " + std::to_string(index + 1));
        // The copy may come from the on-screen template, which ready() has hidden, so it is shown
        // explicitly.
        row->show();
        // Added last, so the row enters the table with its texts and spells already set.
        vbox_->add_child(std::move(copy));
    }
}

}  // namespace duel
