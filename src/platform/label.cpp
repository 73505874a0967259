#include "platform/label.h"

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
        case VAlign::Center: return std::floor((box_height - height) / 2);
        case VAlign::Bottom: return box_height - height;
    }
    return 0;
}

Label::Label(std::string name, std::string text) : Control(std::move(name)), text_(std::move(text)) {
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

const TextLayout& Label::layout() const {
    const float width = get_size().x;
    if (dirty_ || width != laid_width_) {
        std::vector<TextSpan> spans(1);
        spans[0].text = text_;
        layout_ = layout_text(spans, font_size_, width, autowrap_, align_);
        laid_width_ = width;
        dirty_ = false;
    }
    return layout_;
}

int Label::get_line_count() const { return int(layout().lines.size()); }

int Label::get_visible_line_count() const { return layout().lines_within(get_size().y); }

void Label::size_changed() {
    dirty_ = true;
    if (!autowrap_ || resizing_) return;
    // A new width may change the number of wrapped lines, and so the height needed.
    resizing_ = true;
    if (std::ceil(layout().height()) != told_height_) update_minimum_size();
    resizing_ = false;
}

Vec2 Label::minimum_size_hint() const {
    if (text_.empty() || clip_text_) return {0, 0};
    if (autowrap_) {
        // At no width yet, one line: the height follows once the label has a width.
        if (get_size().x <= 0) {
            const Font* f = Fonts::get(FontStyle::Regular, font_size_);
            return {0, std::ceil(f ? f->line_skip() : float(font_size_))};
        }
        told_height_ = std::ceil(layout().height());
        return {0, told_height_};
    }
    std::vector<TextSpan> spans(1);
    spans[0].text = text_;
    TextLayout l = layout_text(spans, font_size_, 0, false, HAlign::Left);
    return {std::ceil(l.width), std::ceil(l.height())};
}

void Label::draw(Renderer& r) {
    if (text_.empty() || !r.draws()) return;
    const TextLayout& l = layout();
    const Vec2 size = get_size();
    const float top = valign_offset(valign_, size.y, l.height());
    if (clip_text_ || autowrap_) r.push_clip({0, 0, size.x, size.y});
    r.draw_text(l, {0, top}, font_color_, r.modulate());
    if (clip_text_ || autowrap_) r.pop_clip();
}

bool Label::set_property(std::string_view name, const Value& value) {
    if (name == "text") {
        if (auto* s = std::get_if<std::string>(&value)) return set_text(*s), true;
        return false;
    }
    if (name == "font_size") {
        if (auto n = value_number(value)) return set_font_size(int(std::lround(*n))), true;
        return false;
    }
    if (name == "font_color") {
        if (auto c = value_color(value)) return set_font_color(*c), true;
        return false;
    }
    if (name == "align") {
        if (auto a = value_halign(value)) return set_align(*a), true;
        return false;
    }
    if (name == "valign") {
        if (auto a = value_valign(value)) return set_valign(*a), true;
        return false;
    }
    if (name == "autowrap") {
        if (auto b = value_bool(value)) return set_autowrap(*b), true;
        return false;
    }
    if (name == "clip_text") {
        if (auto b = value_bool(value)) return set_clip_text(*b), true;
        return false;
    }
    return Control::set_property(name, value);
}

Value Label::get_property(std::string_view name) const {
    if (name == "text") return text_;
    if (name == "font_size") return double(font_size_);
    if (name == "font_color") return font_color_;
    if (name == "autowrap") return autowrap_;
    if (name == "clip_text") return clip_text_;
    return Control::get_property(name);
}

}  // namespace duel
