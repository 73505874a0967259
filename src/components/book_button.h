#pragma once
// `book_button` (components/book_button): one spell book as the book row shows it, its
// picture on an image button and its name under it, in the book's colour.
// Children: `vbox/button` (an image button) and `vbox/label`.
#include "platform/control.h"
#include "platform/signal.h"

namespace duel {

class Book;
class Label;
class TextureButton;

class BookButton : public Control {
    DUEL_NODE_CLONE(BookButton)
public:
    static constexpr const char* layout = "components/book_button";

    BookButton();
    // A copy takes the book, not the elements found by the original.
    BookButton(const BookButton& other) : Control(other), book_(other.book_) {}

    // The book shown, or null (nothing is drawn then). Setting it redraws.
    const Book* book() const { return book_; }
    void set_book(const Book* book);
    void redraw();

    TextureButton* button() const { return button_; }
    Label* label() const { return label_; }

    // Emitted when its button is pressed (a completed click).
    Signal<> pressed;

protected:
    void ready() override;

private:
    const Book* book_ = nullptr;
    TextureButton* button_ = nullptr;
    Label* label_ = nullptr;
};

}  // namespace duel
