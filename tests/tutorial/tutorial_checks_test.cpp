// The overlay's checks of the play and end-turn buttons, on the real screens with the
// scripted opponent: a wrong queue on turns 1 and 3 shows a hint and commits nothing, on
// turn 2 nothing happens at all; the play button wants both of the tutorial's books.
#include "backends/tutorial.h"
#include "components/book_button.h"
#include "components/spell_button.h"
#include "components/spell_select.h"
#include "game/game_fixture.h"
#include "global/scene_loader.h"
#include "platform/button.h"
#include "platform/rich_text_label.h"
#include "rules/game_rules.h"
#include "scenes/game_book_select.h"
#include "tutorial/tutorial_overlay.h"

namespace duel {
namespace {

class TutorialChecks : public GameScreenTest {
protected:
    TutorialChecks() {
        std::unique_ptr<TutorialOverlay> made = TutorialOverlay::create();
        overlay_ = made.get();
        h_.root().add_child(std::move(made));
        h_.frame();
    }
    // The duel with the end-turn button handed to the overlay's check, as the lessons do.
    Game* duel() {
        Game* g = start_duel(std::make_unique<TutorialBackend>(), {"bloodlust", "regulation"});
        if (!g) return nullptr;
        overlay_->check_end_turn_button(g);
        return g;
    }
    bool hint_shown() const { return overlay_->big_window()->is_visible(); }
    // Closes the hint by a press once its 500 ms have passed.
    void close_hint() {
        h_.advance_ms(520);
        h_.click({640, 700});
    }
    // Queues the spells by presses on the panel (each spell's book opened first).
    void queue_by_presses(const std::vector<std::string>& spells) {
        std::shared_ptr<GameRules> rules = global().backend->rules;
        for (const std::string& id : spells) {
            const Spell* s = rules->get_spell(id);
            const std::string book = s->get_book();
            const bool is_tech = rules->get_book(book)->tech_spell() == id;
            ASSERT_TRUE(open_book(book == "bloodlust" ? 0 : 1));
            // A tech spell is queued by a tap on the locked spell it unlocks.
            const std::string shown =
                is_tech ? (book == "bloodlust" ? "bloodlust_1" : next_locked_) : id;
            ASSERT_TRUE(tap_spell(shown));
            h_.frames(2);
        }
    }
    bool choosing() const { return game()->ui_state == Game::CHOOSING_SPELLS; }

    TutorialOverlay* overlay_ = nullptr;
    std::string next_locked_ = "regulation_1";
};

TEST_F(TutorialChecks, OnlyTheExpectedQueuesCommitTheGuidedTurns) {
    ASSERT_NE(duel(), nullptr);
    struct Try {
        int turn;
        std::vector<std::string> queue;
        bool hint;
    };
    // Turn 1: an empty queue and a learn without the cast are refused with the hint.
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, std::vector<std::string>{"regulation_tech"}}) {
        SCOPED_TRACE(more.size());
        queue_by_presses(more);
        ASSERT_TRUE(tap("ui/end_turn_button"));
        EXPECT_TRUE(choosing()) << "nothing was committed";
        EXPECT_TRUE(hint_shown());
        EXPECT_NE(overlay_->big_window_label()->get_text().find("Frost"), std::string::npos);
        close_hint();
        EXPECT_FALSE(hint_shown());
    }
    queue_by_presses({"regulation_1"});
    EXPECT_EQ(queue(), (std::vector<std::string>{"regulation_tech", "regulation_1"}));
    ASSERT_TRUE(tap("ui/end_turn_button"));
    EXPECT_FALSE(choosing()) << "the expected queue commits";
    EXPECT_FALSE(hint_shown());
    ASSERT_TRUE(finish_playback());

    // Turn 2: another queue does nothing at all, with no message.
    next_locked_ = "regulation_2";
    queue_by_presses({"regulation_1"});
    ASSERT_TRUE(tap("ui/end_turn_button"));
    h_.advance_ms(600);
    EXPECT_TRUE(choosing());
    EXPECT_FALSE(hint_shown());
    queue_by_presses({"regulation_tech", "regulation_2"});
    EXPECT_EQ(queue(),
              (std::vector<std::string>{"regulation_1", "regulation_tech", "regulation_2"}));
    ASSERT_TRUE(tap("ui/end_turn_button"));
    EXPECT_FALSE(choosing());
    ASSERT_TRUE(finish_playback());

    // Turn 3: the Bloodlust lesson's queue only.
    queue_by_presses({"bloodlust_tech", "bloodlust_1"});
    ASSERT_TRUE(tap("ui/end_turn_button"));
    EXPECT_TRUE(choosing());
    EXPECT_TRUE(hint_shown());
    EXPECT_NE(overlay_->big_window_label()->get_text().find("twice"), std::string::npos);
    close_hint();
    queue_by_presses({"bloodlust_1"});
    ASSERT_TRUE(tap("ui/end_turn_button"));
    EXPECT_FALSE(choosing());
    ASSERT_TRUE(finish_playback());

    // Later turns are not checked.
    ASSERT_TRUE(tap("ui/end_turn_button"));
    EXPECT_FALSE(choosing());
}

TEST_F(TutorialChecks, ThePlayButtonWantsBothTutorialBooks) {
    global().backend = std::make_unique<TutorialBackend>();
    global().scene_loader->goto_scene("game_book_select");
    ASSERT_TRUE(run_until([this] {
        return current_screen() == "game_book_select" && !global().scene_loader->is_changing();
    }));
    auto* screen = dynamic_cast<GameBookSelect*>(global().scene_loader->current_scene.get());
    ASSERT_NE(screen, nullptr);
    overlay_->check_play_button(screen);
    const GameRules& rules = *global().get_rules();
    screen->chosen_books = {rules.get_book("bloodlust"), nullptr, rules.get_book("tricks")};
    ASSERT_TRUE(tap(screen->get_node_as<Control>("ui/play_button")));
    EXPECT_TRUE(hint_shown());
    const std::string text = overlay_->big_window_label()->get_text();
    EXPECT_NE(text.find("[color=" + rules.get_book("regulation")->get_color() + "]Frost"),
              std::string::npos)
        << text;
    close_hint();
    h_.advance_ms(1000);
    EXPECT_EQ(current_screen(), "game_book_select");
    screen->chosen_books = {nullptr, rules.get_book("regulation"), rules.get_book("bloodlust")};
    ASSERT_TRUE(tap(screen->get_node_as<Control>("ui/play_button")));
    EXPECT_FALSE(hint_shown());
    EXPECT_TRUE(run_until([this] { return current_screen() == "game"; }));
}

// The children that stay (those released at the end of the frame are skipped), as the
// lessons count them.
std::vector<Node*> live_children(Node* parent) {
    std::vector<Node*> live;
    for (const auto& child : parent->children())
        if (!child->is_queued_for_deletion()) live.push_back(child.get());
    return live;
}

// The lessons address books and spells by position: child 0 of the row is the Bloodlust book
// and child 4 the Frost book; in the duel, child i of the panel's book buttons is its i-th
// book, and the open Frost book's spell row holds the Frost Shield, then the Iceberg.
TEST_F(TutorialChecks, TheRowsKeepTheOrdersTheLessonsAddressByPosition) {
    global().backend = std::make_unique<TutorialBackend>();
    global().scene_loader->goto_scene("game_book_select");
    ASSERT_TRUE(run_until([this] {
        return current_screen() == "game_book_select" && !global().scene_loader->is_changing();
    }));
    Node* row = global().scene_loader->current_scene->get_node("ui/books_scroll/books_hbox");
    ASSERT_NE(row, nullptr);
    std::vector<std::string> ids;
    for (Node* child : live_children(row)) {
        auto* button = dynamic_cast<BookButton*>(child);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->book(), nullptr);
        ids.push_back(button->book()->get_id());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"bloodlust", "conjuration", "contrition", "refinement",
                                             "regulation", "tricks", "enticement"}));

    Game* g = start_duel(std::make_unique<TutorialBackend>(), {"regulation", "bloodlust"});
    ASSERT_NE(g, nullptr);
    auto* panel = g->get_node_as<SpellSelect>("ui/spell_select");
    ASSERT_TRUE(panel->get_books());
    const std::vector<Node*> book_buttons = live_children(panel->get_node("book_buttons"));
    ASSERT_EQ(book_buttons.size(), 2u);
    for (size_t i = 0; i < book_buttons.size(); ++i)
        EXPECT_EQ(book_buttons[i]->get_node_as<TextureButton>("book")->get_texture_normal(),
                  Global::get_book_texture((*panel->get_books())[i]->get_id()));
    ASSERT_TRUE(open_book(0));
    std::vector<std::string> spells;
    for (Node* child : live_children(panel->get_node("spell_panel/ninepatch/hbox"))) {
        auto* button = dynamic_cast<SpellButton*>(child);
        ASSERT_NE(button, nullptr);
        spells.push_back(button->get_spell() ? button->get_spell()->get_id() : "");
    }
    ASSERT_GE(spells.size(), 2u);
    EXPECT_EQ(spells[0], "regulation_1");
    EXPECT_EQ(spells[1], "regulation_2");
    EXPECT_EQ(global().get_rules()->get_spell(spells[1])->get_name(), "Iceberg");
}

// The checks belong to the overlay: once it is gone, both buttons are the screens' own again.
TEST_F(TutorialChecks, AScreenOutlivingTheOverlayKeepsItsOwnButtons) {
    Game* g = duel();
    ASSERT_NE(g, nullptr);
    h_.root().remove_child(overlay_);  // released here
    overlay_ = nullptr;
    ASSERT_TRUE(tap("ui/end_turn_button"));
    EXPECT_FALSE(choosing()) << "an empty turn 1 commits without the tutorial's check";
}

}  // namespace
}  // namespace duel
