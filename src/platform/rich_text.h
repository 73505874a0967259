#pragma once
// Text with BBCode-style tags, and the line layout shared by Label and RichTextLabel.
//   [b]bold[/b]  [i]oblique[/i]  [center]centred lines[/center]  [color=#RRGGBB]...[/color]
// [lb] shows a literal "[" (so "[lb]b]" shows "[b]"): the escape for text from outside.
// Tags nest. A tag that is unknown, malformed or never closed (and a closing tag with no
// opening one) stays in the text as it was written, so no text is ever dropped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw_geometry.h"
#include "platform/font.h"

namespace duel {

struct TextSpan {
    std::string text;
    bool bold = false, italic = false, center = false;
    std::optional<Color> color;
    FontStyle style() const {
        return bold ? (italic ? FontStyle::BoldItalic : FontStyle::Bold)
                    : (italic ? FontStyle::Italic : FontStyle::Regular);
    }
};

// Splits tagged text into spans of one look each (adjacent spans differ in look).
std::vector<TextSpan> parse_bbcode(std::string_view text);
// The text that the spans show, without tags.
std::string plain_text(const std::vector<TextSpan>& spans);
// "#RRGGBB" or "#RRGGBBAA" (the '#' optional).
std::optional<Color> parse_hex_color(std::string_view text);

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct TextRun {
    std::string text;
    FontStyle style = FontStyle::Regular;
    std::optional<Color> color;
    float x = 0, width = 0;  // within the line
};

struct TextLine {
    std::vector<TextRun> runs;
    float x = 0, y = 0;  // within the box
    float width = 0;
    int paragraph = 0;  // index of the explicit ("\n"-separated) line it belongs to
};

struct TextLayout {
    std::vector<TextLine> lines;
    int font_size = 16;
    int paragraphs = 0;  // explicit lines; wrapped text counts as one
    float line_height = 0;
    float width = 0;  // the widest line
    float height() const { return line_height * float(lines.size()); }
    // Lines that lie at least partly above `box_height` (all of them for a height <= 0 box).
    int lines_within(float box_height) const;
};

// Lays spans out in a box of `box_width`: wrapped at that width when `wrap` is set (words
// longer than the width are broken between characters), each line aligned by `align`, or
// centred when its first span is inside [center].
TextLayout layout_text(const std::vector<TextSpan>& spans, int font_size, float box_width,
                       bool wrap, HAlign align);

}  // namespace duel
