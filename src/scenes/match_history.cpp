/*
 * Lists the player's past duels and opens one either as a static turn table or as a replay on the
 * duel screen. The connection's hooks ask for the records, and each good reply replaces the list,
 * collects the rule sets it carries and redraws the rows. A row keeps only its index, which its
 * buttons turn back into a record when pressed. Both buttons then need the rule set of that
 * record's version, and without one the player gets a notification instead.
 */
#include "scenes/match_history.h"

#include "backends/hold_backend.h"
#include "backends/replay.h"
#include "components/game_history.h"
#include "global/backend.h"
#include "global/global.h"
#include "global/networking.h"
#include "global/scene_loader.h"
#include "global/tree_helpers.h"
#include "platform/button.h"
#include "platform/json.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/rich_text_label.h"
#include "platform/scroll_container.h"
#include "rules/game_rules.h"
#include "rules/game_state.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(MatchHistory, "match_history");

std::string MatchHistory::outcome_word(const calls::GameRecord& game) {
    // A winner_id of -2 is a draw; any other id that is not the player's own reads as a defeat.
    if (game.winner_id == -2) return "Draw";
    return game.winner_id == game.player_id ? "Victory" : "Defeat";
}

std::string MatchHistory::row_title(const calls::GameRecord& game) {
    const std::string against =
        game.is_against_ai()
            ? std::string(against_ai_text)
            : Global::outside_name(game.opponent_user_name, row_name_width, row_font_size);
    return "[b]" + outcome_word(game) + "[/b] vs. " + against;
}

void MatchHistory::on_ready() {
    // A duel watched again ends here: its backend goes.
    if (global().backend && global().backend->read_only) global().remove_backend();

    if (auto* b = bind<BaseButton>("ui/back_button"))
        b->pressed.connect(this, &MatchHistory::on_back_button_pressed);
    if (auto* b = bind<BaseButton>("ui/game_history_panel/done_button"))
        b->pressed.connect(this, &MatchHistory::on_done_button_pressed);
    list_ = bind<Control>("ui/scroll_container/v_box_container");
    template_row_ = bind<Control>("ui/template_row");
    offline_warning_ = bind<Label>("ui/offline_warning");
    empty_label_ = bind<Label>("ui/empty_label");
    if (empty_label_) empty_label_->set_text(empty_text);
    panel_ = bind<Control>("ui/game_history_panel");
    game_history_ = bind<GameHistory>("ui/game_history_panel/game_history");

    if (list_) clear_children(list_);
    if (offline_warning_) offline_warning_->hide();
    // The warning must be hidden before this call: the hook for the current status runs at once
    // and may show it again.
    follow_connection(this, &MatchHistory::on_connected, &MatchHistory::on_disconnected,
                      &MatchHistory::on_out_of_date);
    if (template_row_) template_row_->hide();
    history_state = std::make_shared<GameState>();
    // Until this is set, redraw returns early, so a reply handled before this point is only
    // stored. The redraw that follows draws it.
    started_ = true;
    redraw();
}

void MatchHistory::show_warning(const std::string& text) {
    if (!offline_warning_) return;
    offline_warning_->set_text(text);
    offline_warning_->show();
}

// Each time the connection comes back the list is asked for again; the old rows stay until the
// reply arrives.
void MatchHistory::on_connected() {
    global().network->get_match_history(
        OnReply<calls::GetMatchHistory>(this, &MatchHistory::on_get_match_history));
    if (offline_warning_) offline_warning_->hide();
}

void MatchHistory::on_disconnected() { show_warning("Offline"); }

void MatchHistory::on_out_of_date() { show_warning("Client out of date"); }

void MatchHistory::on_get_match_history(const CallResult<calls::GetMatchHistory::Reply>& result) {
    // A failed call leaves the games, their rule sets and the answered flag as they were, so rows
    // from an earlier reply keep working.
    if (!result.ok()) {
        if (result.error == CallError::malformed)
            log_line("Match history: the reply carries no list of games");
        return;
    }
    games = result->games;
    answered_ = true;
    // A set the reply carries serves every record of its version, where the client has none.
    sent_rules_.clear();
    for (const calls::GameRecord& game : games) {
        if (!game.rules_version || game.rules_version->size() != 3 || !game.game_rules) continue;
        const Version version{(*game.rules_version)[0], (*game.rules_version)[1],
                              (*game.rules_version)[2]};
        // The first set that loads for a version is kept. One that failed is not stored, so a
        // later record of the same version gets another try.
        if (sent_rules_.count(version) || global().rules_of_version(version)) continue;
        auto sent = std::make_shared<GameRules>();
        // The set must load and also state the version the record names; otherwise a duel could be
        // read under rules filed under the wrong version.
        if (sent->load_json_string(to_text(**game.game_rules)) && sent->get_version() == version)
            sent_rules_[version] = std::move(sent);
        else
            log_line("Match history: the rule set sent with a game does not load as its version");
    }
    // The rows hold indexes into games, so replacing the list must be followed by a redraw.
    redraw();
}

std::shared_ptr<GameRules> MatchHistory::rules_of(const calls::GameRecord& game) const {
    std::vector<int> named;
    if (game.rules_version) {
        named = *game.rules_version;
    } else if (game.game_state) {
        // A server that names no version beside the record: the state's own.
        const Json& state = **game.game_state;
        auto it = state.find("rules_version");
        if (it != state.end() && it->is_array())
            for (const Json& n : *it)
                if (n.is_number_integer()) named.push_back(n.get<int>());
    }
    // Nothing named means the rules in force, and so does an empty version list. A list such as
    // [1, 2] has the wrong length and gives null, rather than a guess at the nearest set.
    if (named.empty()) return global().get_rules();
    if (named.size() != 3) return nullptr;
    const Version version{named[0], named[1], named[2]};
    if (std::shared_ptr<GameRules> own = global().rules_of_version(version)) return own;
    auto sent = sent_rules_.find(version);
    return sent != sent_rules_.end() ? sent->second : nullptr;
}

void MatchHistory::redraw() {
    if (!started_ || !list_ || !template_row_) return;
    clear_children(list_);
    for (size_t index = 0; index < games.size(); ++index) {
        const calls::GameRecord& game = games[index];
        std::unique_ptr<Node> copy = template_row_->duplicate();
        auto* row = dynamic_cast<Control*>(copy.get());
        if (!row) continue;
        row->set_name("game_" + std::to_string(index));
        // The handlers capture the index and not the record's address, because a later reply
        // replaces the vector. game_at checks the index at the time of the press.
        if (auto* view = dynamic_cast<BaseButton*>(row->get_node("view_button")))
            view->pressed.connect(this, [this, index] { on_view_button_pressed(index); });
        if (auto* watch = dynamic_cast<BaseButton*>(row->get_node("watch_button")))
            watch->pressed.connect(this, [this, index] { on_watch_button_pressed(index); });
        const std::string title = row_title(game);
        log_line(title);
        if (auto* label = dynamic_cast<RichTextLabel*>(row->get_node("title_label")))
            label->set_text(title);
        if (auto* label = dynamic_cast<Label*>(row->get_node("date_label")))
            label->set_text(date_of(game.creation_time));
        row->show();
        list_->add_child(std::move(copy));
    }
    // Said only once the server has answered: before that, an empty list means nothing yet.
    if (empty_label_) empty_label_->set_visible(answered_ && games.empty());
}

const calls::GameRecord* MatchHistory::game_at(size_t index) const {
    return index < games.size() ? &games[index] : nullptr;
}

// A state the rule set cannot read leaves the panel hidden: the table never shows another
// game's turns, nor a spell the rules do not know.
void MatchHistory::on_view_button_pressed(size_t index) {
    const calls::GameRecord* game = game_at(index);
    if (!game || !game_history_ || !panel_) return;
    // Loads into a local state first, since the table may still be showing history_state; a failed
    // read leaves that one untouched.
    GameState loaded;
    std::shared_ptr<GameRules> rules = rules_of(*game);
    if (!game->game_state || !rules || !loaded.init_json(rules, **game->game_state)) {
        log_line("Match history: the rule set cannot read the stored duel");
        panel_->hide();
        global().summon_notification(other_rules_text);
        return;
    }
    *history_state = loaded;
    // Any player_id other than 1 is viewed as player 0, so the table gets one of the two valid
    // ids.
    game_history_->set_view_player_id(game->player_id == 1 ? 1 : 0);
    // The same table serves every game, so it would otherwise open at the place the last one was
    // scrolled to.
    if (game_history_->scroll_container()) game_history_->scroll_container()->set_v_scroll(0);
    game_history_->set_state(history_state);
    panel_->show();
}

// A game the rules cannot play again says so and keeps the static table, where it has one.
void MatchHistory::on_watch_button_pressed(size_t index) {
    const calls::GameRecord* game = game_at(index);
    if (!game) return;
    play_sound("button");
    std::shared_ptr<GameRules> rules = rules_of(*game);
    // Replaying needs both a stored state and its rule set; if either is missing, held is null and
    // the fallback below runs.
    ReplayBackend* held = game->game_state && rules
                              ? hold_replay_backend(rules, **game->game_state, game->player_id,
                                                    game->opponent_user_name)
                              : nullptr;
    if (held && game->is_against_ai()) held->ai_name = "AI";
    if (!held) {
        // A trial read decides whether the table can be shown. Calling the view handler on an
        // unreadable state would raise the same notification a second time, so that case only
        // hides the panel.
        GameState readable;
        if (game->game_state && rules && readable.init_json(rules, **game->game_state))
            on_view_button_pressed(index);
        else if (panel_)
            panel_->hide();
        global().summon_notification(other_rules_text);
        return;
    }
    // The duel screen plays the backend held above. When this screen starts again, its on_ready
    // removes that backend.
    global().scene_loader->goto_scene("game", false);
}

void MatchHistory::on_done_button_pressed() {
    play_sound("button");
    if (panel_) panel_->hide();
}

// Returning true stops Screen::on_key from going on to request_back, so the first Escape closes
// the table and the next one leaves the screen.
bool MatchHistory::close_open_panel() {
    if (!panel_ || !panel_->is_visible()) return false;
    on_done_button_pressed();
    return true;
}

void MatchHistory::back_action() {
    play_sound("button");
    global().scene_loader->goto_scene("title", true);
}

}  // namespace duel
