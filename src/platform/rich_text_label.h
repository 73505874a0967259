#pragma once
// RichTextLabel: text with [b], [i], [center] and [color=#RRGGBB] tags (see rich_text.h),
// wrapped to the box's width. The line count and the visible line count are those of the
// layout at the current size, measured on demand, so they are right as soon as the text or
// the size has been set (no frame needs to pass).
//
// Properties: text (with tags), font_size, font_color (for untagged text), align, valign,
// autowrap (on by default), clip_text.
#include "platform/control.h"
#include "platform/rich_text.h"

namespace duel {

class RichTextLabel : public Control {
    DUEL_NODE_CLONE(RichTextLabel)
public:
    explicit RichTextLabel(std::string name = "RichTextLabel");

    const std::string& get_text() const { return text_; }  // as given, with tags
    void set_text(std::string bbcode);
    std::string get_parsed_text() const { return plain_text(spans_); }
    int get_font_size() const { return font_size_; }
    void set_font_size(int size);
    Color get_font_color() const { return font_color_; }
    void set_font_color(Color c) { font_color_ = c; }
    void set_align(HAlign a);
    void set_valign(VAlign a) { valign_ = a; }
    void set_autowrap(bool on);
    void set_clip_text(bool on) { clip_text_ = on; }

    // All lines of the layout at the current width; and how many of them lie at least partly
    // inside the box's height.
    int get_line_count() const;
    int get_visible_line_count() const;
    // The height that shows every line.
    float get_content_height() const;
    const TextLayout& layout() const;

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    void size_changed() override { dirty_ = true; }

private:
    std::string text_;
    std::vector<TextSpan> spans_;
    int font_size_ = 16;
    Color font_color_{1, 1, 1, 1};
    HAlign align_ = HAlign::Left;
    VAlign valign_ = VAlign::Top;
    bool autowrap_ = true, clip_text_ = true;
    mutable TextLayout layout_;
    mutable bool dirty_ = true;
    mutable float laid_width_ = -1;
};

}  // namespace duel
