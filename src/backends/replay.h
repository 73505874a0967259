#pragma once
// The replay backend: a finished duel watched again on the duel screen, read-only. It
// rebuilds the duel from its final state's books and turn history with the rules library,
// one turn for every commit of the duel screen (whose action it ignores: nothing can be
// queued), and reports each turn's event records as a live duel does. Once the last turn has
// been shown, `get_state` gives the stored final state, so the results screen shows the
// stored outcome and table.
#include "global/backend.h"
#include "rules/game_state.h"

#include <memory>
#include <string>

namespace duel {

class ReplayBackend : public Backend {
public:
    // A replay of the stored final state seen by `view_player_id`, against `opponent_name`;
    // null, with a log line, when the rule set cannot read the state or replaying its
    // history from the books does not lead to the same final state (other rules).
    static std::unique_ptr<ReplayBackend> create(std::shared_ptr<GameRules> rules,
                                                 const Json& final_state, int view_player_id,
                                                 const std::string& opponent_name);

    int get_time_limit() const override { return 0; }
    std::shared_ptr<GameView> get_view() const override;
    std::shared_ptr<GameState> get_state() const override;
    std::optional<std::vector<std::string>> get_current_move() const override {
        return std::nullopt;
    }
    std::shared_ptr<const Json> get_opponent() const override { return opponent_; }
    void register_started_callback(StartedCallback callback) override;
    void register_update_callback(UpdateCallback callback) override {
        update_callback_ = std::move(callback);
    }
    // The duel is there from the start; the books are not asked for.
    void submit_books(const std::vector<std::string>&) override {}
    // Shows the next stored turn; false once every turn has been shown.
    bool submit_action(const std::vector<std::string>& action) override;
    void leave_game() override {}

    // Turns shown so far, and in all.
    size_t turns_shown() const { return replay_->history().size(); }
    size_t turn_count() const { return final_->history().size(); }
    const GameState& replay_state() const { return *replay_; }
    const GameState& final_state() const { return *final_; }

private:
    ReplayBackend() = default;

    std::shared_ptr<GameState> final_;   // as stored
    std::shared_ptr<GameState> replay_;  // the duel rebuilt up to the turn shown
    int viewer_ = 0;
    std::shared_ptr<const Json> opponent_;
    UpdateCallback update_callback_;
};

}  // namespace duel
