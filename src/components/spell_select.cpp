/*
 * Builds a column of book buttons and fills a sliding panel with the open book's spells. Setting
 * the books or entering the tree starts a rebuild, which hides the panel, waits a frame and then
 * copies the template for each book. A tap on a copy goes to on_open_book, which fills and shows
 * the panel and reports the book; closing only starts the slide back, and the end of that
 * animation hides the panel. current_book_ ties these together: null means closed or sliding out.
 */
#include "components/spell_select.h"

#include "components/spell_button.h"
#include "global/tree_helpers.h"
#include "platform/animation_player.h"
#include "platform/app.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "rules/game_rules.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(SpellSelect, "spell_select");

void SpellSelect::ready() {
    Elements& e = *el_;
    e.book_buttons = bind<Control>("book_buttons");
    e.book_button_template = bind<Control>("templates/book_button");
    e.spell_panel = bind<Control>("spell_panel");
    e.hbox = bind<Control>("spell_panel/ninepatch/hbox");
    e.close_button = bind<BaseButton>("spell_panel/ninepatch/close_button");
    e.animation_player = bind<AnimationPlayer>("animation_player");
    // The template's parts are looked up now, so a broken layout is named once, here.
    const bool parts = e.book_button_template && e.book_button_template->bind<BaseButton>("book") &&
                       e.book_button_template->bind<Label>("level") &&
                       e.book_button_template->bind<Control>("upgrade_arrow");
    e.bound =
        parts && e.book_buttons && e.spell_panel && e.hbox && e.close_button && e.animation_player;
    // With an element missing nothing is connected, and the later methods that need the elements
    // test `bound` and do nothing.
    if (!e.bound) return;
    e.close_button->button_down.connect(this, &SpellSelect::on_close_button_pressed);
    e.animation_player->animation_finished.connect(this, &SpellSelect::on_animation_finished);
    entered();
}

// The first entry runs enter_tree before ready: `entered` then comes from ready.
void SpellSelect::enter_tree() {
    if (is_ready()) entered();
}

void SpellSelect::entered() {
    // The tree can be entered more than once; the test keeps a second entry from adding a second
    // connection.
    if (app() && !app()->unhandled_press.is_connected(this))
        connections_ += app()->unhandled_press.connect(
            this, [this](const PointerEvent& e) { on_unhandled_press(e); });
    rebuild_book_buttons();
}

void SpellSelect::set_books(std::optional<std::vector<const Book*>> books) {
    books_ = std::move(books);
    rebuild_book_buttons();
}

void SpellSelect::rebuild_book_buttons() {
    Elements& e = *el_;
    if (e.bound) {
        e.spell_panel->hide();
        clear_children(e.book_buttons);
    }
    // The panel is hidden, so no book counts as open: a tap on a book opens it again.
    current_book_ = nullptr;
    // Marks rebuilds still waiting as outdated. With the counter at 4, two calls in one frame make
    // 5 and 6; both tasks wake, the one holding 5 finds 6 and quits, so the buttons are built
    // once.
    ++books_generation_;
    // Books set before the tree is entered are only stored here; `entered` rebuilds from them.
    if (!books_ || !e.bound || !is_inside_tree()) return;
    start(build_book_buttons(books_generation_));
}

Task<> SpellSelect::build_book_buttons(unsigned generation) {
    co_await next_frame();  // the removed buttons are gone by now
    if (generation != books_generation_ || !books_) co_return;
    log_line("Regenerating books");
    Elements& e = *el_;
    const std::vector<const Book*> books = *books_;
    for (size_t i = 0; i < books.size(); ++i) {
        const Book* book = books[i];
        std::unique_ptr<Node> copy = e.book_button_template->duplicate();
        copy->set_name("book_button_" + std::to_string(i));
        // The plain pointer is taken before the move, since `copy` is empty once the column owns
        // the button.
        Control* button = copy->as_control();
        if (!button || !e.book_buttons->add_child(std::move(copy))) continue;
        button->show();
        button->get_node_as<Control>("upgrade_arrow")->hide();
        auto* picture = button->get_node_as<TextureButton>("book");
        if (picture && book) picture->set_texture_normal(Global::get_book_texture(book->get_id()));
        // The index reported is the place in books_, with null books counted. A null book keeps
        // the template's picture, and on_open_book ignores its tap.
        if (auto* base = button->get_node_as<BaseButton>("book"))
            base->button_down.connect(this, [this, i, book] {
                SpellButton::play_button_sound();
                on_open_book(int(i), book);
            });
    }
    // Levels that came before these buttons existed are written to them now.
    set_tech_levels(tech_levels_);
}

void SpellSelect::set_tech_levels(std::optional<std::vector<int>> levels) {
    tech_levels_ = std::move(levels);
    if (!tech_levels_ || !el_->bound) return;
    const auto& buttons = el_->book_buttons->children();
    size_t index = 0;
    for (const auto& button : buttons) {
        // Children waiting for deletion are still listed, so they are passed over without using up
        // a level. With two such children and levels 3 and 1, the third child shows 3 and the
        // fourth 1.
        if (button->is_queued_for_deletion()) continue;
        if (index >= tech_levels_->size()) break;
        if (auto* label = button->get_node_as<Label>("level"))
            label->set_text(std::to_string((*tech_levels_)[index]));
        ++index;
    }
}

void SpellSelect::redraw_tech_upgrades(const Book*) {
    if (!el_->bound) return;
    for (const auto& button : el_->book_buttons->children())
        if (auto* arrow = button->get_node_as<Control>("upgrade_arrow")) arrow->hide();
}

void SpellSelect::on_open_book(int index, const Book* book) {
    // A tap on the book already open ends here, so it neither redraws nor emits book_opened again.
    if (!book || book == current_book_ || !el_->bound) return;
    // Read before current_book_ changes: going from one book to another swaps the spells in place,
    // and only a closed panel slides in.
    const bool was_open = current_book_ != nullptr;
    current_book_ = book;
    redraw_spells();
    el_->spell_panel->show();
    if (!was_open) el_->animation_player->play("spell_panel_enter");
    book_opened.emit(index, book);
}

void SpellSelect::on_close_button_pressed() {
    SpellButton::play_button_sound();
    on_close_book();
}

void SpellSelect::on_close_book() {
    if (!current_book_ || !el_->bound) return;
    // Cleared before the slide back, because on_animation_finished hides the panel only when no
    // book is open. The same animation name ends both directions, and a book opened during the
    // slide keeps the panel shown.
    current_book_ = nullptr;
    el_->animation_player->play_backwards("spell_panel_enter");
}

void SpellSelect::on_animation_finished(const std::string& name) {
    // Slid out: hidden, so the closed panel takes no presses.
    if (name == "spell_panel_enter" && !current_book_) el_->spell_panel->hide();
}

void SpellSelect::on_unhandled_press(const PointerEvent&) { on_close_book(); }

void SpellSelect::redraw_spells() {
    Elements& e = *el_;
    // Without an open book the old buttons stay, so changed filters show at the next opening.
    if (!current_book_ || !e.bound) return;
    std::vector<std::string> kept;
    for (const std::string& id : current_book_->get_spells())
        if (global().is_not_tech_spell(id)) kept.push_back(id);
    // Removed buttons last until a later point in the frame; hidden, they are not seen beside the
    // new ones.
    for (const auto& old : e.hbox->children())
        if (Control* c = old->as_control()) c->hide();
    clear_children(e.hbox);
    // These pointers refer to the children just removed, so they must go in the same step.
    spell_buttons_->clear();
    for (std::unique_ptr<SpellButton>& made : global().make_spell_buttons(
             kept, true, false, enabled_filter, unlocked_filter, unlockable_filter)) {
        SpellButton* button = made.get();
        if (lock_note && button->locked && button->get_spell())
            button->lock_note = lock_note(*button->get_spell());
        button->pressed.connect(this, [this, button] { spell_press.emit(button->get_spell()); });
        // Only a button the box accepted is remembered, so the list holds no pointer to a rejected
        // one.
        if (e.hbox->add_child(std::move(made))) spell_buttons_->push_back(button);
    }
}

}  // namespace duel
