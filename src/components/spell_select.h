#pragma once
// `components/spell_select`: the column of the player's book buttons and the panel that slides
// in with the open book's spells (its tech spell left out), costs shown, greyed when they
// cannot be cast and padlocked when not learned. A tap on a spell reports `spell_press`; a
// press that no element takes closes the book.
//
// Elements: book_buttons, templates/book_button (book, level, upgrade_arrow), spell_panel,
// spell_panel/ninepatch/hbox, spell_panel/ninepatch/close_button, animation_player
// (spell_panel_enter).
#include "components/elements.h"
#include "global/global.h"
#include "platform/control.h"
#include "platform/signal.h"
#include "platform/task.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace duel {

class Book;
class Spell;
class SpellButton;
class AnimationPlayer;
class BaseButton;
struct PointerEvent;

class SpellSelect : public Control {
    DUEL_NODE_CLONE(SpellSelect)
public:
    static constexpr const char* layout = "components/spell_select";

    SpellSelect() : Control("spell_select") {}

    const std::optional<std::vector<const Book*>>& get_books() const { return books_; }
    // Rebuilds the book buttons one frame later.
    void set_books(std::optional<std::vector<const Book*>> books);
    const std::optional<std::vector<int>>& get_tech_levels() const { return tech_levels_; }
    void set_tech_levels(std::optional<std::vector<int>> levels);

    SpellFilter enabled_filter, unlocked_filter, unlockable_filter;
    // Why a locked spell is locked, for its tooltip; unset says nothing.
    std::function<std::string(const Spell&)> lock_note;
    const Book* current_book() const { return current_book_; }
    const std::vector<SpellButton*>& spell_buttons() const { return *spell_buttons_; }

    Signal<const Spell*> spell_press;
    Signal<int, const Book*> book_opened;

    void redraw_spells();
    // Hides every upgrade arrow, whatever book is being learned from this turn.
    void redraw_tech_upgrades(const Book* upgraded_book);
    void on_open_book(int index, const Book* book);
    void on_close_book();
    void on_close_button_pressed();

protected:
    void ready() override;
    void enter_tree() override;

private:
    struct Elements {
        bool bound = false;
        Control* book_buttons = nullptr;
        Control* book_button_template = nullptr;
        Control* spell_panel = nullptr;
        Control* hbox = nullptr;
        BaseButton* close_button = nullptr;
        AnimationPlayer* animation_player = nullptr;
    };
    void entered();  // on every entry into the tree, once the elements exist
    void rebuild_book_buttons();
    Task<> build_book_buttons(unsigned generation);
    void on_unhandled_press(const PointerEvent& event);
    void on_animation_finished(const std::string& name);

    std::optional<std::vector<const Book*>> books_;
    std::optional<std::vector<int>> tech_levels_;
    const Book* current_book_ = nullptr;
    unsigned books_generation_ = 0;  // only the latest rebuild builds
    Unshared<std::vector<SpellButton*>> spell_buttons_;
    Unshared<Elements> el_;
    ConnectionSet connections_;  // to the App, ended with the panel
};

}  // namespace duel
