#include "scenes/game_book_select.h"

#include "components/component_helpers.h"

#include "components/book_button.h"
#include "components/confirm_popup.h"
#include "components/spell_button_list.h"
#include "global/backend.h"
#include "global/drag_drop.h"
#include "global/global.h"
#include "global/list_helpers.h"
#include "global/scene_loader.h"
#include "global/tree_helpers.h"
#include "global/tweener.h"
#include "platform/app.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/rich_text.h"
#include "platform/rich_text_label.h"
#include "platform/texture_rect.h"
#include "platform/tween.h"
#include "rules/game_rules.h"
#include "scripts/scroll_container_draggable.h"

#include <any>

namespace duel {

namespace {

std::shared_ptr<Texture> empty_texture() { return Resources::texture(GameBookSelect::empty_image); }

// The drag's payload as the screen set it; null (never an exception) for anything else.
template <class T>
const T* payload_as() {
    return std::any_cast<T>(&global().drag_drop->payload);
}

BookButton* payload_book_button() {
    const auto* book_button = payload_as<BookButton*>();
    return book_button ? *book_button : nullptr;
}

using SlotPayload = std::pair<int, TextureButton*>;

}  // namespace

DUEL_REGISTER_CONTROLLER(GameBookSelect, "game_book_select");

void GameBookSelect::on_ready() {
    rules_ = global().get_rules();
    books_hbox_ = bind<Control>("ui/books_scroll/books_hbox");
    panel_ = bind<Control>("ui/panel");
    book_name_ = bind<Label>("ui/panel/book_name");
    book_text_ = bind<RichTextLabel>("ui/panel/book_text");
    spell_list_ = bind<SpellButtonList>("ui/spell_button_list");
    play_button_ = bind<BaseButton>("ui/play_button");
    back_button_ = bind<BaseButton>("ui/back_button");
    Control* slots = bind<Control>("ui/selected_books_hbox");

    // The row: the layout's sample children go, the seven books come in their fixed order.
    if (books_hbox_) clear_children(books_hbox_);
    for (const char* id : book_ids) {
        const Book* book = rules_ ? rules_->get_book(id) : nullptr;
        if (!book) {
            log_line(std::string("Book selection: the rule set has no book ") + id);
            continue;
        }
        std::unique_ptr<BookButton> made =
            Layouts::instantiate_as<BookButton>(BookButton::layout, "a book button");
        BookButton* book_button = made.get();
        if (book_button) book_button->set_name(id);  // paths tell the books apart
        if (!book_button || !books_hbox_ || !books_hbox_->add_child(std::move(made))) {
            log_line(std::string("Book selection: could not make the book button of ") + id);
            continue;
        }
        book_button->set_book(book);
        if (TextureButton* button = book_button->button())
            button->button_down.connect(this, [this, book_button] { on_book_down(book_button); });
        book_buttons[id] = book_button;
    }

    if (play_button_)
        play_button_->pressed.connect(this, [this] {
            if (!play_check || play_check()) on_play_button_pressed();
        });
    if (back_button_) back_button_->pressed.connect(this, &GameBookSelect::on_back_button_pressed);

    // A close request runs back_action: the screen base has turned quitting on it off.
    for (size_t i = 0; i < slot_count; ++i) {
        Node* slot = slots ? slots->get_child(i) : nullptr;
        if (!slot) {
            log_line("Book selection: the layout has fewer than three slots");
            break;
        }
        auto* button = slot->bind<TextureButton>("button");
        auto* label = slot->bind<Label>("label");
        if (!button || !label) continue;
        slot_buttons_[i] = button;
        slot_labels_[i] = label;
        button->set_texture_normal(empty_texture());
        label->set_text("");
        const int index = int(i);
        button->pressed.connect(this, [this, index, button] { on_top_book_down(index, button); });
        button->button_down.connect(this,
                                    [this, index, button] { on_remove_book_down(index, button); });
    }

    if (spell_list_) {
        spell_list_->appear_anim = true;
        spell_list_->set_immediately_show_tooltip(true);
    }
}

void GameBookSelect::detail_book(const Book* book) {
    if (!book) return;
    show_book_detail.emit(book);
    if (book_name_) {
        book_name_->set_text(book->get_name());
        book_name_->set_font_color(book_text_colour(book->get_color()));
    }
    if (book_text_) book_text_->set_text(book->get_text());
    if (!spell_list_) return;
    spell_list_->set_show_stats(true);
    spell_list_->set_spells(filter(book->get_spells(), [](const std::string& spell_id) {
        return global().is_not_tech_spell(spell_id);
    }));
}

bool GameBookSelect::has_selected_book(const std::string& book_id) const {
    for (const Book* book : chosen_books)
        if (book && book->get_id() == book_id) return true;
    return false;
}

bool GameBookSelect::is_lifted(const Book* book) const {
    return lifted_book_ && lifted_book_->book() == book;
}

// A press on a book of the row: its spells at once, and a lift once the pointer has gone
// more than 20 px up (sideways scrolls the row, down does nothing).
void GameBookSelect::on_book_down(BookButton* book_button) {
    const Book* book = book_button ? book_button->book() : nullptr;
    if (!book || has_selected_book(book->get_id())) return;
    detail_book(book);
    DragDrop& drag = *global().drag_drop;
    drag.set_dead_zone(lift_dead_zone, std::nullopt, std::nullopt, std::nullopt);
    drag.lift_when_steeper = true;  // a drag as much sideways as up scrolls the row
    drag.on_lift = [this] { on_lift(); };
    drag.on_drop = [this](TextureRect* image) { start(on_drop(image)); };
    drag.payload = book_button;
    drag.track_drag(book_button->button());
}

void GameBookSelect::on_lift() {
    BookButton* book_button = payload_book_button();
    if (!book_button || !book_button->button()) return;
    lifted_book_ = book_button;
    // The row stops following the pointer: the pointer carries the book now.
    if (auto* row = dynamic_cast<ScrollContainerDraggable*>(get_node("ui/books_scroll")))
        row->swiping = false;
    // The copy shows the book even when it was lifted again during its flight back.
    if (TextureRect* copy = global().drag_drop->drag_image.get())
        copy->set_texture(Global::get_book_texture(book_button->book()->get_id()));
    book_button->button()->set_texture_normal(empty_texture());
}

Task<> GameBookSelect::fly(TextureRect* image, Control* target) {
    if (!image || !target) co_return;
    std::unique_ptr<Tweener> tweener =
        global().tween(image, target->get_global_position(), fly_seconds);
    // Row books and slots differ in size: the copy takes its place's size on the way.
    if (Tween* resize = image->emplace_child<Tween>("resize"))
        resize->tween_property(image, "size", image->get_size(), target->get_size(), fly_seconds);
    if (tweener) co_await tweener->done;
}

Task<> GameBookSelect::on_drop(TextureRect* drag_image) {
    // The copy lives on the root, not the screen: it goes with the flight however that ends.
    FreeGuard release(drag_image);
    BookButton* book_button = payload_book_button();
    lifted_book_ = nullptr;
    const Book* book = book_button ? book_button->book() : nullptr;
    if (!book) co_return;
    int slot = -1;
    for (size_t i = 0; i < slot_count && slot < 0; ++i)
        if (!chosen_books[i] && slot_buttons_[i]) slot = int(i);
    const std::optional<Vec2> end = global().drag_drop->drag_end;
    // With every slot full, a book dropped on a settled one takes its place.
    const int swapped = slot < 0 && end ? settled_slot_at(*end) : -1;
    if (swapped >= 0) slot = swapped;
    const bool below_panel = panel_ && end && end->y > panel_->global_rect().y;
    const bool rejected = (forced_book && book->get_id() != *forced_book) || below_panel ||
                          has_selected_book(book->get_id()) || slot < 0;
    if (rejected) {
        co_await fly(drag_image, book_button->button());
        // The book's own picture: the copy may carry the empty one (lifted during a flight).
        restore_row_button(book);
        co_return;
    }
    if (swapped >= 0) start(send_back(swapped));
    chosen_books[size_t(slot)] = book;
    settling_[size_t(slot)] = true;
    co_await fly(drag_image, slot_buttons_[size_t(slot)]);
    settling_[size_t(slot)] = false;
    slot_labels_[size_t(slot)]->set_text(book->get_name());
    slot_buttons_[size_t(slot)]->set_texture_normal(Global::get_book_texture(book->get_id()));
    chose_book.emit(slot, book);
}

int GameBookSelect::settled_slot_at(Vec2 point) const {
    for (size_t i = 0; i < slot_count; ++i)
        if (slot_buttons_[i] && chosen_books[i] && !settling_[i] &&
            slot_buttons_[i]->global_rect().contains(point))
            return int(i);
    return -1;
}

// The slot's book flies back to its place in the row; the slot is left empty for the next.
Task<> GameBookSelect::send_back(int i) {
    const Book* book = chosen_books[size_t(i)];
    TextureButton* button = slot_buttons_[size_t(i)];
    if (!book || !button) co_return;
    TextureRect* copy = global().drag_drop->clone_image(button);
    FreeGuard release(copy);
    chosen_books[size_t(i)] = nullptr;
    button->set_texture_normal(empty_texture());
    if (Label* label = slot_labels_[size_t(i)]) label->set_text("");
    auto found = book_buttons.find(book->get_id());
    if (found != book_buttons.end()) co_await fly(copy, found->second->button());
    restore_row_button(book);
}

void GameBookSelect::restore_row_button(const Book* book) {
    if (!book || has_selected_book(book->get_id()) || is_lifted(book)) return;
    auto found = book_buttons.find(book->get_id());
    if (found == book_buttons.end() || !found->second->button()) return;
    found->second->button()->set_texture_normal(Global::get_book_texture(book->get_id()));
}

void GameBookSelect::on_top_book_down(int i, TextureButton* /*button*/) {
    if (i < 0 || size_t(i) >= slot_count) return;
    if (const Book* book = chosen_books[size_t(i)]) detail_book(book);
}

// A press on a filled slot: a drag of more than 20 px up or down takes the book out.
// A book still flying in cannot be taken out yet.
void GameBookSelect::on_remove_book_down(int i, TextureButton* button) {
    if (i < 0 || size_t(i) >= slot_count || !chosen_books[size_t(i)] || settling_[size_t(i)])
        return;
    DragDrop& drag = *global().drag_drop;
    drag.set_dead_zone(lift_dead_zone, std::nullopt, std::nullopt, lift_dead_zone);
    drag.on_lift = [this] { on_remove_book_down_lift(); };
    drag.on_drop = [this](TextureRect* image) { start(on_remove_book_down_drop(image)); };
    drag.payload = SlotPayload(i, button);
    drag.track_drag(button);
}

void GameBookSelect::on_remove_book_down_lift() {
    const SlotPayload* slot = payload_as<SlotPayload>();
    if (!slot || slot->first < 0 || size_t(slot->first) >= slot_count) return;
    if (slot->second) slot->second->set_texture_normal(empty_texture());
    if (Label* label = slot_labels_[size_t(slot->first)]) label->set_text("");
}

Task<> GameBookSelect::on_remove_book_down_drop(TextureRect* image) {
    FreeGuard release(image);
    const SlotPayload* slot = payload_as<SlotPayload>();
    if (!slot || slot->first < 0 || size_t(slot->first) >= slot_count) co_return;
    const size_t i = size_t(slot->first);
    const Book* book = chosen_books[i];
    chosen_books[i] = nullptr;
    if (!book) co_return;
    auto found = book_buttons.find(book->get_id());
    if (found == book_buttons.end()) co_return;
    co_await fly(image, found->second->button());
    restore_row_button(book);
}

void GameBookSelect::on_play_button_pressed() {
    play_sound("button");
    if (submitted_) return;  // the duel is already starting
    std::vector<std::string> ids;
    for (const Book* book : chosen_books)
        if (book) ids.push_back(book->get_id());
    if (ids.empty()) {
        global().summon_notification(choose_book_text);
        return;
    }
    if (ids.size() > slot_count) return;
    Backend* backend = global().backend.get();
    if (!backend) {
        log_line("Book selection: no backend to submit the books to");
        return;
    }
    submitted_ = true;
    backend->submit_books(ids);
    global().scene_loader->goto_scene(backend->get_view() ? "game" : "game_waiting");
}

void GameBookSelect::on_back_button_pressed() { back_action(); }

void GameBookSelect::back_action() { start(ask_to_go_back()); }

Task<> GameBookSelect::ask_to_go_back() {
    play_sound("button");
    if (asking_ || submitted_) co_return;
    ConfirmPopup* popup = global().summon_confirm(back_question);
    if (!popup) co_return;
    asking_ = true;
    const std::optional<bool> yes = co_await popup->popup_closed;
    asking_ = false;
    if (!yes || !*yes) co_return;
    global().remove_backend();
    global().scene_loader->goto_scene("title", true);
}

}  // namespace duel
