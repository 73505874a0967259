// The book selection screen, pressed and dragged like a player through the real hit test on
// the virtual clock: the row and its order, the spells of a touched book, the lift's dead
// zone, the drops that are refused and those that fill a slot, taking a book out of its slot,
// play and back.
#include "scenes/game_book_select.h"

#include "backends/random_ai.h"
#include "book_drag.h"
#include "components/book_button.h"
#include "components/component_helpers.h"
#include "components/confirm_popup.h"
#include "components/spell_button_list.h"
#include "global/drag_drop.h"
#include "global/scene_loader.h"
#include "platform/button.h"
#include "platform/contrast.h"
#include "platform/json.h"
#include "platform/label.h"
#include "platform/resources.h"
#include "platform/scroll_container.h"
#include "platform/texture_rect.h"
#include "rules/game_rules.h"
#include "screen_fixture.h"
#include "tour.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace duel {
namespace {

// A backend whose duel starts only when a match is found (as an online one does): it keeps
// the books it was given and has no view yet.
class WaitingBackend : public Backend {
public:
    int get_time_limit() const override { return 0; }
    std::shared_ptr<GameView> get_view() const override { return nullptr; }
    std::shared_ptr<GameState> get_state() const override { return nullptr; }
    // The braces make an empty optional, that is no move at all, and not a move with an empty list
    // of strings.
    std::optional<std::vector<std::string>> get_current_move() const override { return {}; }
    std::shared_ptr<const Json> get_opponent() const override { return nullptr; }
    // The callback is dropped, so no match is ever reported as found and the duel never starts.
    void register_started_callback(StartedCallback) override {}
    void register_update_callback(UpdateCallback) override {}
    // Appends one entry per call, so a test can tell a repeated submission from a single one.
    void submit_books(const std::vector<std::string>& ids) override { submitted.push_back(ids); }
    bool submit_action(const std::vector<std::string>&) override { return false; }
    void leave_game() override {}
    std::vector<std::vector<std::string>> submitted;
};

// Shared steps for the tests below. open() has to run first, because the helpers that look up
// books, slots and labels go through screen_. Time passes only when a test advances the harness,
// so a test can stop in the middle of a flight and look.
class BookSelectTest : public ::testing::Test, protected test::ScreenFixture {
protected:
    // The screen, reached as a player reaches it: through the scene loader, with the AI's
    // backend already made (or `backend` when given).
    GameBookSelect* open(std::unique_ptr<Backend> backend = nullptr) {
        // The backend is put in place before the scene changes, so the screen finds it when it is
        // built. A test that needs its own rules or its own backend passes one in.
        global().backend = backend ? std::move(backend) : std::make_unique<RandomAiBackend>();
        global().scene_loader->goto_scene("game_book_select");
        // Lets the scene change run to its end before the screen is looked up.
        h.advance_seconds(2.0);
        // Null when another scene came up, which is why each test asserts on the result of open()
        // before going on.
        screen_ = dynamic_cast<GameBookSelect*>(global().scene_loader->current_scene.get());
        return screen_;
    }
    Vec2 center_of(const std::string& path) {
        return screen_->get_node_as<Control>(path)->center();
    }
    Control* book(const std::string& id) { return screen_->book_buttons.at(id)->button(); }
    // Slots are numbered 0 to 2, with the same index as in chosen_books.
    TextureButton* slot(int i) {
        return dynamic_cast<TextureButton*>(
            screen_->get_node("ui/selected_books_hbox/slot_" + std::to_string(i) + "/button"));
    }
    std::string slot_label(int i) {
        return static_cast<Label*>(
                   screen_->get_node("ui/selected_books_hbox/slot_" + std::to_string(i) + "/label"))
            ->get_text();
    }
    // Pictures are compared by the address of the texture, not by pixels. This relies on the same
    // picture being handed out as the same object each time it is asked for.
    const Texture* picture(Control* button) {
        return static_cast<TextureButton*>(button)->get_texture_normal().get();
    }
    const Texture* book_picture(const std::string& id) {
        return Global::get_book_texture(id).get();
    }
    // What a slot without a book shows, and also what a book's place in the row shows while the
    // book is lifted or sits in a slot.
    const Texture* empty_picture() { return Resources::texture(GameBookSelect::empty_image).get(); }
    // The border that decides a drop: y grows downwards, so a release at a smaller y than this is
    // above the panel and can fill a slot.
    float panel_top() { return screen_->get_node_as<Control>("ui/panel")->global_rect().y; }
    // The centre of the middle slot. While a slot is free, a drop here goes to the first free one
    // and not to slot 1: with all three empty, the book lands in slot 0.
    Vec2 slot_area() { return slot(1)->center(); }

    // With `release` false the book stays in hand at `to`, and the caller has to release it.
    void drag(Vec2 from, Vec2 to, bool release = true) { test::carry_book(h, from, to, release); }
    // A book of the row dragged up into the slot area and left to settle.
    void choose(const std::string& id) {
        drag(book(id)->center(), slot_area());
        // Longer than a flight: a copy is still in the air 0.15 s after the release and gone by
        // 0.35 s.
        h.advance_seconds(0.35);
    }
    std::vector<std::string> chosen_ids() {
        std::vector<std::string> ids;
        // An empty slot is written as "-", so the result keeps three entries and shows positions:
        // a book in the middle slot alone reads "-", "tricks", "-".
        for (const Book* b : screen_->chosen_books) ids.push_back(b ? b->get_id() : "-");
        return ids;
    }
    // A carried or flying book is a TextureRect directly under the root, so counting those
    // children counts the books in the air. Any other TextureRect added there would be counted
    // too.
    size_t floating_copies() {
        size_t n = 0;
        for (const auto& c : h.root().children())
            n += dynamic_cast<TextureRect*>(c.get()) != nullptr;
        return n;
    }

    // The screen shown once the change under way (if any) has run to its end.
    std::string screen_after_the_change() {
        h.advance_seconds(2);
        // Asks the loader again and not screen_, which may be gone once the screen has changed.
        const Node* shown = global().scene_loader->current_scene.get();
        return shown ? shown->name() : "";
    }

    // Borrowed from the loader's current_scene, so it must not be used after a test has left the
    // screen.
    GameBookSelect* screen_ = nullptr;
};

TEST_F(BookSelectTest, RowFollowsTheFixedOrderWhateverTheRuleSetsOrder) {
    // The built-in set with its books reversed.
    Json rules = Json::parse(*global().builtin_rules_text());
    std::reverse(rules["books"].begin(), rules["books"].end());
    auto reversed = std::make_shared<GameRules>();
    ASSERT_TRUE(reversed->load_json(rules));
    // Proves that the reversal reached the loaded rules; without it the order checks below could
    // pass on an unchanged set.
    ASSERT_EQ(reversed->get_books().front().get_id(), "enticement");
    auto backend = std::make_unique<RandomAiBackend>();
    // Set before open(), because the screen takes its books from the rules while it is being
    // built.
    backend->rules = reversed;
    ASSERT_NE(open(std::move(backend)), nullptr);

    Node* row = screen_->get_node("ui/books_scroll/books_hbox");
    // An exact count, so a placeholder button left in the row would make it one too many.
    ASSERT_EQ(row->child_count(), GameBookSelect::book_ids.size()) << "the layout's sample is gone";
    for (size_t i = 0; i < GameBookSelect::book_ids.size(); ++i) {
        auto* button = dynamic_cast<BookButton*>(row->get_child(i));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->book()->get_id(), GameBookSelect::book_ids[i]);
        EXPECT_EQ(button->name(), GameBookSelect::book_ids[i]);
        // Compares addresses: the button must hold the book of the backend's own rule set, not the
        // equally named one of the built-in rules.
        EXPECT_EQ(button->book(), reversed->get_book(GameBookSelect::book_ids[i]));
        EXPECT_EQ(static_cast<Label*>(button->get_node("vbox/label"))->get_text(),
                  button->book()->get_name());
        EXPECT_EQ(picture(button->button()), book_picture(button->book()->get_id()));
    }
    EXPECT_EQ(picture(slot(0)), empty_picture());
    EXPECT_FALSE(h.log().contains("Bind:"));
}

// Every book's name reads on the dark panel (4.5:1), in its book's hue: on the shelf, and in
// the detail after a press.
TEST_F(BookSelectTest, BookNamesAreReadableOnTheDarkPanel) {
    ASSERT_NE(open(), nullptr);
    for (const std::string id : GameBookSelect::book_ids) {
        SCOPED_TRACE(id);
        BookButton* button = screen_->book_buttons.at(id);
        ASSERT_NE(button, nullptr);
        // Taken before the press, so that it can be compared with the colour used in the detail.
        const Color shelf = static_cast<Label*>(button->get_node("vbox/label"))->get_font_color();
        EXPECT_GE(contrast_ratio(shelf, kPanelColour), 4.5f);
        h.click(book(id)->center());
        auto* name = screen_->get_node_as<Label>("ui/panel/book_name");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->get_text(), button->book()->get_name());
        // The same colour in both places carries the contrast check above over to the detail's
        // label.
        EXPECT_EQ(name->get_font_color(), shelf);
    }
}

TEST_F(BookSelectTest, APressShowsTheBooksSpellsWithoutItsTechSpell) {
    ASSERT_NE(open(), nullptr);
    std::vector<const Book*> shown;
    // Records each emission, so the comparison below also fails if a single press announces the
    // book twice.
    screen_->show_book_detail.connect(screen_, [&shown](const Book* b) { shown.push_back(b); });
    h.press(book("regulation")->center());
    h.release(book("regulation")->center());
    const Book* regulation = global().get_rules()->get_book("regulation");
    ASSERT_EQ(shown, std::vector<const Book*>{regulation});
    auto* list = screen_->get_node_as<SpellButtonList>("ui/spell_button_list");
    // The tech spell is the first in the book's list, so the rest is expected in unchanged order:
    // from spells a, b, c, d the list shows b, c, d. The book must have at least one spell for
    // this range to be valid.
    std::vector<std::string> expected(regulation->get_spells().begin() + 1,
                                      regulation->get_spells().end());
    ASSERT_TRUE(list->get_spells().has_value());
    EXPECT_EQ(*list->get_spells(), expected);
    EXPECT_TRUE(list->get_show_stats());
    EXPECT_TRUE(list->get_immediately_show_tooltip());
    // Looking at a book does not choose it: all three slots are still null.
    EXPECT_TRUE(screen_->chosen_books == (std::array<const Book*, 3>{}));
    h.advance_seconds(0.5);  // the spells' entrance
    EXPECT_TRUE(tour_shot(h, "20-book-select-spells-shown"));
}

// Up by 20 px does not lift, 21 does; sideways and down never do, and their release is a tap.
TEST_F(BookSelectTest, LiftThresholds) {
    ASSERT_NE(open(), nullptr);
    struct Case {
        // Offset in pixels from the press to the release; a negative y is up. A lift needs more
        // than 20 px up and more height than width. So (25, -30) lifts, (30, -30) does not because
        // the two are equal, and (15, -19) is steep enough but too short.
        Vec2 by;
        bool lifts;
    } cases[] = {{{0, -20}, false},
                 {{0, -21}, true},
                 {{300, 0}, false},
                 {{-300, 0}, false},
                 {{0, 200}, false},
                 {{15, -19}, false},
                 // Diagonal: a lift once steeper than it is wide, a scroll otherwise.
                 {{-25, -30}, true},
                 {{25, -30}, true},
                 {{30, -30}, false},
                 {{-40, -30}, false},
                 {{120, -60}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "by " << c.by.x << ", " << c.by.y);
        Control* button = book("tricks");
        const Vec2 from = button->center();
        h.press(from);
        h.move({from.x + c.by.x, from.y + c.by.y}, true);
        // Checked before the release, because afterwards a lifted book and an unlifted one end up
        // looking the same.
        EXPECT_EQ(global().drag_drop->state == DragDrop::STATE_DRAGGING, c.lifts);
        EXPECT_EQ(picture(button) == empty_picture(), c.lifts);
        h.release({from.x + c.by.x, from.y + c.by.y});
        h.advance_seconds(0.35);
        EXPECT_EQ(picture(button), book_picture("tricks"))
            << "a lifted book released low flies back";
        EXPECT_EQ(floating_copies(), 0u);
        // Even the cases that lift are let go below the panel's top, so no slot is filled.
        EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"-", "-", "-"}));
        // Sideways drags scroll the row; bring it back for the next case.
        screen_->get_node_as<ScrollContainer>("ui/books_scroll")->set_h_scroll(0);
        // Gives the reset scroll position a frame to take effect before the next case reads the
        // book's centre.
        h.frame();
    }
}

TEST_F(BookSelectTest, ADropBelowThePanelsTopReturnsAndOneAboveFillsTheFirstSlot) {
    ASSERT_NE(open(), nullptr);
    const Vec2 from = book("bloodlust")->center();
    // This drop ends 4 px below the panel's top and the later one 4 px above it, which pins the
    // border to that edge.
    drag(from, {from.x, panel_top() + 4});
    EXPECT_EQ(floating_copies(), 1u) << "the copy flies back";
    h.advance_seconds(0.35);
    EXPECT_EQ(floating_copies(), 0u);
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"-", "-", "-"}));
    EXPECT_EQ(picture(book("bloodlust")), book_picture("bloodlust"));

    std::vector<std::pair<int, const Book*>> chosen;
    // Connected after the refused drop, so the list holds what the second drop emits.
    screen_->chose_book.connect(screen_, [&](int i, const Book* b) { chosen.emplace_back(i, b); });
    const Vec2 above{from.x + 60, panel_top() - 4};
    // Kept in hand, so that the picture is taken while the book is lifted.
    drag(from, above, false);
    EXPECT_TRUE(tour_shot(h, "21-book-select-lifted"));
    h.release(above);
    // The slot is assigned at once, while its label, its picture and the signal wait for the
    // flight. Code that reads chosen_books therefore sees the book earlier than a listener of
    // chose_book does.
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"bloodlust", "-", "-"}))
        << "taken at the release";
    EXPECT_TRUE(chosen.empty()) << "chose_book comes when the flight ends";
    // Part of the way through the flight, when the copy's width must lie between that of the book
    // in the row and that of the slot.
    h.advance_seconds(0.15);
    TextureRect* copy = nullptr;
    for (const auto& c : h.root().children())
        if (auto* t = dynamic_cast<TextureRect*>(c.get())) copy = t;
    ASSERT_NE(copy, nullptr);
    EXPECT_LT(copy->get_size().x, book("bloodlust")->get_size().x) << "it shrinks towards the slot";
    EXPECT_GT(copy->get_size().x, slot(0)->get_size().x);
    // Together with the 0.15 s above this makes 0.35 s, enough for the copy to land.
    h.advance_seconds(0.2);
    const Book* bloodlust = global().get_rules()->get_book("bloodlust");
    // One emission, with the index of the slot that was filled.
    EXPECT_EQ(chosen, (std::vector<std::pair<int, const Book*>>{{0, bloodlust}}));
    EXPECT_EQ(slot_label(0), "Bloodlust");
    EXPECT_EQ(picture(slot(0)), book_picture("bloodlust"));
    EXPECT_EQ(picture(book("bloodlust")), empty_picture()) << "its place in the row stays empty";
    EXPECT_EQ(floating_copies(), 0u);

    // A book in a slot ignores presses in the row.
    std::vector<const Book*> shown;
    screen_->show_book_detail.connect(screen_, [&shown](const Book* b) { shown.push_back(b); });
    h.click(book("bloodlust")->center());
    EXPECT_TRUE(shown.empty());
}

TEST_F(BookSelectTest, ForcedBookIsTheOnlyOneThatSettles) {
    ASSERT_NE(open(), nullptr);
    screen_->forced_book = "bloodlust";
    // With slot 0 free this drop would normally succeed, so the refusal comes from forced_book
    // alone.
    choose("tricks");
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"-", "-", "-"}));
    EXPECT_EQ(picture(book("tricks")), book_picture("tricks"));
    choose("bloodlust");
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"bloodlust", "-", "-"}));
    // Clearing it lifts the restriction, and the book refused before now takes the next free slot.
    screen_->forced_book.reset();
    choose("tricks");
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"bloodlust", "tricks", "-"}));
}

// With the three slots full, a fourth book dropped on a slot takes its place and the book
// there flies back to the row; dropped beside the slots it returns itself.
TEST_F(BookSelectTest, AFourthBookDroppedOnAFullSlotSwapsWithItsBook) {
    ASSERT_NE(open(), nullptr);
    choose("bloodlust");
    choose("regulation");
    EXPECT_TRUE(tour_shot(h, "22-book-select-two-slots-filled"));
    choose("tricks");
    const Vec2 from = book("enticement")->center();
    // 40 px to the right of the last slot and level with the slots. While a slot was free, a drop
    // need not hit one; with all three full, it has to land on a slot to have an effect.
    const Vec2 beside{slot(2)->global_rect().x + slot(2)->global_rect().w + 40, slot_area().y};
    drag(from, beside);
    h.advance_seconds(0.35);
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"bloodlust", "regulation", "tricks"}));
    EXPECT_EQ(picture(book("enticement")), book_picture("enticement"));
    EXPECT_EQ(floating_copies(), 0u);

    std::vector<std::pair<int, const Book*>> chosen;
    screen_->chose_book.connect(screen_, [&](int i, const Book* b) { chosen.emplace_back(i, b); });
    drag(from, slot(1)->center());
    // Both halves of the swap are recorded at the release: the new book is in slot 1 and the old
    // one is already out, although both are still flying.
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"bloodlust", "enticement", "tricks"}));
    EXPECT_EQ(floating_copies(), 2u) << "one book flies in, the other out";
    h.advance_seconds(0.15);
    EXPECT_TRUE(tour_shot(h, "23-book-select-fourth-swapped"));
    h.advance_seconds(0.2);
    EXPECT_EQ(floating_copies(), 0u);
    EXPECT_EQ(slot_label(1), "Enticement");
    EXPECT_EQ(picture(slot(1)), book_picture("enticement"));
    EXPECT_EQ(picture(book("regulation")), book_picture("regulation")) << "back in the row";
    EXPECT_EQ(picture(book("enticement")), empty_picture());
    // A swap emits chose_book once, for the book that comes in; the one sent back causes no
    // emission.
    EXPECT_EQ(chosen, (std::vector<std::pair<int, const Book*>>{
                          {1, global().get_rules()->get_book("enticement")}}));
    // The book sent back can be chosen again, in its turn by a swap.
    drag(book("regulation")->center(), slot(0)->center());
    h.advance_seconds(0.35);
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"regulation", "enticement", "tricks"}));
    EXPECT_EQ(picture(book("bloodlust")), book_picture("bloodlust"));
}

// Two quick drops fill two slots: the first is taken at its release, before its flight ends.
TEST_F(BookSelectTest, TwoQuickDropsFillTwoSlots) {
    ASSERT_NE(open(), nullptr);
    drag(book("bloodlust")->center(), slot_area());
    // Dropped on the same spot as the first, while that one is still in the air. If a slot counted
    // as taken only on landing, both books would go for slot 0.
    drag(book("tricks")->center(), slot_area());
    EXPECT_EQ(floating_copies(), 2u);
    h.advance_seconds(0.35);
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"bloodlust", "tricks", "-"}));
    EXPECT_EQ(slot_label(1), "Tricks");
}

TEST_F(BookSelectTest, ASlotTakenOutIsReusedFirst) {
    ASSERT_NE(open(), nullptr);
    choose("bloodlust");
    choose("tricks");
    // A tap on a filled slot shows its spells and leaves it filled.
    std::vector<const Book*> shown;
    screen_->show_book_detail.connect(screen_, [&shown](const Book* b) { shown.push_back(b); });
    // Pressed and released without moving, which is what separates a tap from taking the book out.
    h.click(slot(0)->center());
    EXPECT_EQ(shown, std::vector<const Book*>{global().get_rules()->get_book("bloodlust")});
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"bloodlust", "tricks", "-"}));

    // Down by 21 px takes it out.
    const Vec2 from = slot(0)->center();
    // Slots are emptied by a downward drag too, whereas a book in the row lifts only when pulled
    // up.
    drag(from, {from.x, from.y + 21});
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"-", "tricks", "-"}))
        << "freed at the release";
    // The slot is cleared at the release, without waiting for the book to get back to the row.
    EXPECT_EQ(picture(slot(0)), empty_picture());
    EXPECT_EQ(slot_label(0), "");
    h.advance_seconds(0.35);
    EXPECT_EQ(picture(book("bloodlust")), book_picture("bloodlust"));
    EXPECT_EQ(floating_copies(), 0u);

    // The first free slot is used, not the one after the last book: slot 0 is filled again
    // although slot 2 is free as well.
    choose("refinement");
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"refinement", "tricks", "-"}));
}

// A book lifted again while its copy is still flying back keeps its own picture.
TEST_F(BookSelectTest, ABookLiftedDuringItsFlightBackKeepsItsPicture) {
    ASSERT_NE(open(), nullptr);
    const Vec2 from = book("contrition")->center();
    drag(from, {from.x, from.y - 60});  // released low: flies back
    // Shorter than the flight, so the first copy is still on its way when the book is grabbed
    // again.
    h.advance_seconds(0.1);
    drag(from, {from.x, from.y - 60});  // lifted again and released low again
    TextureRect* copy = nullptr;        // the newest floating copy
    // Runs through all the children and keeps the last match, which is the copy added most
    // recently.
    for (const auto& c : h.root().children())
        if (auto* t = dynamic_cast<TextureRect*>(c.get())) copy = t;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(floating_copies(), 2u);
    // A lifted book leaves the empty picture in the row, so a copy that took over whatever its
    // button shows at that moment could fly blank.
    EXPECT_EQ(copy->get_texture().get(), book_picture("contrition"));
    // Long enough for both copies to land; the row must then show the book again, whichever flight
    // ended last.
    h.advance_seconds(0.5);
    EXPECT_EQ(picture(book("contrition")), book_picture("contrition"));
    EXPECT_EQ(floating_copies(), 0u);
}

TEST_F(BookSelectTest, PlaySubmitsTheFilledSlotsInOrderOnceAndGoesToTheDuel) {
    ASSERT_NE(open(), nullptr);
    // The cast holds because open() was called without a backend and so made a RandomAiBackend
    // itself.
    auto* backend = static_cast<RandomAiBackend*>(global().backend.get());
    h.click(center_of("ui/play_button"));
    EXPECT_EQ(backend->state, nullptr) << "no book: nothing is submitted";
    EXPECT_TRUE(notified(GameBookSelect::choose_book_text));
    // Time is allowed for a scene change, so one that was started by mistake would show up here.
    EXPECT_EQ(screen_after_the_change(), "game_book_select");

    choose("bloodlust");
    choose("regulation");
    choose("tricks");
    // An upward drag takes the book out as well. Emptying the middle slot leaves a gap, so the
    // submission below must skip it and still keep the order of slots 0 and 2.
    drag(slot(1)->center(), {slot(1)->center().x, slot(1)->center().y - 40});
    h.advance_seconds(0.35);
    ASSERT_EQ(chosen_ids(), (std::vector<std::string>{"bloodlust", "-", "tricks"}));

    const Vec2 play = center_of("ui/play_button");
    h.click(play);
    ASSERT_NE(backend->state, nullptr);
    std::vector<std::string> ids;
    // Player 0 is the one whose books were submitted from this screen; the AI's own books are not
    // looked at.
    for (const Book* b : backend->state->players()[0].books) ids.push_back(b->get_id());
    EXPECT_EQ(ids, (std::vector<std::string>{"bloodlust", "tricks"}));
    // Holding the pointer keeps the first state alive, so a second duel could not be created at
    // the same address and pass the comparison below.
    const std::shared_ptr<GameState> first = backend->state;
    // Pressed again before any time has been advanced, while the change to the duel is still under
    // way.
    h.click(play);
    EXPECT_EQ(backend->state, first) << "a second press does not start another duel";

    EXPECT_EQ(screen_after_the_change(), "game");
    // Going on to the duel plays the change forwards; leaving for the title plays it backwards.
    EXPECT_FALSE(global().scene_loader->playing_backwards);
}

TEST_F(BookSelectTest, OnlineGoesToTheWaitingScreen) {
    auto waiting = std::make_unique<WaitingBackend>();
    // Ownership moves to the global backend in open(), so a plain pointer is kept for reading what
    // was submitted.
    WaitingBackend* backend = waiting.get();
    ASSERT_NE(open(std::move(waiting)), nullptr);
    choose("enticement");
    h.click(center_of("ui/play_button"));
    // The outer list holds the calls and the inner one the ids: a single submission of one book,
    // with nothing sent for the two empty slots.
    EXPECT_EQ(backend->submitted, (std::vector<std::vector<std::string>>{{"enticement"}}));
    EXPECT_EQ(screen_after_the_change(), "game_waiting");
    EXPECT_FALSE(global().scene_loader->playing_backwards);
}

TEST_F(BookSelectTest, BackAsksFirst) {
    ASSERT_NE(open(), nullptr);
    choose("tricks");
    // Searches the root's children on each call, because a popup disappears once it is answered
    // and the next press brings up another.
    auto find_popup = [this]() -> ConfirmPopup* {
        for (const auto& c : h.root().children())
            if (auto* p = dynamic_cast<ConfirmPopup*>(c.get())) return p;
        return nullptr;
    };
    h.click(center_of("ui/back_button"));
    // Lets the popup finish its entrance before its buttons are pressed.
    h.advance_seconds(0.5);
    ConfirmPopup* popup = find_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->get_text(), GameBookSelect::back_question);
    ASSERT_TRUE(h.click("confirm_popup/nine_patch_rect/no_button"));
    h.advance_seconds(0.5);
    EXPECT_EQ(find_popup(), nullptr);
    // Answering no must leave everything as it was: the same screen object, the backend and the
    // chosen book.
    EXPECT_EQ(global().scene_loader->current_scene.get(), screen_);
    EXPECT_NE(global().backend, nullptr);
    EXPECT_EQ(chosen_ids(), (std::vector<std::string>{"tricks", "-", "-"}));

    h.click(center_of("ui/back_button"));
    h.advance_seconds(0.5);
    ASSERT_NE(find_popup(), nullptr);
    ASSERT_TRUE(h.click("confirm_popup/nine_patch_rect/yes_button"));
    // Checked before any time is advanced: the backend is dropped by the press itself, not at the
    // end of the scene change.
    EXPECT_EQ(global().backend, nullptr);
    EXPECT_EQ(screen_after_the_change(), "title");
    EXPECT_TRUE(global().scene_loader->playing_backwards);
}

TEST_F(BookSelectTest, AQuitRequestAsksTheSameQuestionAndTheAppGoesOn) {
    ASSERT_NE(open(), nullptr);
    // Sent through the application's event queue, the way a request to close the window arrives,
    // and handled while the time below passes.
    h.app().push_event(AppEvent::of(AppEvent::CLOSE_REQUEST));
    h.advance_seconds(0.5);
    // The request is answered with the question that the back button asks, so the application must
    // not have begun to quit.
    EXPECT_FALSE(h.app().is_quitting());
    ConfirmPopup* popup = nullptr;
    for (const auto& c : h.root().children())
        if (auto* p = dynamic_cast<ConfirmPopup*>(c.get())) popup = p;
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->get_text(), GameBookSelect::back_question);
}

}  // namespace
}  // namespace duel
