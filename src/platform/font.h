#pragma once
// Fonts: DejaVu Sans regular, bold, oblique and bold oblique, opened once per size, with the
// advance and the picture of every glyph cached so that text costs little each frame.
// Measurement needs no renderer, so all back ends lay text out alike.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/texture.h"

typedef struct _TTF_Font TTF_Font;

namespace duel {

enum class FontStyle { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

struct Glyph {
    float advance = 0;
    int minx = 0;  // left bearing: the picture starts at pen + min(0, minx)
    mutable std::shared_ptr<Texture> picture;  // white on transparent, made on first draw
    mutable bool rendered = false;
};

class Font {
public:
    Font(TTF_Font* font, int size);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int size() const { return size_; }
    float line_skip() const { return line_skip_; }  // distance from one line to the next
    float height() const { return height_; }        // ascent + descent
    float ascent() const { return ascent_; }

    const Glyph& glyph(uint32_t codepoint) const;
    float kerning(uint32_t previous, uint32_t codepoint) const;
    // The picture of a glyph (null for blanks or a glyph the font lacks).
    const std::shared_ptr<Texture>& picture(const Glyph& glyph, uint32_t codepoint) const;
    // Width of a UTF-8 text on one line.
    float measure(std::string_view utf8) const;

private:
    TTF_Font* font_;
    int size_;
    float line_skip_, height_, ascent_;
    bool kerning_;
    mutable Glyph ascii_[128];
    mutable bool ascii_known_[128] = {};
    mutable std::unordered_map<uint32_t, Glyph> others_;
};

// The fonts of the process, by style and size. One thread only.
class Fonts {
public:
    // Where the .ttf files are looked for first (empty: no setting). The environment variable
    // DUEL_FONT_DIR is the same setting; then fontconfig, then the usual system folders.
    static void set_font_dir(std::string dir);
    // The font file of a style, or "" when none is found.
    static std::string find_font_file(FontStyle style);
    // A font of the style and size in pixels; null (with one log line) when no file is found.
    static const Font* get(FontStyle style, int size);
    // Number of glyph pictures made so far (for tests of the cache).
    static size_t pictures_made();
};

// Decodes one UTF-8 code point at `i` and advances it; invalid bytes give U+FFFD.
uint32_t next_codepoint(std::string_view s, size_t& i);

// Text from outside on one line within `width` pixels at `font`: when it does not fit, or
// holds a line break, it is cut at a character boundary and ends in "…". Only what fits is
// measured, so a megabyte costs what one line does. Without a font (none installed) a
// character counts half the font size wide.
std::string elide_text(std::string_view text, const Font* font, int font_size, float width);
// The same at a font of the process, by size and style.
std::string elide_text(std::string_view text, int font_size, float width,
                       FontStyle style = FontStyle::Regular);
// Text cut to at most `max_bytes` bytes at a character boundary, ending in "…" when cut.
std::string cut_text(std::string_view text, size_t max_bytes);

}  // namespace duel
