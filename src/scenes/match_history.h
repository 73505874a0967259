#pragma once
// `match_history`: the player's past duels, online and against the AI (marked so), one row each
// (outcome, opponent, date), filled whenever the connection becomes online. A row's view button
// opens the turn table of the game's final state; its watch button plays the game again on the
// duel screen.
//
// Elements: `ui/scroll_container/v_box_container`, the hidden `ui/template_row` (with
// `title_label`, `date_label`, `view_button` and `watch_button`), `ui/offline_warning`,
// `ui/empty_label`, `ui/back_button`, `ui/game_history_panel` with `game_history` and
// `done_button`.
#include "scenes/screen.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace duel {

class GameHistory;
class GameRules;
class GameState;
class Label;

class MatchHistory : public Screen {
    DUEL_NODE_CLONE(MatchHistory)
public:
    static constexpr const char* other_rules_text = "This duel was played under other rules.";
    static constexpr const char* empty_text = "No duels yet.";
    // Who a duel against the AI was against, in its row.
    static constexpr const char* against_ai_text = "the AI";
    // A row's title holds the opponent's name elided to this width at its font size, so the
    // title keeps to its one line above the date.
    static constexpr float row_name_width = 510;
    static constexpr int row_font_size = 28;

    MatchHistory() : Screen("match_history", QuitRequest::BACK) {}
    MatchHistory(const MatchHistory& other) : Screen(other) {}

    // The game records of the last successful reply.
    std::vector<calls::GameRecord> games;
    // Made when the screen starts and reused for every game viewed.
    std::shared_ptr<GameState> history_state;

    void on_back_button_pressed() { back_action(); }
    void on_done_button_pressed();
    void on_view_button_pressed(size_t index);
    void on_watch_button_pressed(size_t index);
    void on_connected();
    void on_disconnected();
    void on_out_of_date();
    void on_get_match_history(const CallResult<calls::GetMatchHistory::Reply>& result);
    void redraw();

    // "Draw", "Victory" or "Defeat" of a game record, from its viewer's side.
    static std::string outcome_word(const calls::GameRecord& game);
    // A row's rich text: the outcome in bold, then whom it was against.
    static std::string row_title(const calls::GameRecord& game);

protected:
    void on_ready() override;
    void back_action() override;
    bool close_open_panel() override;

private:
    // The record at the index, or null when there is none.
    const calls::GameRecord* game_at(size_t index) const;
    // The rule set the game was played under: the client's own set of the record's version
    // (or its state's), else the one the reply carried for it; the set in force for a record
    // that names no version; null when no set of its version is at hand.
    std::shared_ptr<GameRules> rules_of(const calls::GameRecord& game) const;
    void show_warning(const std::string& text);

    Control* list_ = nullptr;
    Control* template_row_ = nullptr;
    Label* offline_warning_ = nullptr;
    Label* empty_label_ = nullptr;  // "No duels yet." once a reply has no game
    Control* panel_ = nullptr;
    GameHistory* game_history_ = nullptr;
    // Sets the last reply carried, by version, for versions the client has none of.
    std::map<Version, std::shared_ptr<GameRules>> sent_rules_;
    bool started_ = false;
    bool answered_ = false;
};

}  // namespace duel
