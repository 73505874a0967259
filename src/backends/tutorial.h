#pragma once
// TutorialBackend: the scripted opponent of the tutorial. It plays on its own copy of the
// built-in rule set with the single book "bloodlust", and answers each accepted local
// action with the next entry of `scripted_actions` (the last one for ever once they run
// out). Its duel is reported nowhere.
#include "backends/local_backend.h"

namespace duel {

class TutorialBackend : public LocalBackend {
public:
    // Loads its own rule set from "data/rules.json".
    TutorialBackend();

    int get_time_limit() const override { return 0; }
    void submit_books(const std::vector<std::string>& book_ids) override;
    bool submit_action(const std::vector<std::string>& action) override;
    void leave_game() override {}

    int turn = 0;  // local actions accepted so far
    std::vector<Action> scripted_actions{
        {"bloodlust_tech", "bloodlust_1"},
        {"bloodlust_tech", "bloodlust_1", "bloodlust_1"},
        {"bloodlust_1", "bloodlust_1"},
        {"bloodlust_1"},
    };
};

}  // namespace duel
