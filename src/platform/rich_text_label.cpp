/*
 * Keeps tagged text parsed into spans and lays them out on demand for counting, measuring and
 * drawing. Setters that can affect the size go through changed(), which marks the layout stale and
 * updates the minimum size. layout() rebuilds the cached lines at the next read if they are stale
 * or the width differs.
 */
#include "platform/rich_text_label.h"

#include <algorithm>
#include <cmath>

#include "platform/label.h"
#include "platform/renderer.h"

namespace duel {

RichTextLabel::RichTextLabel(std::string name) : Control(std::move(name)) {
    set_mouse_filter(MouseFilter::IGNORE);
}

void RichTextLabel::set_text(std::string bbcode) {
    if (bbcode == text_) return;
    text_ = std::move(bbcode);
    spans_ = parse_bbcode(text_);
    changed();
}

void RichTextLabel::set_font_size(int size) {
    size = std::clamp(size, 1, 512);
    if (size == font_size_) return;
    font_size_ = size;
    changed();
}

// Alignment moves lines but changes neither their number nor their height, so the minimum size is
// left alone.
void RichTextLabel::set_align(HAlign a) {
    align_ = a;
    dirty_ = true;
}

void RichTextLabel::set_autowrap(bool on) {
    if (on == autowrap_) return;
    autowrap_ = on;
    changed();
}

void RichTextLabel::set_clip_text(bool on) {
    if (on == clip_text_) return;
    clip_text_ = on;
    changed();
}

void RichTextLabel::changed() {
    dirty_ = true;
    update_minimum_size();
}

void RichTextLabel::size_changed() {
    dirty_ = true;
    minimum_.size_changed(*this);
}

Vec2 RichTextLabel::minimum_size_hint() const { return minimum_.hint(*this, spans_.empty()); }

// Const, yet it refreshes the mutable cache. The returned reference is to that cache, so a later
// rebuild changes what the caller sees.
const TextLayout& RichTextLabel::layout() const {
    const float width = get_size().x;
    if (dirty_ || width != laid_width_) {
        layout_ = layout_text(spans_, font_size_, width, autowrap_, align_);
        laid_width_ = width;
        dirty_ = false;
    }
    return layout_;
}

int RichTextLabel::line_count() const { return layout().paragraphs; }

int RichTextLabel::wrapped_line_count() const { return int(layout().lines.size()); }

int RichTextLabel::visible_line_count() const {
    if (!clip_text_) return wrapped_line_count();
    const float h = get_size().y;
    // lines_within() would report all lines for a height of 0, but a clipping label without height
    // shows none.
    if (h <= 0) return 0;
    return layout().lines_within(h);
}

float RichTextLabel::content_height() const { return layout().height(); }

void RichTextLabel::draw(Renderer& r) {
    if (spans_.empty() || !r.draws()) return;
    const TextLayout& l = layout();
    const Vec2 size = get_size();
    const float top = valign_offset(valign_, size.y, l.height());
    if (clip_text_) r.push_clip({0, 0, size.x, size.y});
    r.draw_text(l, {0, top}, font_color_, r.modulate());
    if (clip_text_) r.pop_clip();
}

namespace {
// Two properties answer to a second name too.
std::string_view current_name(std::string_view name) {
    if (name == "bbcode_text") return "text";
    if (name == "default_color") return "font_color";
    return name;
}
}  // namespace

bool RichTextLabel::set_property(std::string_view name, const Value& value) {
    // The shared text properties are tried first; an empty result passes the name on to Control.
    if (auto done = set_text_box_property(this, current_name(name), value)) return *done;
    return Control::set_property(name, value);
}

Value RichTextLabel::get_property(std::string_view name) const {
    if (Value v = get_text_box_property(*this, current_name(name)); !is_nil(v)) return v;
    return Control::get_property(name);
}

}  // namespace duel
