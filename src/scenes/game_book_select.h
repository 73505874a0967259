#pragma once
// `game_book_select`: the screen before every duel. Seven books in a scrolling row, three
// slots above them; the player drags one to three books up into the slots (and out again),
// sees a book's spells by touching it, and presses play to submit the chosen books.
//
// Elements: `ui/books_scroll/books_hbox` (the row), `ui/selected_books_hbox` (three slots,
// each with `button` and `label`), `ui/panel` (the spells panel), `ui/spell_button_list`,
// `ui/play_button`, `ui/back_button`. The tutorial drives the screen through `forced_book`,
// `chosen_books`, the signals `show_book_detail` and `chose_book`, and `play_check`. It
// addresses the row by position: child 0 is "bloodlust", child 4 "regulation" (`book_ids`).
#include "platform/signal.h"
#include "platform/task.h"
#include "scenes/screen.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace duel {

class BaseButton;
class Book;
class BookButton;
class GameRules;
class SpellButtonList;
class TextureButton;
class TextureRect;
class Label;
class RichTextLabel;

class GameBookSelect : public Screen {
    DUEL_NODE_CLONE(GameBookSelect)
public:
    static constexpr std::array<const char*, 7> book_ids = {
        "bloodlust",  "conjuration", "contrition", "refinement",
        "regulation", "tricks",      "enticement"};
    static constexpr size_t slot_count = 3;
    static constexpr float lift_dead_zone = 20;  // pixels of upward motion before a lift
    static constexpr double fly_seconds = 0.3;   // a dropped book's flight
    static constexpr const char* empty_image = "art-built/book-select-empty.png";
    static constexpr const char* choose_book_text = "Choose at least one book.";
    static constexpr const char* back_question =
        "[center]Are you sure you want to go back?[/center]";

    GameBookSelect() : Screen("game_book_select", QuitRequest::BACK) {}
    // A copy takes nothing of the running screen: it starts afresh.
    GameBookSelect(const GameBookSelect& other) : Screen(other) {}

    // The books in the three slots, left to right (null: empty).
    std::array<const Book*, slot_count> chosen_books{};
    // When set, only that book may be dropped into a slot.
    std::optional<std::string> forced_book;
    // The row's buttons by book id.
    std::map<std::string, BookButton*> book_buttons;
    // Asked at a press of the play button before on_play_button_pressed (the tutorial's check
    // of its two books): false leaves the screen as it is. Empty: every press plays.
    std::function<bool()> play_check;

    // Emitted with a book before its spells are shown.
    Signal<const Book*> show_book_detail;
    // Emitted when a book has settled into slot i.
    Signal<int, const Book*> chose_book;

    // Emits `show_book_detail`, then shows the book's spells without its tech spell.
    void detail_book(const Book* book);
    bool has_selected_book(const std::string& book_id) const;

    void on_book_down(BookButton* book_button);
    void on_lift();
    Task<> on_drop(TextureRect* drag_image);
    void on_top_book_down(int i, TextureButton* button);
    void on_remove_book_down(int i, TextureButton* button);
    void on_remove_book_down_lift();
    Task<> on_remove_book_down_drop(TextureRect* image);
    void on_play_button_pressed();
    void on_back_button_pressed();

protected:
    void on_ready() override;
    // Asks first; on yes the backend goes and the screen goes back to the title.
    void back_action() override;

private:
    Task<> ask_to_go_back();
    // Flies the floating copy to `target`'s place and waits for the end of the flight.
    Task<> fly(TextureRect* image, Control* target);
    // The row's button of a book shows the book again, unless the book is in a slot or lifted.
    void restore_row_button(const Book* book);
    bool is_lifted(const Book* book) const;
    // The filled slot (its book settled) under the point, or -1.
    int settled_slot_at(Vec2 point) const;
    Task<> send_back(int i);

    std::shared_ptr<GameRules> rules_;
    Control* books_hbox_ = nullptr;
    Control* panel_ = nullptr;
    Label* book_name_ = nullptr;  // the touched book's name and text, in the panel
    RichTextLabel* book_text_ = nullptr;
    SpellButtonList* spell_list_ = nullptr;
    BaseButton* play_button_ = nullptr;
    BaseButton* back_button_ = nullptr;
    std::array<TextureButton*, slot_count> slot_buttons_{};
    std::array<Label*, slot_count> slot_labels_{};
    std::array<bool, slot_count> settling_{};  // a book is flying into the slot
    BookButton* lifted_book_ = nullptr;        // the row's book of the drag under way
    int lifted_slot_ = -1;                     // the slot of the removal under way
    bool submitted_ = false;
    bool asking_ = false;
};

}  // namespace duel
