#pragma once
// LineEdit: one line of editable UTF-8 text. A press on it takes the keyboard focus (and
// starts SDL text input); a press elsewhere gives it up. Typed text goes in at the caret;
// backspace and delete remove whole characters; left, right, home and end move the caret;
// enter reports text_submitted. A maximum length (in characters, 0 for none) cuts what would
// not fit, so the text never grows past it.
//
// Properties: text, placeholder_text, max_length, font_size, font_color, editable.
#include "platform/control.h"
#include "platform/rich_text.h"

namespace duel {

class LineEdit : public Control {
    DUEL_NODE_CLONE(LineEdit)
public:
    explicit LineEdit(std::string name = "LineEdit");

    const std::string& get_text() const { return text_; }
    // Cut to the maximum length; the caret goes to the end. No signal.
    void set_text(std::string text);
    void set_placeholder(std::string text) { placeholder_ = std::move(text); }
    int get_max_length() const { return max_length_; }
    void set_max_length(int chars);
    void set_editable(bool on) { editable_ = on; }
    void set_font_size(int size);
    void set_font_color(Color c) { font_color_ = c; }
    // The caret, in characters from the start.
    int get_caret_column() const { return caret_; }
    void set_caret_column(int column);
    int length() const;  // in characters
    // The selection runs from an anchor to the caret; Ctrl+A selects all. Typing, Backspace
    // and Delete replace or remove it; a caret move or a press ends it.
    void select_all();
    bool has_selection() const;
    std::string selected_text() const;

    bool has_focus() const;
    void grab_focus();
    void release_focus();

    Signal<const std::string&> text_changed;
    Signal<const std::string&> text_submitted;

    void pointer_down(PointerEvent& e) override;
    void key_input(const AppEvent& e) override;
    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    Vec2 minimum_size_hint() const override;
    void enter_tree() override;
    void exit_tree() override;

private:
    size_t byte_of(int column) const;
    void insert(std::string_view utf8);
    void erase(int from_column, int to_column);
    void emit_changed();
    bool take_selection();  // removes the selected text, without a signal; false when none

    std::string text_, placeholder_;
    int max_length_ = 0;
    int caret_ = 0;
    int anchor_ = -1;  // where the selection began; -1: none
    int font_size_ = 20;
    Color font_color_{1, 1, 1, 1};
    bool editable_ = true;
    float scroll_ = 0;  // horizontal scroll that keeps the caret in view
};

}  // namespace duel
