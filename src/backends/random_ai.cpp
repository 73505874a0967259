/*
 * Runs a duel in which player 1's move comes from a search spread over frames. `submit_books`
 * leads to `start`, which seeds the generator, draws the AI's books, creates the state and opens
 * the first turn with `think`. From then on `think_frame` and `submit_action` meet through
 * `pending_action`: whichever comes second, the finished choice or the local action, leads to
 * `finish_turn`, which resolves the turn and either opens the next one or reports the finished
 * duel.
 */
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
    Strategy::Level level = Strategy::Level::NORMAL;
    Strategy::level_of_name(global().ai_difficulty, level);
    ai.init_cfr_strategy(rules, level);
    ai_name = difficulty_text(level) + " AI";
    if (!rules) log_line("The AI has no rule set to play with");
}

std::string RandomAiBackend::difficulty_text(Strategy::Level level) {
    std::string text = Strategy::level_name(level);
    // Needs a name that starts with a lowercase ASCII letter: 'n' - 'a' + 'A' gives 'N'.
    text[0] = char(text[0] - 'a' + 'A');
    return text;
}

std::vector<std::string> RandomAiBackend::draw_books(const std::vector<std::string>& book_ids,
                                                     Random& random) {
    std::vector<std::string> chosen;
    for (size_t i = 0; i < book_ids.size(); ++i) {
        if (i < ai_book_count) {
            chosen.push_back(book_ids[i]);
            continue;
        }
        // The range has to include both ends for the draw to be uniform. At i = 3, j is one of 0
        // to 3: 0, 1 or 2 puts the fourth id in that slot (a chance of 3 in 4), and 3 leaves the
        // choice as it is.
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
    // The ids are captured by value, since the caller's list may be gone when the timer fires.
    debug_timer.connect(
        this, [this, book_ids] { start(book_ids); }, CONNECT_ONE_SHOT);
    app->create_timer(debug_timer_seconds)->timeout.connect(this, [this] { debug_timer.emit(); });
}

void RandomAiBackend::start(const std::vector<std::string>& book_ids) {
    if (const std::optional<uint64_t>& seed = global().seed) {
        random.set_seed(*seed);
    } else if (App* app = App::current()) {
        random.seed_from_clock(app->clock());
    } else {
        random.seed_from_clock(RealClock());
    }
    std::vector<std::string> ai_books =
        rules ? draw_books(rules->book_ids(), random) : std::vector<std::string>{};
    // Drawn after the books from the same generator, so with a fixed seed and the same rule set
    // both the AI's books and its own seed repeat.
    ai.seed(random.next_u64());
    // The player may have left during the start delay; no state is created then and the started
    // callback does not run.
    if (left_game) return;
    if (!create_state(book_ids, ai_books)) return;
    think();
    call_started();
}

void RandomAiBackend::think() {
    // The AI decides from the state before the turn; it never sees the local action.
    GameView ai_view;
    ai_view.init(*state, 1);
    ai.begin(ai_view);
    // Without a frame loop the choice is made at once when the player commits.
    if (App* app = App::current())
        app->create_timer(0)->timeout.connect(
            this, [this] { think_frame(); }, CONNECT_ONE_SHOT);
}

void RandomAiBackend::think_frame() {
    if (left_game || !ai.choosing()) return;
    if (!ai.step(ai_turns_per_frame)) {
        if (App* app = App::current())
            app->create_timer(0)->timeout.connect(
                this, [this] { think_frame(); }, CONNECT_ONE_SHOT);
        return;
    }
    // The choice was made before the player committed. The chain of timers ends here, and
    // `submit_action` resolves the turn.
    if (!pending_action) return;
    const Action local = std::move(*pending_action);
    // Cleared before the turn is resolved, because `submit_action` refuses any action while one is
    // pending, including one sent from the update callback.
    pending_action.reset();
    finish_turn(local);
}

bool RandomAiBackend::submit_action(const std::vector<std::string>& action) {
    if (left_game || !state || pending_action) return false;
    if (!state->is_valid_action(0, action)) return false;
    if (!ai.choosing()) think();
    // Without an App no later frame would pick up a pending action, so the turn is resolved here
    // even when the choice is not ready.
    if (ai.ready() || !App::current()) {
        finish_turn(action);
    } else {
        pending_action = action;  // the frame that completes the choice resolves the turn
    }
    return true;
}

void RandomAiBackend::finish_turn(const Action& local_action) {
    const Action ai_action = ai.take_action();
    const TurnEvents turn = resolve_turn(local_action, ai_action);
    // Reporting or opening the next turn comes before the update is announced, so a listener that
    // answers with an action finds the AI already started.
    if (!state->winners().empty()) {
        report_finished_duel();
    } else {
        think();
    }
    call_update(turn);
}

void RandomAiBackend::report_finished_duel() {
    Global& g = global();
    const std::string version =
        g.app_version ? Global::version_to_string(*g.app_version) : std::string("0.0.0");
    // The state is turned into JSON once, and that same copy is either sent or queued.
    UnsubmittedGame game{version, std::make_shared<const Json>(state->as_json())};
    if (g.network && g.network->status == Networking::ONLINE) {
        g.network->submit_single_player_game(version, *game.state, game.game_id,
                                             &Networking::print_reply);
        return;
    }
    // Never lost: queued and written to the saved data file at once, sent after the next login.
    g.unsubmitted_games.push_back(std::move(game));
    g.save();
}

}  // namespace duel
