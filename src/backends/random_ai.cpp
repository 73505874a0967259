#include "backends/random_ai.h"

#include "global/global.h"
#include "global/networking.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/log.h"
#include "rules/game_view.h"

namespace duel {

RandomAiBackend::RandomAiBackend() {
    rules = global().get_default_rules();
    if (rules) {
        ai.init_cfr_strategy(rules);
    } else {
        log_line("The AI has no rule set to play with");
    }
}

std::vector<std::string> RandomAiBackend::draw_books(const std::vector<std::string>& book_ids,
                                                     Random& random) {
    std::vector<std::string> chosen;
    for (size_t i = 0; i < book_ids.size(); ++i) {
        if (i < ai_book_count) {
            chosen.push_back(book_ids[i]);
            continue;
        }
        const int64_t j = random.range(0, int64_t(i));
        if (j < int64_t(ai_book_count)) chosen[size_t(j)] = book_ids[i];
    }
    return chosen;
}

void RandomAiBackend::submit_books(const std::vector<std::string>& book_ids) {
    if (!do_debug_timer) {
        start(book_ids);
        return;
    }
    // The delay's timer belongs to no screen; a released backend is never called back.
    App* app = App::current();
    if (!app) {
        log_line("No running App for the start delay; starting at once");
        start(book_ids);
        return;
    }
    debug_timer.connect(this, [this, book_ids] { start(book_ids); }, CONNECT_ONE_SHOT);
    app->create_timer(debug_timer_seconds)->timeout.connect(this, [this] { debug_timer.emit(); });
}

void RandomAiBackend::start(const std::vector<std::string>& book_ids) {
    if (App* app = App::current()) {
        random.seed_from_clock(app->clock());
    } else {
        random.seed_from_clock(RealClock());
    }
    std::vector<std::string> ai_books =
        rules ? draw_books(rules->get_book_ids(), random) : std::vector<std::string>{};
    if (left_game) return;
    if (!create_state(book_ids, ai_books)) return;
    call_started();
}

bool RandomAiBackend::submit_action(const std::vector<std::string>& action) {
    if (left_game || !state) return false;
    if (!state->is_valid_action(0, action)) return false;

    // The AI decides from the state before the turn; it never sees the local action.
    GameView ai_view;
    ai_view.init(*state, 1);
    const Action ai_action = ai.get_action(ai_view);

    const Json events = resolve_turn(action, ai_action);
    if (!state->winners().empty()) report_finished_duel();
    call_update(events);
    return true;
}

void RandomAiBackend::report_finished_duel() {
    Global& g = global();
    const std::string version =
        g.app_version ? Global::version_to_string(*g.app_version) : std::string("0.0.0");
    Json state_json = state->as_json();
    if (g.network && g.network->status == Networking::ONLINE) {
        g.network->submit_single_player_game(version, state_json, &Networking::print_reply);
        return;
    }
    // Never lost: queued and written to the saved data file at once, sent after the next login.
    g.unsubmitted_games.push_back({version, std::make_shared<const Json>(std::move(state_json))});
    g.save();
}

}  // namespace duel
