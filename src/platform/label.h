#pragma once
// Label: one plain text in a box. Font size and colour, horizontal and vertical alignment,
// word wrap to the box's width, clipping to the box. The layout is made again only when the
// text, the size or the look changes, so drawing a still label costs the glyph copies alone.
//
// Properties: text, font_size, font_color, align ("left", "center", "right"),
// valign ("top", "center", "bottom"), autowrap, clip_text.
#include "platform/control.h"
#include "platform/rich_text.h"

namespace duel {

// "left" / "center" / "right" (or 0, 1, 2); nullopt for anything else.
std::optional<HAlign> value_halign(const Value& v);
std::optional<VAlign> value_valign(const Value& v);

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

    // Lines of the current layout, and those that fit in the box's height.
    int get_line_count() const;
    int get_visible_line_count() const;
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
    bool autowrap_ = false, clip_text_ = false;
    mutable TextLayout layout_;
    mutable bool dirty_ = true;
    mutable float laid_width_ = -1;
    bool resizing_ = false;
    mutable float told_height_ = -1;  // the minimum height last given to the parent
};

// The top of a text block of `height` placed in a box of `box_height` by `a`.
float valign_offset(VAlign a, float box_height, float height);

}  // namespace duel
