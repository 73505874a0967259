/*
 * Edits one line of text stored as UTF-8 bytes, while the caret, the selection and the length
 * limit count code points; byte_of turns such a column into a byte offset before the text is cut
 * or measured. A press takes the focus and places the caret, and key events then go through insert
 * and erase, which emit text_changed once per change. Setters called from code change the text
 * without a signal. Drawing updates the horizontal scroll, and the next press reads it back to
 * find the character under the pointer.
 */
#include "platform/line_edit.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/app.h"
#include "platform/font.h"
#include "platform/label.h"
#include "platform/renderer.h"

namespace duel {

namespace {
constexpr float PAD = 8;

// Counts code points, not visible glyphs: an accented letter typed as a base letter plus a
// combining mark counts as 2.
int count_chars(std::string_view s) {
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        next_codepoint(s, i);
        ++n;
    }
    return n;
}

// Valid UTF-8 only, without control characters (a field is one line).
std::string clean(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        uint32_t cp = next_codepoint(s, i);
        // U+FFFD is dropped along with the control characters, even when the input really contains
        // that character.
        if (cp < 0x20 || cp == 0x7f || cp == 0xfffd) continue;
        out.append(s.substr(start, i - start));
    }
    return out;
}
}  // namespace

LineEdit::LineEdit(std::string name) : Control(std::move(name)) {}

int LineEdit::length() const { return count_chars(text_); }

// Walks from the start, because characters differ in byte width: in "aéb" column 2 is byte 3. A
// column past the end gives the text's size and a negative one gives 0.
size_t LineEdit::byte_of(int column) const {
    size_t i = 0;
    for (int c = 0; c < column && i < text_.size(); ++c) next_codepoint(text_, i);
    return i;
}

void LineEdit::set_text(std::string text) {
    text_ = clean(text);
    // Cutting at byte_of keeps the last character whole; resizing to the limit itself would count
    // bytes and could split one.
    if (max_length_ > 0 && length() > max_length_) text_.resize(byte_of(max_length_));
    caret_ = length();
    anchor_ = -1;
}

// On empty text the anchor and the caret are both 0, which has_selection counts as no selection.
void LineEdit::select_all() {
    anchor_ = 0;
    caret_ = length();
}

bool LineEdit::has_selection() const { return anchor_ >= 0 && anchor_ != caret_; }

std::string LineEdit::selected_text() const {
    if (!has_selection()) return {};
    const size_t a = byte_of(std::min(anchor_, caret_)), b = byte_of(std::max(anchor_, caret_));
    return text_.substr(a, b - a);
}

// Emits nothing, so that a caller which goes on to insert text can report the whole replacement as
// one change. The anchor is cleared even when nothing was selected.
bool LineEdit::take_selection() {
    if (!has_selection()) {
        anchor_ = -1;
        return false;
    }
    const int from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
    const size_t a = byte_of(from), b = byte_of(to);
    text_.erase(a, b - a);
    caret_ = from;
    anchor_ = -1;
    return true;
}

void LineEdit::set_max_length(int chars) {
    max_length_ = std::max(0, chars);
    if (max_length_ > 0 && length() > max_length_) {
        text_.resize(byte_of(max_length_));
        caret_ = std::min(caret_, max_length_);
    }
}

void LineEdit::set_font_size(int size) {
    font_size_ = std::clamp(size, 1, 512);
    update_minimum_size();
}

void LineEdit::set_caret_column(int column) {
    caret_ = std::clamp(column, 0, length());
    anchor_ = -1;
}

bool LineEdit::has_focus() const { return app() && app()->focus() == this; }

void LineEdit::grab_focus() {
    if (!app()) return;
    app()->set_focus(this);
    SDL_StartTextInput();
}

// Does nothing unless this field holds the focus, so it can't stop text input that another field
// has started.
void LineEdit::release_focus() {
    if (!has_focus()) return;
    app()->set_focus(nullptr);
    SDL_StopTextInput();
}

void LineEdit::enter_tree() {
    // Every press passes here first: one outside the field takes the focus away.
    app()->input_hook.disconnect(this);
    // Disconnecting first keeps a single handler for this field, however often it enters the tree.
    app()->input_hook.connect(this, [this](PointerEvent& e) {
        if (!e.is_press() || !has_focus()) return;
        if (!global_rect().contains(e.position)) release_focus();
    });
}

void LineEdit::exit_tree() {
    if (!app()) return;
    // Must run while app() is still available, since both the focus and the hook are reached
    // through it.
    release_focus();
    app()->input_hook.disconnect(this);
}

void LineEdit::pointer_down(PointerEvent& e) {
    // Accepted before the editable check, so a read-only field still consumes the press but takes
    // no focus.
    e.accept();
    if (!editable_) return;
    grab_focus();
    // The caret goes to the character boundary nearest to the press.
    const Font* f = Fonts::get(FontStyle::Regular, font_size_);
    if (!f) return;
    // Undoes the padding and the scroll that draw applies, giving a position within the whole
    // text.
    const float x = e.local.x - PAD + scroll_;
    float pen = 0;
    int column = 0;
    for (size_t i = 0; i < text_.size(); ++column) {
        const float adv = f->glyph(next_codepoint(text_, i)).advance;
        // Stops at the first character whose middle lies right of the press. With advances of 10
        // and x = 24, the middles are 5, 15 and 25, so the caret goes to column 2.
        if (pen + adv / 2 > x) break;
        pen += adv;
    }
    set_caret_column(column);  // a press ends a selection
}

void LineEdit::emit_changed() {
    std::string copy = text_;  // a handler may change the text
    text_changed.emit(copy);
}

void LineEdit::insert(std::string_view utf8) {
    std::string add = clean(utf8);
    // Typing replaces the selection (one change).
    const bool replaced = !add.empty() && take_selection();
    if (max_length_ > 0) {
        const int room = max_length_ - length();
        if (room <= 0) return;
        size_t i = 0;
        for (int c = 0; c < room && i < add.size(); ++c) next_codepoint(add, i);
        add.resize(i);
    }
    if (add.empty()) {
        if (replaced) emit_changed();
        return;
    }
    text_.insert(byte_of(caret_), add);
    caret_ += count_chars(add);
    emit_changed();
}

// Clamping makes the edges harmless: Backspace at column 0 asks for -1 to 0, which becomes an
// empty range and returns without a signal.
void LineEdit::erase(int from, int to) {
    from = std::clamp(from, 0, length());
    to = std::clamp(to, 0, length());
    if (from >= to) return;
    const size_t a = byte_of(from), b = byte_of(to);
    text_.erase(a, b - a);
    caret_ = from;
    anchor_ = -1;
    emit_changed();
}

void LineEdit::key_input(const AppEvent& e) {
    if (!editable_) return;
    if (e.kind == AppEvent::TEXT_INPUT) {
        insert(e.text);
        return;
    }
    const bool selected = has_selection();
    // Without a selection both ends equal the caret, so Backspace widens the range by one to the
    // left and Delete by one to the right. In "abc" with the caret at 2, Backspace erases 1 to 2
    // and leaves "ac".
    const int low = selected ? std::min(anchor_, caret_) : caret_;
    const int high = selected ? std::max(anchor_, caret_) : caret_;
    switch (e.key) {
        case Key::BACKSPACE: erase(selected ? low : caret_ - 1, high); break;
        case Key::DELETE: erase(low, selected ? high : caret_ + 1); break;
        // Left and Right end a selection at its edge, as desktop fields do.
        case Key::LEFT: set_caret_column(selected ? low : caret_ - 1); break;
        case Key::RIGHT: set_caret_column(selected ? high : caret_ + 1); break;
        case Key::HOME: set_caret_column(0); break;
        case Key::END: set_caret_column(length()); break;
        case Key::SELECT_ALL: select_all(); break;
        case Key::ENTER: {
            // A copy, since a handler may replace the text while it still holds the reference. The
            // field keeps its text and focus.
            std::string copy = text_;
            text_submitted.emit(copy);
            break;
        }
        case Key::NONE:
        case Key::ESCAPE:  // window keys never reach the focus
        case Key::F11:
        case Key::UP:  // one line: nothing above or below
        case Key::DOWN:
        case Key::PAGE_UP:
        case Key::PAGE_DOWN:
        case Key::SPACE: break;  // a space comes as text input
    }
}

Vec2 LineEdit::minimum_size_hint() const {
    const Font* f = Fonts::get(FontStyle::Regular, font_size_);
    return {2 * PAD + 20, std::ceil(f ? f->line_skip() : float(font_size_)) + 10};
}

void LineEdit::draw(Renderer& r) {
    const Vec2 s = get_size();
    const Color m = r.modulate();
    const bool focused = has_focus();
    const Color edge = focused ? Color{0.55f, 0.72f, 1.0f, 1} : Color{0.42f, 0.45f, 0.52f, 1};
    r.fill_rect({0, 0, s.x, s.y}, edge * m);
    r.fill_rect({2, 2, s.x - 4, s.y - 4}, Color{0.08f, 0.09f, 0.12f, 1} * m);
    if (!r.draws()) return;
    const Font* f = Fonts::get(FontStyle::Regular, font_size_);
    if (!f) return;
    const bool empty = text_.empty();
    const TextLayout l = layout_line(empty ? placeholder_ : text_, font_size_);
    const float inner = s.x - 2 * PAD;
    const float caret_x =
        empty ? 0 : f->measure(std::string_view(text_).substr(0, byte_of(caret_)));
    // Scroll just enough to keep the caret inside the field.
    if (caret_x - scroll_ > inner) scroll_ = caret_x - inner;
    if (caret_x < scroll_) scroll_ = caret_x;
    const float y = std::floor((s.y - l.line_height) / 2);
    // The clip reaches half the padding beyond the text area on each side, so the 2 pixel wide
    // caret still shows at the right edge.
    r.push_clip({PAD / 2, 2, s.x - PAD, s.y - 4});
    if (has_selection()) {
        auto x_of = [&](int column) {
            return f->measure(std::string_view(text_).substr(0, byte_of(column)));
        };
        const float a = x_of(std::min(anchor_, caret_)), b = x_of(std::max(anchor_, caret_));
        r.fill_rect({PAD + a - scroll_, y, b - a, l.line_height},
                    Color{0.25f, 0.40f, 0.75f, 1} * m);
    }
    const Color text = empty ? Color{0.55f, 0.56f, 0.60f, font_color_.a} : font_color_;
    r.draw_text(l, {PAD - scroll_, y}, text, m);
    const App* a = app();
    // Half a second on, half a second off: at 1200 ms the quotient is 2 and the caret shows, at
    // 700 ms it is 1 and it doesn't.
    const bool blink_on = !a || (a->now_ms() / 500) % 2 == 0;
    if (focused && blink_on)
        r.fill_rect({PAD + caret_x - scroll_, y + 2, 2, l.line_height - 4}, font_color_ * m);
    r.pop_clip();
}

bool LineEdit::set_property(std::string_view name, const Value& value) {
    // A result from the shared text properties is final, even when it is false; otherwise the
    // field's own names are tried, then those of Control.
    if (auto done = set_text_property(this, name, value)) return *done;
    if (name == "placeholder_text")
        return set_parsed(this, &LineEdit::set_placeholder, value_string(value));
    if (name == "max_length") {
        // Fractions are cut off, so 3.7 becomes 3, and 0 lifts the limit. A negative number is
        // refused and the old limit stays.
        if (auto n = value_number(value); n && *n >= 0) return set_max_length(int(*n)), true;
        return false;
    }
    if (name == "editable") return set_parsed(this, &LineEdit::set_editable, value_bool(value));
    return Control::set_property(name, value);
}

Value LineEdit::get_property(std::string_view name) const {
    if (name == "text") return text_;
    if (name == "placeholder_text") return placeholder_;
    if (name == "max_length") return double(max_length_);
    if (name == "editable") return editable_;
    return Control::get_property(name);
}

}  // namespace duel
