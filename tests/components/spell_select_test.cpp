// The spell book panel: book buttons one frame after `books`, opening and switching books,
// the four non-tech spells in order, tech levels, and closing on a press nothing takes.
#include "components/spell_select.h"
#include "component_fixture.h"
#include "components/spell_button.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/label.h"

namespace duel {
namespace {

using Ids = std::vector<std::string>;

// Each test builds its panel through make, which records what the panel reports: opened_ gets
// index and book id of each opening, presses_ the id of each pressed spell. The tests drive the
// panel by taps or direct calls and compare the two records with the panel's own state.
class SpellSelectTest : public ComponentTest {
protected:
    // Returns a panel whose book buttons already exist. The frame has to run between set_books and
    // the first book_button call, because until then "book_buttons" has no children to find.
    SpellSelect* make(std::vector<const Book*> books) {
        SpellSelect* panel = add<SpellSelect>("components/spell_select", {24, 140});
        panel->set_books(std::move(books));
        h_.frame();  // the buttons come one frame later
        panel->book_opened.connect(
            panel, [this](int i, const Book* b) { opened_.emplace_back(i, b->get_id()); });
        panel->spell_press.connect(panel,
                                   [this](const Spell* s) { presses_.push_back(s->get_id()); });
        return panel;
    }
    // Child i of "book_buttons" belongs to book i of the list given to set_books. Call it after
    // the frame that builds the buttons, with i below the number of books.
    Control* book_button(SpellSelect* panel, int i) {
        return panel->get_node("book_buttons")->get_child(size_t(i))->as_control();
    }
    void tap(Control* c) { hold(c, 60); }
    // Keeps the panel's own order, so comparing the result checks the order of the spells as well
    // as which ones are there.
    static Ids shown(SpellSelect* panel) {
        Ids out;
        for (SpellButton* b : panel->spell_buttons()) out.push_back(b->get_spell()->get_id());
        return out;
    }
    // Neither record is cleared within a test, so sizes are running totals: two different books
    // opened one after the other give 2.
    std::vector<std::pair<int, std::string>> opened_;
    Ids presses_;
};

TEST_F(SpellSelectTest, BookButtonsComeOneFrameLaterWithLevelsSetBefore) {
    SpellSelect* panel = add<SpellSelect>("components/spell_select", {24, 140});
    // No button exists yet to take these levels, so the panel has to keep them until the buttons
    // are built.
    panel->set_tech_levels(std::vector<int>{2, 0});
    // Drops messages from creating the panel, so the count of 1 below covers set_books and the
    // frame after it.
    h_.log().clear();
    panel->set_books(std::vector<const Book*>{book("tricks"), book("bloodlust")});
    EXPECT_EQ(panel->get_node("book_buttons")->child_count(), 0u);
    EXPECT_FALSE(h_.log().contains("Regenerating books"));
    h_.frame();
    EXPECT_EQ(h_.log().count("Regenerating books"), 1u);
    ASSERT_EQ(panel->get_node("book_buttons")->child_count(), 2u);
    const char* levels[] = {"2", "0"};
    for (int i = 0; i < 2; ++i) {
        Node* b = book_button(panel, i);
        EXPECT_EQ(b->get_node_as<Label>("level")->get_text(), levels[i]);
        EXPECT_FALSE(b->get_node_as<Control>("upgrade_arrow")->is_visible());
        EXPECT_TRUE(b->get_node_as<Control>("book")->is_visible_in_tree());
    }
    EXPECT_EQ(book_button(panel, 0)->get_node_as<TextureButton>("book")->get_texture_normal(),
              Global::get_book_texture("tricks"));
    // With the buttons already built, new levels reach the labels at once: the next line reads "1"
    // without another frame.
    panel->set_tech_levels(std::vector<int>{3, 1});
    EXPECT_EQ(book_button(panel, 1)->get_node_as<Label>("level")->get_text(), "1");
    panel->redraw_tech_upgrades(book("tricks"));
    EXPECT_FALSE(book_button(panel, 0)->get_node_as<Control>("upgrade_arrow")->is_visible());
    EXPECT_TRUE(layout_errors().empty());
}

TEST_F(SpellSelectTest, OpeningShowsTheFourNonTechSpellsInOrder) {
    SpellSelect* panel = make({book("tricks"), book("bloodlust")});
    // The press goes to the "book" child, the texture button inside the book button, not to the
    // book button's root.
    tap(book_button(panel, 0)->get_node_as<Control>("book"));
    ASSERT_EQ(panel->current_book(), book("tricks"));
    EXPECT_EQ(shown(panel), (Ids{"tricks_1", "tricks_2", "tricks_3", "tricks_4"}));
    EXPECT_EQ(opened_, (std::vector<std::pair<int, std::string>>{{0, "tricks"}}));
    for (SpellButton* b : panel->spell_buttons()) EXPECT_TRUE(b->show_stats);
    AnimationPlayer* player = panel->get_node_as<AnimationPlayer>("animation_player");
    EXPECT_EQ(player->current_animation(), "spell_panel_enter");
    EXPECT_TRUE(player->is_playing());
    // Lets the enter animation run out. Otherwise it could still be playing after the next tap,
    // and the check that changing books starts no animation would fail for the wrong reason.
    h_.advance_ms(1000);

    tap(book_button(panel, 1)->get_node_as<Control>("book"));
    EXPECT_FALSE(player->is_playing()) << "going from book to book only swaps the spells";
    EXPECT_EQ(shown(panel), (Ids{"bloodlust_1", "bloodlust_2", "bloodlust_3", "bloodlust_4"}));
    EXPECT_EQ(opened_.size(), 2u);

    tap(book_button(panel, 1)->get_node_as<Control>("book"));
    EXPECT_EQ(opened_.size(), 2u) << "the open book again does nothing";
}

TEST_F(SpellSelectTest, FiltersReachTheSpellButtons) {
    SpellSelect* panel = make({book("tricks")});
    // The filters are in place before the book opens, so the spell buttons made for it can take
    // their state from them.
    panel->unlocked_filter = [](const Spell& s) { return s.get_id() == "tricks_1"; };
    panel->unlockable_filter = [](const Spell& s) { return s.get_id() == "tricks_2"; };
    panel->enabled_filter = [](const Spell& s) { return s.get_id() != "tricks_4"; };
    panel->on_open_book(0, book("tricks"));
    const std::vector<SpellButton*>& b = panel->spell_buttons();
    ASSERT_EQ(b.size(), 4u);
    // tricks_1 passes the unlocked filter. tricks_2 fails it but passes the unlockable one,
    // tricks_3 fails both, and tricks_4 is the one the enabled filter turns down.
    EXPECT_FALSE(b[0]->locked);
    EXPECT_TRUE(b[1]->locked && b[1]->unlockable);
    EXPECT_TRUE(b[2]->locked && !b[2]->unlockable);
    EXPECT_FALSE(b[3]->is_enabled());
    // A locked spell that can be unlocked still reports its press through spell_press, so the
    // owner of the panel can react to it.
    tap(b[1]->texture_button());
    EXPECT_EQ(presses_, Ids{"tricks_2"});
    EXPECT_EQ(panel->current_book(), book("tricks")) << "a press on a spell keeps the book open";
}

TEST_F(SpellSelectTest, ClosesOnEmptySpaceAndTheCloseButton) {
    struct Row {
        const char* what;
        bool closes;
    };
    const Row rows[] = {{"empty space", true},
                        {"close button", true},
                        {"panel background", false},
                        {"on_close_book", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SpellSelect* panel = make({book("tricks")});
        panel->on_open_book(0, book("tricks"));
        // Waits for the panel to slide in, so that the presses below meet it at its resting place.
        h_.advance_ms(1000);
        const std::string what = row.what;
        // This point has to stay clear of the panel and the book button, or the row would no
        // longer test a press that nothing takes.
        if (what == "empty space") h_.click(Vec2{1200, 60});
        if (what == "close button")
            tap(panel->get_node_as<Control>("spell_panel/ninepatch/close_button"));
        if (what == "panel background") {
            const Rect r = panel->get_node_as<Control>("spell_panel/ninepatch")->global_rect();
            // A point just inside the lower left corner of the background, away from the spells.
            // For a rect at y 100 with height 200 the click lands at y 100 + 200 - 8 = 292.
            h_.click(Vec2{r.x + 10, r.y + r.h - 8});
        }
        if (what == "on_close_book") panel->on_close_book();
        // The book is given up at once, while the panel node is hidden later: its visibility is
        // checked after another 1000 ms.
        EXPECT_EQ(panel->current_book() == nullptr, row.closes);
        h_.advance_ms(1000);
        EXPECT_EQ(panel->get_node_as<Control>("spell_panel")->is_visible(), !row.closes)
            << "slid out and hidden, so it takes no presses";
        // In the background row the book is still open, so this is its first close. The other rows
        // are closed already and go through the repeated call.
        panel->on_close_book();  // closing a closed panel does nothing
        // All rows put their panel at the same place. This one has to be gone before the next is
        // made, or it could take the next row's presses.
        panel->queue_free();
        h_.frame();
    }
}

TEST_F(SpellSelectTest, NewBooksHideThePanelAndLetABookOpenAgain) {
    SpellSelect* panel = make({book("tricks")});
    panel->on_open_book(0, book("tricks"));
    // Replaces the books while one is open. The panel must be hidden immediately, before the frame
    // that builds the new buttons.
    panel->set_books(std::vector<const Book*>{book("tricks"), book("regulation")});
    EXPECT_FALSE(panel->get_node_as<Control>("spell_panel")->is_visible());
    h_.frame();
    // The same book opens again only if set_books forgot the open one, since opening the book that
    // is already open does nothing. The count of 2 below is one opening before the change and one
    // after.
    panel->on_open_book(0, book("tricks"));
    EXPECT_TRUE(panel->get_node_as<Control>("spell_panel")->is_visible());
    EXPECT_EQ(opened_.size(), 2u);
}

TEST_F(SpellSelectTest, TwoSettingsInOneFrameBuildOnce) {
    SpellSelect* panel = add<SpellSelect>("components/spell_select");
    panel->set_books(std::vector<const Book*>{book("tricks")});
    // If each call built its own buttons there would be 1 + 2 = 3 children. The second frame below
    // would bring out a build that came late.
    panel->set_books(std::vector<const Book*>{book("tricks"), book("regulation")});
    h_.frame();
    h_.frame();
    EXPECT_EQ(panel->get_node("book_buttons")->child_count(), 2u);
}

}  // namespace
}  // namespace duel
