// The whole road against the AI from the book selection, pressed and dragged like a player
// through the real hit test: three books dragged into the slots, a duel played by presses to
// its end, the results with their table, and back to the title, which drops the backend.
#include "backends/random_ai.h"
#include "book_drag.h"
#include "components/book_button.h"
#include "components/game_history.h"
#include "components/spell_button.h"
#include "components/spell_select.h"
#include "global/scene_loader.h"
#include "global/services.h"
#include "headless_services.h"
#include "loopback_peer.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/test_harness.h"
#include "scenes/game.h"
#include "scenes/game_book_select.h"
#include "scenes/game_results.h"
#include "temp_dir.h"
#include "tour.h"

#include <gtest/gtest.h>

#include <functional>

namespace duel {
namespace {

class RoadFlow : public ::testing::Test {
protected:
    // The services, and the AI's backend as the game mode screen makes it.
    RoadFlow() {
        services_ =
            start_services(h.app(), test::headless_service_options(temp_.path(), refusing_.port()));
        global().load();
        global().backend = std::make_unique<RandomAiBackend>();
        h.frame();
    }

    Node* screen() const { return global().scene_loader->current_scene.get(); }
    std::string screen_name() const { return screen() ? screen()->name() : ""; }
    // Frames until the predicate holds, at most `seconds` of the virtual clock.
    bool run_until(const std::function<bool()>& done, double seconds = 5) {
        for (int i = 0; i < int(seconds * 60); ++i) {
            if (done()) return true;
            h.frames(1);
        }
        return done();
    }
    bool reach(const std::string& name) {
        return run_until(
            [&] { return screen_name() == name && !global().scene_loader->is_changing(); });
    }
    // Presses and releases at the element's centre, below the current screen.
    bool tap(const std::string& path) {
        auto* element = screen() ? screen()->get_node_as<Control>(path) : nullptr;
        if (!element) {
            ADD_FAILURE() << "no " << path << " on " << screen_name();
            return false;
        }
        h.click(element->center());
        return true;
    }
    // A book of the row dragged up into the slot area; it settles.
    void drag_into_a_slot(GameBookSelect& select, const std::string& id) {
        const Vec2 from = select.book_buttons.at(id)->button()->center();
        const Vec2 to =
            select.get_node_as<Control>("ui/selected_books_hbox/slot_1/button")->center();
        test::carry_book(h, from, to);
        h.advance_seconds(0.35);
    }
    // One turn's choice as a player in a hurry makes it: open each book and tap the last
    // spell that can be learned or cast, then commit.
    void choose_and_commit(Game& game) {
        auto* select = game.get_node_as<SpellSelect>("ui/spell_select");
        Node* column = game.get_node("ui/spell_select/book_buttons");
        for (size_t b = 0; select && column && b < column->child_count(); ++b) {
            auto* book = column->get_child(b)->get_node_as<Control>("book");
            if (!book) continue;
            h.click(book->center());
            h.advance_seconds(0.5);  // the panel slides in
            SpellButton* pick = nullptr;
            for (SpellButton* button : select->spell_buttons()) {
                if (!button->get_spell()) continue;
                if ((!button->locked && button->is_enabled()) ||
                    (button->locked && button->unlockable))
                    pick = button;
            }
            if (pick) h.click(pick->texture_button()->center());
        }
        tap("ui/end_turn_button");
    }

    test::TempDir temp_;
    test::RefusingPort refusing_;
    TestHarness h;
    std::unique_ptr<Services> services_;
};

TEST_F(RoadFlow, BookSelectionDuelResultsAndBackToTheTitle) {
    global().scene_loader->goto_scene("game_book_select");
    ASSERT_TRUE(reach("game_book_select"));

    auto* select = dynamic_cast<GameBookSelect*>(screen());
    ASSERT_NE(select, nullptr);
    for (const char* id : {"bloodlust", "regulation", "refinement"}) drag_into_a_slot(*select, id);
    ASSERT_EQ(select->chosen_books[2]->get_id(), "refinement");
    ASSERT_TRUE(tap("ui/play_button"));
    ASSERT_TRUE(reach("game"));

    int turns = 0;
    while (screen_name() == "game") {
        auto* game = dynamic_cast<Game*>(screen());
        ASSERT_NE(game, nullptr);
        if (game->is_leaving()) {
            ASSERT_TRUE(reach("game_results"));
            break;
        }
        ASSERT_LT(turns, 40) << "the duel never ended";
        ASSERT_EQ(game->ui_state, Game::CHOOSING_SPELLS);
        choose_and_commit(*game);
        ++turns;
        // The playback, to the next choice or to the results.
        ASSERT_TRUE(run_until(
            [&] {
                return screen() != game || game->is_leaving() ||
                       (game->ui_state == Game::CHOOSING_SPELLS && !game->is_leaving());
            },
            60));
    }
    ASSERT_TRUE(reach("game_results"));
    auto* results = dynamic_cast<GameResults*>(screen());
    ASSERT_NE(results, nullptr);
    const std::string title = results->get_node_as<Label>("ui/title_label")->get_text();
    EXPECT_TRUE(title == "Victory!" || title == "Defeat." || title == "Draw.") << title;
    auto* table = results->get_node_as<GameHistory>("ui/game_history");
    EXPECT_EQ(table->rows()->child_count(), size_t(turns)) << "one row per turn played";
    EXPECT_EQ(table->health_history.back()[0], global().backend->get_state()->players()[0].hp);

    ASSERT_TRUE(tap("ui/back_button"));
    ASSERT_TRUE(reach("title"));
    EXPECT_EQ(global().backend, nullptr) << "the title drops the backend";
}

}  // namespace
}  // namespace duel
