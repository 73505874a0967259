// The tutorial's lesson sequence `play_tutorial`, its start, and the overlay's checks of the
// book selection's play button and the duel's end-turn button. The steps are numbered as the
// lessons run: book choice (1-14), three guided turns (15-50), free play and the end (51-56).
//
// Every wait ends: an element that goes (its screen was left) ends the popup on it, and the
// phases of the duel then give up and wait for the results screen, so the player is never held.
#include "tutorial/tutorial_overlay.h"

#include "backends/hold_backend.h"
#include "components/book_button.h"
#include "components/spell_button.h"
#include "components/spell_button_list.h"
#include "components/spell_select.h"
#include "components/sticky_display.h"
#include "global/backend.h"
#include "global/global.h"
#include "global/scene_loader.h"
#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/button.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "rules/game_rules.h"
#include "rules/game_view.h"
#include "scenes/game.h"
#include "scenes/game_book_select.h"
#include "scenes/game_results.h"
#include "scenes/screen.h"

#include <optional>
#include <string>
#include <vector>

namespace duel {

namespace {

constexpr const char* tap_on = "\n[i]Tap to continue.[/i]";
// Under a description the sequence opens itself: only a tap on it goes on.
constexpr const char* tap_tip = "\n[i]Tap the tip to go on.[/i]";
constexpr float scroll_margin = 40;  // the Frost book counts as in view this far inside
constexpr const char* iceberg_id = "regulation_2";
constexpr const char* iceberg_name = "Iceberg";

// The index-th child that stays (children released at the end of the frame are skipped).
template <class T = Control>
T* live_child(Node* parent, size_t index) {
    if (!parent) return nullptr;
    size_t seen = 0;
    for (const auto& child : parent->children()) {
        if (child->is_queued_for_deletion()) continue;
        if (seen++ == index) return dynamic_cast<T*>(child.get());
    }
    return nullptr;
}

// A book's name, bold in its colour.
std::string book(const char* id) {
    std::shared_ptr<GameRules> rules = global().get_rules();
    const Book* b = rules ? rules->get_book(id) : nullptr;
    if (!b) return std::string("[b]") + id + "[/b]";
    return "[b][color=" + b->get_color() + "]" + b->get_name() + "[/color][/b]";
}

// A spell's name, bold in its book's colour.
std::string spell(const char* id) {
    std::shared_ptr<GameRules> rules = global().get_rules();
    const Spell* s = rules ? rules->get_spell(id) : nullptr;
    if (!s) return std::string("[b]") + id + "[/b]";
    const Book* b = rules->get_book(s->get_book());
    const std::string colour = b ? b->get_color() : "#FFFFFF";
    return "[b][color=" + colour + "]" + s->get_name() + "[/color][/b]";
}

void press_down(Node* button) {
    if (auto* b = dynamic_cast<BaseButton*>(button)) b->button_down.emit();
}

// A button's label in bold, as the lessons name it ("Play", "End turn"), so the words always
// match the screen.
std::string label_of(const Control* button, const char* fallback) {
    const auto* b = dynamic_cast<const Button*>(button);
    return "[b]" + (b && !b->get_text().empty() ? b->get_text() : std::string(fallback)) + "[/b]";
}

}  // namespace

// --- Starting -------------------------------------------------------------------------------

// Declared with the screens that start it (the title, the game mode screen), built here.
void Screen::start_tutorial() {
    Global& g = global();
    hold_tutorial_backend();
    // Begun again while one runs: the old overlay goes, one sequence runs.
    g.remove_tutorial_overlay();
    App* app = App::current();
    std::unique_ptr<TutorialOverlay> made = TutorialOverlay::create();
    TutorialOverlay* overlay = made && app ? app->root().add(std::move(made)) : nullptr;
    if (overlay) {
        g.tutorial_overlay = WeakRef<Node>(overlay);
        overlay->start(overlay->play_tutorial());
    } else {
        log_line("The tutorial overlay could not be shown; the duel runs without lessons");
    }
    if (g.scene_loader) g.scene_loader->goto_scene("game_book_select");
}

// --- The checks of the two buttons ----------------------------------------------------------

bool TutorialOverlay::play_button_pressed_override(GameBookSelect* screen) {
    if (!screen) return false;
    bool bloodlust = false, regulation = false;
    for (const Book* b : screen->chosen_books) {
        if (!b) continue;
        bloodlust |= b->get_id() == "bloodlust";
        regulation |= b->get_id() == "regulation";
    }
    if (bloodlust && regulation) return true;
    start(show_big_window("[center]This duel needs the " + book("bloodlust") + " and the " +
                          book("regulation") +
                          " books. Drag both up into the slots first![/center]"));
    return false;
}

bool TutorialOverlay::end_turn_button_pressed_override(Game* screen) {
    if (!screen) return false;
    Backend* b = screen->backend();
    std::shared_ptr<GameView> view = b ? b->get_view() : nullptr;
    if (!view) return true;
    const std::vector<std::string> queue = screen->queue();
    using Queue = std::vector<std::string>;
    switch (view->turn_number()) {
        case 1:
            if (queue != Queue{"regulation_tech", "regulation_1"}) {
                start(show_big_window("[center]First learn the " + spell("regulation_1") +
                                      " from the " + book("regulation") +
                                      " book, then tap it again to cast it.[/center]"));
                return false;
            }
            return true;
        case 2: return queue == Queue{"regulation_1", "regulation_tech", "regulation_2"};
        case 3:
            if (queue != Queue{"bloodlust_tech", "bloodlust_1", "bloodlust_1"}) {
                start(show_big_window("[center]Learn the " + spell("bloodlust_1") + " from the " +
                                      book("bloodlust") + " book, then cast it twice.[/center]"));
                return false;
            }
            return true;
        default: return true;
    }
}

// A check that outlives this overlay lets every press through: the screen is its own again.
void TutorialOverlay::check_play_button(GameBookSelect* screen) {
    if (!screen) return;
    screen->play_check = [self = WeakRef<TutorialOverlay>(this),
                          books = WeakRef<GameBookSelect>(screen)] {
        return !self || !books || self->play_button_pressed_override(books.get());
    };
}

void TutorialOverlay::check_end_turn_button(Game* screen) {
    if (!screen) return;
    screen->end_turn_check = [self = WeakRef<TutorialOverlay>(this), game = WeakRef<Game>(screen)] {
        return !self || !game || self->end_turn_button_pressed_override(game.get());
    };
}

void TutorialOverlay::should_long_press_button_override() {
    start(show_big_window("[center]Not a tap: [b]hold[/b] your finger on the " + spell(iceberg_id) +
                          " to read what it does.[/center]"));
}

// --- The lesson sequence --------------------------------------------------------------------

// What the phases of the duel share: the screen and its panel, looked up again at each use.
struct TutorialDuel {
    WeakRef<Game> game;
    WeakRef<SpellSelect> panel;
    WeakRef<Control> bloodlust_button, frost_button;
    int frost_index = -1;
    const Book* frost_book = nullptr;

    bool alive() const { return game && panel && !game->is_queued_for_deletion(); }
    Control* spell_row() const {
        return panel ? panel->get_node_as<Control>("spell_panel/ninepatch/hbox") : nullptr;
    }
    SpellButton* spell_at(size_t i) const { return live_child<SpellButton>(spell_row(), i); }
    Control* close_button() const {
        return panel ? panel->get_node_as<Control>("spell_panel/ninepatch/close_button") : nullptr;
    }
    Control* end_turn_button() const {
        return game ? game->get_node_as<Control>("ui/end_turn_button") : nullptr;
    }
    Control* area() const {
        return game ? game->get_node_as<Control>("ui/spell_animation_area") : nullptr;
    }
};

// The phases run as parts of the one sequence the overlay owns (the coroutine frames of
// the parts belong to it: they go when the overlay goes).
Task<> TutorialOverlay::play_tutorial() {
    Global& g = global();

    // *Phase 1: choosing books.*
    step = 1;  // the tooltip minimum open time.
    g.tooltip_min_open_time = 500;
    step = 2;  // the book selection screen, known by a path only it has.
    co_await acquire_node("ui/selected_books_hbox");
    WeakRef<GameBookSelect> books(dynamic_cast<GameBookSelect*>(co_await acquire_node("")));
    co_await acquire_node("ui/play_button");
    if (!books) co_return;
    step = 3;  // the play button checks for the two books.
    check_play_button(books.get());
    step = 4;  // welcome.
    co_await show_big_window(
        "[center][b]Welcome, wizard![/b]\nDefeat your enemy with spells and wit: bring their "
        "health down to zero before they do it to you." +
        std::string(tap_on) + "[/center]");
    step = 5;  // the row of books.
    Node* row = co_await acquire_node("ui/books_scroll/books_hbox");
    if (!books || !row) co_return;
    WeakRef<BookButton> bloodlust(live_child<BookButton>(row, 0));
    WeakRef<BookButton> frost(live_child<BookButton>(row, 4));
    if (!bloodlust || !frost) co_return;
    step = 6;  // tap the Bloodlust book.
    co_await show_tooltip(live_child(bloodlust.get(), 0),
                          "Tap the " + book("bloodlust") + " book to see its spells.", true);
    if (!books || !bloodlust) co_return;
    books->detail_book(bloodlust->book());
    step = 7;  // the preview.
    WeakRef<Control> preview(dynamic_cast<Control*>(co_await acquire_node("ui/spell_button_list")));
    if (!preview) co_return;
    co_await show_tooltip(preview.get(), "A book holds a handful of spells. Here are the " +
                                             book("bloodlust") + " ones." + tap_on);
    step = 8;  // one spell's description, opened by the sequence's own long press.
    WeakRef<SpellButton> second(live_child<SpellButton>(live_child(preview.get(), 1), 1));
    if (!second) co_return;
    co_await show_tooltip(second.get(), "Tap this spell to see what it does.", true);
    if (!second) co_return;
    // The description a long press opens, with the word of how to go on under it.
    if (const Spell* s = second->get_spell()) g.summon_spell_tooltip(second.get(), *s, "", tap_tip);
    co_await g.tooltip_closed;
    step = 9;  // the mana cost.
    if (second) {
        if (auto* cost = second->get_node_as<Control>("ui/cost/mp_icon"))
            co_await show_tooltip(cost,
                                  "This is the spell's [b]mana[/b] cost." + std::string(tap_on));
    }
    step = 10;  // the two books of this tutorial.
    co_await acquire_node("ui/selected_books_hbox");
    co_await show_big_window("[center]This tutorial uses the " + book("bloodlust") + " and " +
                             book("regulation") + " books." + tap_on + "[/center]");
    if (!books || !bloodlust || !frost) co_return;
    step = 11;  // drag the Bloodlust book up, the pointer passing through to the row.
    set_pass_through(true);
    books->forced_book = "bloodlust";
    co_await show_tooltip(bloodlust.get(), book("bloodlust") +
                                               " is all about attack. [b]Drag it up[/b] into a "
                                               "slot to take it into battle!");
    if (books && !books->has_selected_book("bloodlust")) co_await books->chose_book;
    if (!books || !frost) co_return;
    step = 12;  // the scroll check, still passing through.
    {
        float last_x = 0.0f;
        int still = 0;
        bool shown = false;
        while (books && frost) {
            const Rect r = frost->global_rect();
            if (r.x != last_x) {
                still = 0;
                last_x = r.x;
            }
            if (r.x >= scroll_margin && r.x <= VIEW_WIDTH - r.w - scroll_margin) {
                if (still >= 2 || !shown) break;
                ++still;
            }
            if (!shown) {
                shown = true;
                start(
                    show_tooltip(row->as_control(), "Swipe the row to the left until you see the " +
                                                        book("regulation") + " book."));
            }
            if (!poll_timer_) break;
            co_await poll_timer_->timeout;
        }
    }
    if (!books || !frost) co_return;
    step = 13;  // the Frost book, tapped, then dragged up.
    set_pass_through(false);
    books->forced_book = "regulation";
    co_await show_tooltip(frost.get(),
                          book("regulation") +
                              " is great for defence. Tap it to see its spells, "
                              "then drag it up too.",
                          true);
    if (!books || !frost) co_return;
    books->detail_book(frost->book());
    if (!books->has_selected_book("regulation")) co_await books->chose_book;
    if (!books) co_return;
    step = 14;  // the third book and the play button, both used through the tip.
    books->forced_book.reset();
    set_pass_through(true);
    if (auto* play = books->get_node_as<Control>("ui/play_button"))
        co_await show_tooltip(play,
                              "Well done! You may add a third book of your choice. Then "
                              "press " +
                                  label_of(play, "Play") + " to fight an AI opponent.");
    set_pass_through(false);

    // *Phase 2: the first turn.*
    TutorialDuel duel;
    if (co_await first_turn(duel) && co_await second_turn(duel) && co_await third_turn(duel))
        co_await last_tips(duel);
    co_await closing_word();
}

Task<bool> TutorialOverlay::first_turn(TutorialDuel& duel) {
    step = 15;
    global().tooltip_min_open_time = 0;
    step = 16;  // the duel screen.
    co_await acquire_node("ui/spell_select");
    duel.game = WeakRef<Game>(dynamic_cast<Game*>(co_await acquire_node("")));
    co_await acquire_node("ui/end_turn_button");
    if (!duel.game) co_return false;
    duel.panel = WeakRef<SpellSelect>(duel.game->get_node_as<SpellSelect>("ui/spell_select"));
    step = 17;  // the end-turn button checks the queue, until the duel ends.
    check_end_turn_button(duel.game.get());
    step = 18;
    co_await show_big_window("[center]Let's take a look around the game screen." +
                             std::string(tap_on) + "[/center]");
    if (!duel.alive()) co_return false;
    step = 19;  // the player.
    if (auto* me = duel.game->get_node_as<Control>("ui/my_avatar"))
        co_await show_tooltip(me,
                              "This is you: your [b]health[/b], your [b]mana[/b], and the "
                              "mana you regain each turn." +
                                  std::string(tap_on));
    if (!duel.alive()) co_return false;
    step = 20;  // the book buttons of the panel, by position.
    Control* book_buttons = duel.panel->get_node_as<Control>("book_buttons");
    while (duel.alive() && duel.panel->get_books() && !duel.panel->get_books()->empty() &&
           live_child(book_buttons, duel.panel->get_books()->size() - 1) == nullptr)
        co_await next_frame();  // the buttons are built one frame after the books are set
    if (!duel.alive() || !duel.panel->get_books() || duel.panel->get_books()->empty())
        co_return false;
    const std::vector<const Book*> panel_books = *duel.panel->get_books();
    for (size_t i = 0; i < panel_books.size(); ++i) {
        if (!panel_books[i]) continue;
        if (panel_books[i]->get_id() == "bloodlust")
            duel.bloodlust_button = WeakRef<Control>(live_child(book_buttons, i));
        if (panel_books[i]->get_id() == "regulation") {
            duel.frost_button = WeakRef<Control>(live_child(book_buttons, i));
            duel.frost_index = int(i);
            duel.frost_book = panel_books[i];
        }
    }
    if (!duel.frost_button || !duel.bloodlust_button) co_return false;
    step = 21;  // open the Frost book.
    if (!co_await open_book(duel, duel.frost_button,
                            "Tap the " + book("regulation") + " book to open it."))
        co_return false;
    step = 22;  // to 23: the locked spells.
    co_await show_tooltip(duel.spell_row(),
                          "All your spells are locked: you haven't learned "
                          "any yet." +
                              std::string(tap_on));
    if (!duel.alive()) co_return false;
    step = 23;
    co_await show_tooltip(duel.spell_row(),
                          "Spells are learned from left to right, one per "
                          "turn." +
                              std::string(tap_on));
    step = 24;  // learn the Frost Shield (its tech spell is queued).
    if (!co_await tap_spell(duel, 0,
                            "Learn the " + spell("regulation_1") + " by tapping its lock."))
        co_return false;
    step = 25;  // cast it.
    if (!co_await tap_spell(duel, 0, "Now tap it again to cast it!")) co_return false;
    step = 26;  // close the book.
    if (!co_await tap_button(duel, duel.close_button(), "Close the book.")) co_return false;
    step = 27;  // commit; the check finds the queue of turn 1.
    if (!co_await tap_button(duel, duel.end_turn_button(),
                             "The " + label_of(duel.end_turn_button(), "End turn") +
                                 " button locks in your spells and casts them. Tap it now!"))
        co_return false;
    step = 28;  // to 29: the playback, held while it is explained.
    std::vector<std::string> lessons{
        "Both players' spells happen at the same time." + std::string(tap_on),
        "The enemy's " + spell("bloodlust_1") + " is blocked by your " + spell("regulation_1") +
            "!" + tap_on};
    co_return co_await explain_turn(duel, std::move(lessons));
}

Task<bool> TutorialOverlay::second_turn(TutorialDuel& duel) {
    step = 30;
    co_await show_big_window("[center]Careful: a second " + spell("bloodlust_1") +
                             " would have broken through your shield. You need a stronger "
                             "defence." +
                             std::string(tap_on) + "[/center]");
    if (!duel.alive()) co_return false;
    step = 31;  // the Frost book again.
    if (!co_await open_book(duel, duel.frost_button,
                            "Open the " + book("regulation") + " book again."))
        co_return false;
    step = 32;  // long-press the Iceberg, the press passing through to it.
    set_pass_through(true);
    duel.game->can_cast_spells = false;
    if (SpellButton* iceberg = duel.spell_at(1))
        start(show_tooltip(
            iceberg, "[b]Hold[/b] the " + spell(iceberg_id) + " to read what it does.", true));
    co_await global().tooltip_closed;
    step = 33;  // back to blocking; a short tap on the Iceberg shows the hint. The panel's report
    // of a tap is used, so the hint survives the rebuilds of its spell buttons. A lesson
    // tooltip pushed aside by the description (a press inside 500 ms) leaves no blocker.
    set_pass_through(false);
    if (blocker_ && blocker_->is_visible()) dismiss_popup();
    if (!duel.alive()) co_return false;
    ScopedConnection hint = duel.panel->spell_press.connect(this, [this](const Spell* s) {
        if (s && s->get_id() == iceberg_id) should_long_press_button_override();
    });
    step = 34;  // until the Iceberg's own description was read.
    while (true) {
        std::optional<std::string> closed = co_await global().tooltip_closed;
        if (!duel.alive()) co_return false;
        if (closed && closed->find(iceberg_name) != std::string::npos) break;
        duel.panel->on_open_book(duel.frost_index, duel.frost_book);
        should_long_press_button_override();
    }
    step = 35;
    hint.disconnect();
    duel.game->can_cast_spells = true;
    step = 36;
    if (SpellButton* iceberg = duel.spell_at(1))
        co_await show_tooltip(iceberg, "The " + spell(iceberg_id) +
                                           " is a strong shield, but don't learn it just yet." +
                                           tap_on);
    if (!duel.alive()) co_return false;
    step = 37;  // the Frost Shield first.
    if (!co_await tap_spell(
            duel, 0,
            "Learning leaves you open to attack, so cast the " + spell("regulation_1") + " first."))
        co_return false;
    step = 38;  // learn the Iceberg.
    if (!co_await tap_spell(
            duel, 1, "The " + spell(iceberg_id) + " lasts two turns. Tap its lock to learn it."))
        co_return false;
    step = 39;  // cast it.
    if (!co_await tap_spell(duel, 1, "Now tap it to cast it!")) co_return false;
    step = 40;
    if (!co_await tap_button(duel, duel.close_button(), "Close the book.")) co_return false;
    step = 41;  // the check finds the queue of turn 2.
    if (!co_await tap_button(
            duel, duel.end_turn_button(),
            "Tap " + label_of(duel.end_turn_button(), "End turn") + " to play the turn."))
        co_return false;
    step = 42;
    std::vector<std::string> lessons{"Your " + spell("regulation_1") + " blocks the first " +
                                     spell("bloodlust_1") + ", and the " + spell(iceberg_id) +
                                     " the second!" + tap_on};
    co_return co_await explain_turn(duel, std::move(lessons));
}

Task<bool> TutorialOverlay::third_turn(TutorialDuel& duel) {
    step = 43;  // the Iceberg's lasting effect.
    Control* grid = duel.game->get_node_as<Control>("ui/my_stickies/grid");
    if (auto* shown = live_child<StickyDisplay>(grid, 0)) {
        co_await show_tooltip(shown->texture(),
                              "Many spells leave lasting effects: the " + spell(iceberg_id) +
                                  " left you a shield. Tap it to read about it.",
                              true);
        if (!duel.alive()) co_return false;
        auto* again = live_child<StickyDisplay>(grid, 0);
        if (again && again->sticky && again->texture()) {
            global().summon_sticky_tooltip(again->texture(), *again->sticky, tap_tip);
            co_await global().tooltip_closed;
        }
    }
    if (!duel.alive()) co_return false;
    step = 44;  // the Bloodlust book.
    if (!co_await open_book(
            duel, duel.bloodlust_button,
            "With your shield up, it's time to attack! Open the " + book("bloodlust") + " book."))
        co_return false;
    step = 45;  // learn the Razor Wind.
    if (!co_await tap_spell(
            duel, 0, "The " + spell("bloodlust_1") + ": your enemy's own spell. Learn it now!"))
        co_return false;
    step = 46;
    if (!co_await tap_spell(duel, 0, "Tap it to cast it.")) co_return false;
    step = 47;
    if (!co_await tap_spell(duel, 0, "And cast it once more!")) co_return false;
    step = 48;
    if (!co_await tap_button(duel, duel.close_button(),
                             "You have mana left, but only three spells can be cast each "
                             "turn. Close the book."))
        co_return false;
    step = 49;  // the check finds the queue of turn 3.
    if (!co_await tap_button(
            duel, duel.end_turn_button(),
            "Tap " + label_of(duel.end_turn_button(), "End turn") + " to cast your spells!"))
        co_return false;
    step = 50;
    std::vector<std::string> lessons{"Last turn's " + spell(iceberg_id) +
                                     " protects you while your " + spell("bloodlust_1") +
                                     "s hit the enemy!" + tap_on};
    co_return co_await explain_turn(duel, std::move(lessons));
}

Task<> TutorialOverlay::last_tips(TutorialDuel& duel) {
    step = 51;  // unspent mana.
    if (auto* mana = duel.game->get_node_as<Control>("ui/my_avatar/mana_box"))
        co_await show_tooltip(mana,
                              "Mana you don't spend carries over and adds to what you "
                              "regain next turn." +
                                  std::string(tap_on));
    step = 52;
    co_await show_big_window(
        "[center]A last tip: many spells have an [b]effect on hit[/b] that "
        "only triggers when they get through shields. Stay shielded!" +
        std::string(tap_on) + "[/center]");
    step = 53;
    co_await show_big_window("[center]You're on your own now. Good luck![/center]");
}

Task<> TutorialOverlay::closing_word() {
    step = 54;  // free turns until the results screen is current.
    co_await acquire_node("ui/results_text");
    auto* results = dynamic_cast<GameResults*>(co_await acquire_node(""));
    step = 55;  // the word depends on the winner only.
    if (results && results->winner == 0)
        co_await show_big_window(
            "[center][b]Well done![/b] You won your first duel. You're "
            "ready for a real opponent![/center]");
    else
        co_await show_big_window(
            "[center]No win this time, but you've learned the ropes. You "
            "can play the tutorial again any time.[/center]");
    step = 56;  // gone, with the slot cleared, as the title's removal does.
    if (has_global() && global().tutorial_overlay.get() == this)
        global().remove_tutorial_overlay();
    else
        queue_free();
}

// A forced tooltip on a book of the panel, then the tap it asks for; waits for the panel's
// slide only when no book was open (an open panel only changes its spells).
Task<bool> TutorialOverlay::open_book(TutorialDuel& duel, WeakRef<Control> button,
                                      std::string text) {
    if (!duel.alive() || !button) co_return false;
    co_await show_tooltip(button.get(), std::move(text), true);
    if (!duel.alive() || !button) co_return false;
    const bool was_closed = duel.panel->current_book() == nullptr;
    AnimationPlayer* player = duel.panel->get_node_as<AnimationPlayer>("animation_player");
    press_down(button->get_node("book"));
    if (was_closed && player && player->is_playing()) co_await player->animation_finished;
    co_await next_frame();  // the spell buttons are in place
    co_return duel.alive();
}

// A forced tooltip on the open book's index-th spell, then its tap (the button is found
// again afterwards: a queued spell rebuilds the row).
Task<bool> TutorialOverlay::tap_spell(TutorialDuel& duel, size_t index, std::string text) {
    if (!duel.alive()) co_return false;
    WeakRef<SpellButton> button(duel.spell_at(index));
    if (!button) co_return false;
    co_await show_tooltip(button.get(), std::move(text), true);
    if (!duel.alive() || !button) co_return false;
    button->pressed.emit();
    co_await next_frame();
    co_return duel.alive();
}

// A forced tooltip on a button of the duel screen, then its press.
Task<bool> TutorialOverlay::tap_button(TutorialDuel& duel, Control* button, std::string text) {
    if (!duel.alive() || !button) co_return false;
    WeakRef<Control> target(button);
    co_await show_tooltip(button, std::move(text), true);
    if (!duel.alive() || !target) co_return false;
    press_down(target.get());
    co_return true;
}

// The playback waits while the area's lessons are read, then runs to the turn's end.
Task<bool> TutorialOverlay::explain_turn(TutorialDuel& duel, std::vector<std::string> texts) {
    if (!duel.alive()) co_return false;
    duel.game->animate_events = false;
    for (std::string& text : texts) {
        co_await show_tooltip(duel.area(), std::move(text));
        if (!duel.alive()) co_return false;
    }
    // The last lesson step of the turn: the playback runs to its end.
    duel.game->animate_events = true;
    const bool ended = co_await duel.game->turn_animation_finished;
    close_blocker();
    co_return ended&& duel.alive();
}

}  // namespace duel
