#pragma once
// RandomAiBackend: a duel against the local AI at the saved difficulty. The AI's three books
// are drawn at random; each turn it chooses from player 1's view of the state before the
// turn. It thinks while the player does: its choice is worked on in slices, one a frame, from
// the start of the turn, so no frame waits long for it. When the choice is made by the time
// the player commits, the turn is resolved inside `submit_action`; otherwise in the frame the
// choice is made. A finished duel is sent to the server when online, or queued in the saved
// data file when not.
#include "backends/local_backend.h"
#include "platform/random.h"
#include "platform/signal.h"
#include "rules/strategy.h"

namespace duel {

class RandomAiBackend : public LocalBackend {
public:
    static constexpr double debug_timer_seconds = 2.0;
    static constexpr size_t ai_book_count = 3;
    // The AI's work in one frame, in simulated turns: about 3 ms on a desktop.
    static constexpr size_t ai_turns_per_frame = 1200;

    // Takes the application's newest rule set (the same object) and readies the AI on it, at
    // the saved difficulty.
    RandomAiBackend();

    int get_time_limit() const override { return 60; }
    void submit_books(const std::vector<std::string>& book_ids) override;
    bool submit_action(const std::vector<std::string>& action) override;
    void leave_game() override { left_game = true; }

    // How a level is shown: "Easy", "Normal", "Hard" (the AI's name is "Normal AI" and so on).
    static std::string difficulty_text(Strategy::Level level);

    // Three ids of `book_ids` (all of them when fewer), uniformly by reservoir sampling.
    static std::vector<std::string> draw_books(const std::vector<std::string>& book_ids,
                                               Random& random);

    Strategy ai;
    bool left_game = false;
    bool do_debug_timer = false;  // delays the start by 2.0 s; nothing in the client sets it
    Signal<> debug_timer;
    Random random;
    // The local action of this turn while the AI is still choosing; resolved when it is done.
    std::optional<Action> pending_action;

protected:
    bool in_duel() const override { return !left_game && state != nullptr; }

private:
    void start(const std::vector<std::string>& book_ids);
    void report_finished_duel();
    void think();        // the AI starts on the turn now open; a frame at a time
    void think_frame();  // one slice of it, and the turn when the choice is made
    void finish_turn(const Action& local_action);
};

}  // namespace duel
