#pragma once
// The duel screen on the headless App: every service started (null sound that records, no
// server), the built-in rule set loaded, a local backend held by `global`, and the screen
// reached through the scene loader. Presses go through the real hit test.
#include "global/backend.h"
#include "global/global.h"
#include "global/services.h"
#include "platform/audio.h"
#include "platform/test_harness.h"
#include "scenes/game.h"

#include "../core/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace duel {

class Label;
class SpellButton;

class GameScreenTest : public ::testing::Test {
protected:
    GameScreenTest();
    ~GameScreenTest() override;

    // Hands the backend to `global`, starts its duel with the books and goes to `game`;
    // returns the screen once set up (null, failing, when it never comes).
    Game* start_duel(std::unique_ptr<Backend> backend, const std::vector<std::string>& books);
    Game* game() const;
    // The current screen's name, or "".
    std::string current_screen() const;
    // Runs frames until the predicate holds (at most `seconds` of the virtual clock).
    bool run_until(const std::function<bool()>& done, double seconds = 5);

    // Presses and releases at the element's centre; false (failing) when it is not there.
    bool tap(const Control* element);
    bool tap(const std::string& path_below_game);
    // Opens the book at that position of the book column.
    bool open_book(int index);
    // The spell buttons of the open book, in order.
    std::vector<SpellButton*> panel_buttons() const;
    // Taps the panel's button that shows this spell.
    bool tap_spell(const std::string& spell_id);
    // The local list's spells (the queue).
    std::vector<std::string> queue() const { return game()->queue(); }
    // The texts of the book buttons' level labels, in order.
    std::vector<std::string> level_labels() const;
    std::string text_of(const std::string& path_below_game) const;
    // Plays the turn back to its end, or until the screen leaves.
    bool finish_playback(double seconds = 60);
    // The sound effects played since the start, by name ("button", "fire_spell", ...).
    std::vector<std::string> sounds() const;
    int count_log(const std::string& line);
    // True when the banner shows the text or holds it in its queue.
    bool notified(const std::string& text) const;

    test::TempDir data_dir_;  // outlives the services that save into it
    TestHarness h_;
    std::unique_ptr<Services> services_;
    NullAudio* audio_ = nullptr;
};

}  // namespace duel
