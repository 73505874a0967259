/*
 * Shows one book and passes on its clicks. `set_book` and `ready` both end in `redraw`, which
 * waits for the book and both elements, so the two may come in either order.
 */
#include "components/book_button.h"

#include "components/component_helpers.h"

#include "global/global.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/rich_text.h"
#include "rules/game_rules.h"

namespace duel {

DUEL_REGISTER_CONTROLLER(BookButton, "book_button");

BookButton::BookButton() : Control("book_button") {}

void BookButton::ready() {
    button_ = bind<TextureButton>("vbox/button");
    label_ = bind<Label>("vbox/label");
    if (button_) button_->pressed.connect(this, [this] { pressed.emit(); });
    redraw();
}

void BookButton::set_book(const Book* book) {
    // Only the pointer is kept, so the book must outlive its use here.
    book_ = book;
    redraw();
}

void BookButton::redraw() {
    if (!book_ || !button_ || !label_) return;
    label_->set_text(book_->get_name());
    label_->set_font_color(book_text_colour(book_->get_color()));
    button_->set_texture_normal(Global::get_book_texture(book_->get_id()));
}

}  // namespace duel
