#pragma once
// Label: one plain text in a box. Font size and colour, horizontal and vertical alignment,
// word wrap to the box's width, clipping to the box, or eliding: one line cut to the box's
// width with "…" (for names and codes from outside; see elide_text). The layout is made again only
// when the text, the size or the look changes, so drawing a still label costs the glyph copies
// alone.
//
// Properties: text, font_size, font_color, align ("left", "center", "right"),
// valign ("top", "center", "bottom"), autowrap, clip_text, elide.
#include "platform/control.h"
#include "platform/rich_text.h"

#include <cmath>

namespace duel {

// "left" / "center" / "right" (or 0, 1, 2); nullopt for anything else.
std::optional<HAlign> value_halign(const Value& v);
std::optional<VAlign> value_valign(const Value& v);

// One line of plain text at a font size; the layout is made again only after a change.
class SingleLineText {
public:
    explicit SingleLineText(std::string text = "", int font_size = 20)
        : text_(std::move(text)), font_size_(font_size) {}

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    // False when the text was already this one.
    bool set_text(std::string text);
    int font_size() const { return font_size_; }
    void set_font_size(int size);  // kept within 1..512
    const TextLayout& layout() const;

private:
    std::string text_;
    int font_size_;
    mutable TextLayout layout_;
    mutable bool dirty_ = true;
};

// The unwrapped, left-aligned layout of one plain text.
TextLayout layout_line(const std::string& text, int font_size);

// The properties of a control with a text, set through its set_text, set_font_size and
// set_font_color: text, font_size, font_color. Nullopt when `name` is none of them.
template <class C>
std::optional<bool> set_text_property(C* c, std::string_view name, const Value& value) {
    if (name == "text") return set_parsed(c, &C::set_text, value_string(value));
    if (name == "font_size") return set_parsed(c, &C::set_font_size, value_rounded(value));
    if (name == "font_color") return set_parsed(c, &C::set_font_color, value_color(value));
    return std::nullopt;
}

// The minimum size of a text box (Label, RichTextLabel): a wrapping one needs the height of
// its lines at its width (one line while it has no width yet), another its whole text, a
// clipping or empty one nothing. After a resize it asks the parent again only when the
// height it needs moved.
class TextMinimum {
public:
    template <class Box>
    Vec2 hint(const Box& box, bool empty) const {
        if (empty || box.get_clip_text()) return {0, 0};
        if (box.get_autowrap()) {
            if (box.get_size().x <= 0) return {0, one_line(box.get_font_size())};
            told_height_ = std::ceil(box.layout().height());
            return {0, told_height_};
        }
        const TextLayout& l = box.layout();
        return {std::ceil(l.width), std::ceil(l.height())};
    }
    template <class Box>
    void size_changed(Box& box) {
        if (!box.get_autowrap() || resizing_) return;
        resizing_ = true;
        if (std::ceil(box.layout().height()) != told_height_) box.update_minimum_size();
        resizing_ = false;
    }

private:
    static float one_line(int font_size);
    mutable float told_height_ = -1;  // the minimum height last given to the parent
    bool resizing_ = false;
};

class Label : public Control {
    DUEL_NODE_CLONE(Label)
public:
    explicit Label(std::string name = "Label", std::string text = "");

    const std::string& get_text() const { return text_; }
    void set_text(std::string text);
    int get_font_size() const { return font_size_; }
    void set_font_size(int size);
    Color get_font_color() const { return font_color_; }
    void set_font_color(Color c) { font_color_ = c; }
    HAlign get_align() const { return align_; }
    void set_align(HAlign a);
    VAlign get_valign() const { return valign_; }
    void set_valign(VAlign a) { valign_ = a; }
    bool get_autowrap() const { return autowrap_; }
    void set_autowrap(bool on);
    bool get_clip_text() const { return clip_text_; }
    void set_clip_text(bool on);
    // One line elided to the box's width; wrapping is then off.
    bool get_elide() const { return elide_; }
    void set_elide(bool on);

    // Lines of the current layout, and those that fit in the box's height.
    int line_count() const;
    int visible_line_count() const;
    const TextLayout& layout() const;

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    // A wrapping label needs the height of its lines at its width; another fits its text.
    Vec2 minimum_size_hint() const override;
    void size_changed() override;

private:
    void changed();

    std::string text_;
    int font_size_ = 16;
    Color font_color_{1, 1, 1, 1};
    HAlign align_ = HAlign::Left;
    VAlign valign_ = VAlign::Top;
    bool autowrap_ = false, clip_text_ = false, elide_ = false;
    mutable TextLayout layout_;
    mutable bool dirty_ = true;
    mutable float laid_width_ = -1;
    TextMinimum minimum_;
};

// The properties Label and RichTextLabel share: those of set_text_property, and align,
// valign, autowrap, clip_text. Nullopt when `name` is none of them.
template <class L>
std::optional<bool> set_text_box_property(L* l, std::string_view name, const Value& value) {
    if (auto done = set_text_property(l, name, value)) return done;
    if (name == "align") return set_parsed(l, &L::set_align, value_halign(value));
    if (name == "valign") return set_parsed(l, &L::set_valign, value_valign(value));
    if (name == "autowrap") return set_parsed(l, &L::set_autowrap, value_bool(value));
    if (name == "clip_text") return set_parsed(l, &L::set_clip_text, value_bool(value));
    return std::nullopt;
}

// Their values read back: text, font_size, font_color, autowrap, clip_text; nil for others.
template <class L>
Value get_text_box_property(const L& l, std::string_view name) {
    if (name == "text") return l.get_text();
    if (name == "font_size") return double(l.get_font_size());
    if (name == "font_color") return l.get_font_color();
    if (name == "autowrap") return l.get_autowrap();
    if (name == "clip_text") return l.get_clip_text();
    return {};
}

// The top of a text block of `height` placed in a box of `box_height` by `a`.
float valign_offset(VAlign a, float box_height, float height);

}  // namespace duel
