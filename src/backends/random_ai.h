#pragma once
// RandomAiBackend: a duel against the local AI. The AI's three books are drawn at random;
// each turn it chooses from player 1's view of the state before the turn, and the turn is
// resolved inside `submit_action`. A finished duel is sent to the server when online, or
// queued in the saved data file when not.
#include "backends/local_backend.h"
#include "platform/random.h"
#include "platform/signal.h"
#include "rules/strategy.h"

namespace duel {

class RandomAiBackend : public LocalBackend {
public:
    static constexpr double debug_timer_seconds = 2.0;
    static constexpr size_t ai_book_count = 3;

    // Takes the application's newest rule set (the same object) and readies the AI on it.
    RandomAiBackend();

    int get_time_limit() const override { return 60; }
    void submit_books(const std::vector<std::string>& book_ids) override;
    bool submit_action(const std::vector<std::string>& action) override;
    void leave_game() override { left_game = true; }

    // Three ids of `book_ids` (all of them when fewer), uniformly by reservoir sampling.
    static std::vector<std::string> draw_books(const std::vector<std::string>& book_ids,
                                               Random& random);

    Strategy ai;
    bool left_game = false;
    bool do_debug_timer = false;  // delays the start by 2.0 s; nothing in the client sets it
    Signal<> debug_timer;
    Random random;

protected:
    bool in_duel() const override { return !left_game && state != nullptr; }

private:
    void start(const std::vector<std::string>& book_ids);
    void report_finished_duel();
};

}  // namespace duel
