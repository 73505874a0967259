#pragma once
// RichTextLabel: text with [b], [i], [center] and [color=#RRGGBB] tags (see rich_text.h),
// wrapped to the box's width. The counts are those of the layout at the current size,
// measured on demand, so they are right as soon as the text or the size has been set (no
// frame needs to pass):
//   line_count()          explicit lines (separated by "\n"); a wrapped line counts once
//   visible_line_count()  the lines shown after wrapping: all of them, or, when the label
//                             clips its text, those at least partly inside its height
//   wrapped_line_count()  every line after wrapping
// So "line count + max(visible line count, 1) - 1" is at least the wrapped line count of a
// label that does not clip: a panel sized by it always holds the whole text.
//
// Its minimum size is the content's height at its width (re-measured when the text, the
// look or the width changes), so rich text in a box container gets its room.
//
// Properties: text (with tags), font_size, font_color (for untagged text), align, valign,
// autowrap (on by default), clip_text (off by default).
#include "platform/control.h"
#include "platform/label.h"
#include "platform/rich_text.h"

namespace duel {

class RichTextLabel : public Control {
    DUEL_NODE_CLONE(RichTextLabel)
public:
    explicit RichTextLabel(std::string name = "RichTextLabel");

    const std::string& get_text() const { return text_; }  // as given, with tags
    void set_text(std::string bbcode);
    std::string parsed_text() const { return plain_text(spans_); }
    int get_font_size() const { return font_size_; }
    void set_font_size(int size);
    Color get_font_color() const { return font_color_; }
    void set_font_color(Color c) { font_color_ = c; }
    void set_align(HAlign a);
    void set_valign(VAlign a) { valign_ = a; }
    bool get_autowrap() const { return autowrap_; }
    void set_autowrap(bool on);
    void set_clip_text(bool on);
    bool get_clip_text() const { return clip_text_; }

    int line_count() const;
    int visible_line_count() const;
    int wrapped_line_count() const;
    // The height that shows every line.
    float content_height() const;
    const TextLayout& layout() const;

    void draw(Renderer& r) override;
    bool set_property(std::string_view name, const Value& value) override;
    Value get_property(std::string_view name) const override;

protected:
    Vec2 minimum_size_hint() const override;
    void size_changed() override;

private:
    void changed();

    std::string text_;
    std::vector<TextSpan> spans_;
    int font_size_ = 16;
    Color font_color_{1, 1, 1, 1};
    HAlign align_ = HAlign::Left;
    VAlign valign_ = VAlign::Top;
    bool autowrap_ = true, clip_text_ = false;
    mutable TextLayout layout_;
    mutable bool dirty_ = true;
    mutable float laid_width_ = -1;
    TextMinimum minimum_;
};

}  // namespace duel
