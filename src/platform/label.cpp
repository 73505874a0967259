/*
 * Lays out and draws plain text in a box, and reads alignments and text properties from generic
 * values. A setter that alters the layout marks it stale, and layout() makes it again when next
 * asked. Setters that can alter the space needed also call update_minimum_size. Drawing, counting
 * lines and measuring the text all go through the same layout(), so they agree with each other.
 */
#include "platform/label.h"

#include <algorithm>
#include <cmath>

#include "platform/font.h"
#include "platform/renderer.h"

namespace duel {

std::optional<HAlign> value_halign(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) {
        if (*s == "left") return HAlign::Left;
        if (*s == "center") return HAlign::Center;
        if (*s == "right") return HAlign::Right;
        return std::nullopt;
    }
    // The number is cut to a whole one, so 1.9 gives Center, while 2.5 is out of range and gives
    // nullopt.
    if (auto n = value_number(v); n && *n >= 0 && *n <= 2) return HAlign(int(*n));
    return std::nullopt;
}

std::optional<VAlign> value_valign(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) {
        if (*s == "top") return VAlign::Top;
        if (*s == "center") return VAlign::Center;
        if (*s == "bottom") return VAlign::Bottom;
        return std::nullopt;
    }
    if (auto n = value_number(v); n && *n >= 0 && *n <= 2) return VAlign(int(*n));
    return std::nullopt;
}

float valign_offset(VAlign a, float box_height, float height) {
    switch (a) {
        case VAlign::Top: return 0;
        // Rounded down to a whole pixel: a text 20 high in a box of 25 starts at 2, and one 25
        // high in a box of 20 starts at -3, above the box.
        case VAlign::Center: return std::floor((box_height - height) / 2);
        case VAlign::Bottom: return box_height - height;
    }
    return 0;
}

bool SingleLineText::set_text(std::string text) {
    if (text == text_) return false;
    text_ = std::move(text);
    dirty_ = true;
    return true;
}

void SingleLineText::set_font_size(int size) {
    font_size_ = std::clamp(size, 1, 512);
    dirty_ = true;
}

const TextLayout& SingleLineText::layout() const {
    if (dirty_) {
        layout_ = layout_line(text_, font_size_);
        dirty_ = false;
    }
    return layout_;
}

TextLayout layout_line(const std::string& text, int font_size) {
    std::vector<TextSpan> spans(1);
    spans[0].text = text;
    // Wrapping is off and the text is aligned left, so the width of 0 sets no limit.
    return layout_text(spans, font_size, 0, false, HAlign::Left);
}

Label::Label(std::string name, std::string text)
    : Control(std::move(name)), text_(std::move(text)) {
    set_mouse_filter(MouseFilter::IGNORE);
}

void Label::changed() {
    dirty_ = true;
    update_minimum_size();
}

void Label::set_text(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    changed();
}

void Label::set_font_size(int size) {
    size = std::clamp(size, 1, 512);
    if (size == font_size_) return;
    font_size_ = size;
    changed();
}

void Label::set_align(HAlign a) {
    align_ = a;
    // Alignment does not ask for a new minimum size, so this skips changed() and only marks the
    // layout stale.
    dirty_ = true;
}

void Label::set_autowrap(bool on) {
    if (on == autowrap_) return;
    autowrap_ = on;
    changed();
}

void Label::set_clip_text(bool on) {
    if (on == clip_text_) return;
    clip_text_ = on;
    changed();
}

void Label::set_elide(bool on) {
    if (on == elide_) return;
    elide_ = on;
    changed();
}

const TextLayout& Label::layout() const {
    const float width = get_size().x;
    // The width is compared as well as the flag, so a layout made for another width is not handed
    // out.
    if (dirty_ || width != laid_width_) {
        std::vector<TextSpan> spans(1);
        // Eliding cuts the text to one line first, so wrapping stays off even when autowrap_ is
        // set.
        spans[0].text = elide_ ? elide_text(text_, font_size_, width) : text_;
        layout_ = layout_text(spans, font_size_, width, autowrap_ && !elide_, align_);
        laid_width_ = width;
        dirty_ = false;
    }
    return layout_;
}

int Label::line_count() const { return int(layout().lines.size()); }

int Label::visible_line_count() const { return layout().lines_within(get_size().y); }

void Label::size_changed() {
    // Marked stale first, because minimum_ may call layout() at once to compare heights.
    dirty_ = true;
    minimum_.size_changed(*this);
}

// An eliding label fits any width, as a clipping one does.
Vec2 Label::minimum_size_hint() const { return minimum_.hint(*this, text_.empty() || elide_); }

float TextMinimum::one_line(int font_size) {
    const Font* f = Fonts::get(FontStyle::Regular, font_size);
    // Without a font the size itself stands in for the line height.
    return std::ceil(f ? f->line_skip() : float(font_size));
}

void Label::draw(Renderer& r) {
    if (text_.empty() || !r.draws()) return;
    const TextLayout& l = layout();
    const Vec2 size = get_size();
    const float top = valign_offset(valign_, size.y, l.height());
    const bool clip = clip_text_ || autowrap_ || elide_;
    if (clip) r.push_clip({0, 0, size.x, size.y});
    r.draw_text(l, {0, top}, font_color_, r.modulate());
    if (clip) r.pop_clip();
}

bool Label::set_property(std::string_view name, const Value& value) {
    if (auto done = set_text_box_property(this, name, value)) return *done;
    if (name == "elide") return set_parsed(this, &Label::set_elide, value_bool(value));
    return Control::set_property(name, value);
}

Value Label::get_property(std::string_view name) const {
    // Nil means that the shared helper has no value for the name, so the search goes on to elide
    // and then to Control.
    if (Value v = get_text_box_property(*this, name); !is_nil(v)) return v;
    if (name == "elide") return elide_;
    return Control::get_property(name);
}

}  // namespace duel
