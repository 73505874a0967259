/*
 * Finds and opens the DejaVu faces, then measures, renders and shortens UTF-8 text with them.
 * Fonts::get() looks in the shared FontState, asks find_font_file() for a path on a miss, and
 * keeps the opened Font for later calls. A Font fills in its glyph metrics and pictures one
 * character at a time, when first asked. Measuring and eliding both read text through
 * next_codepoint() and add up kerning and advances. Fonts::set_font_dir() needs to come before the
 * first get() of a style and size, because faces already opened are kept.
 */
#include "platform/font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#ifdef DUEL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/log.h"

namespace duel {

namespace {

struct FontState {
    std::string dir;
    std::map<std::pair<int, int>, const Font*> fonts;  // null: no file for it
    // Each Font sits behind its own pointer, so the addresses handed out by get() survive the
    // vector's growth.
    std::vector<std::unique_ptr<Font>> owned;
    // Paths by style; an empty path records a search that found nothing.
    std::map<int, std::string> files;
    bool reported_missing[4] = {};
    size_t pictures = 0;
};

// Built on first use, so it is ready even for a call made during static initialisation.
FontState& state() {
    static FontState s;
    return s;
}

const char* file_name(FontStyle style) {
    switch (style) {
        case FontStyle::Bold: return "DejaVuSans-Bold.ttf";
        case FontStyle::Italic: return "DejaVuSans-Oblique.ttf";
        case FontStyle::BoldItalic: return "DejaVuSans-BoldOblique.ttf";
        default: return "DejaVuSans.ttf";
    }
}

std::string in_dir(const std::string& dir, FontStyle style) {
    if (dir.empty()) return {};
    // With an error code the check does not throw: an unreadable or absent path simply counts as
    // not found.
    std::error_code ec;
    auto path = std::filesystem::path(dir) / file_name(style);
    return std::filesystem::is_regular_file(path, ec) ? path.string() : std::string();
}

#ifdef DUEL_HAVE_FONTCONFIG
std::string from_fontconfig(FontStyle style) {
    if (!FcInit()) return {};
    bool bold = style == FontStyle::Bold || style == FontStyle::BoldItalic;
    bool italic = style == FontStyle::Italic || style == FontStyle::BoldItalic;
    FcPattern* pattern =
        FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, "DejaVu Sans", FC_WEIGHT, FcTypeInteger,
                       bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR, FC_SLANT, FcTypeInteger,
                       italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN, nullptr);
    if (!pattern) return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string found;
    // The string belongs to `match`, so it is copied into `path` before the pattern is destroyed.
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // fontconfig falls back to any font; only the file we asked for will do.
        std::string path = reinterpret_cast<const char*>(file);
        if (std::filesystem::path(path).filename() == file_name(style)) found = path;
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    // fontconfig keeps its configuration until FcFini: release it once the lookups are over,
    // so that nothing of it outlives the process's last font lookup.
    static bool fini_registered = false;
    if (!fini_registered) {
        fini_registered = true;
        std::atexit([] { FcFini(); });
    }
    return found;
}
#endif

}  // namespace

// Needs i < s.size() and moves i by at least one byte, so a loop over damaged text still ends. The
// bytes C3 A9 show the decoding: C3 announces one more byte and keeps 3 after the mask, and (3 <<
// 6) | 0x29 is 0xE9.
uint32_t next_codepoint(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A stray continuation byte, an invalid lead byte or a sequence cut off by the end of the text
    // costs one byte and gives the replacement character.
    if (extra < 0 || i + extra >= s.size()) {
        ++i;
        return extra == 0 ? c : 0xFFFD;
    }
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char n = byte(i + k);
        if ((n & 0xC0) != 0x80) {
            // Resumes at the byte that broke the sequence, so a valid character starting there is
            // not swallowed.
            i += k;
            return 0xFFFD;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// Takes over `font`, which the destructor closes.
Font::Font(TTF_Font* font, int size) : font_(font), size_(size) {
    line_skip_ = float(TTF_FontLineSkip(font));
    height_ = float(TTF_FontHeight(font));
    ascent_ = float(TTF_FontAscent(font));
    kerning_ = TTF_GetFontKerning(font) != 0;
}

Font::~Font() { TTF_CloseFont(font_); }

const Glyph& Font::glyph(uint32_t cp) const {
    Glyph* g;
    if (cp < 128) {
        g = &ascii_[cp];
        if (ascii_known_[cp]) return *g;
        // Marked before the lookup, so a character whose metrics fail keeps the Glyph defaults and
        // is not looked up again.
        ascii_known_[cp] = true;
    } else {
        auto [it, fresh] = others_.try_emplace(cp);
        g = &it->second;
        if (!fresh) return *g;
    }
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(font_, cp, &minx, &maxx, &miny, &maxy, &advance) == 0) {
        g->advance = float(advance);
        g->minx = minx;
    }
    return *g;
}

float Font::kerning(uint32_t previous, uint32_t cp) const {
    // A previous of 0 stands for the start of the text, where there is no pair to kern.
    if (!kerning_ || previous == 0) return 0;
    return float(TTF_GetFontKerningSizeGlyphs32(font_, previous, cp));
}

const std::shared_ptr<Texture>& Font::picture(const Glyph& g, uint32_t cp) const {
    if (!g.rendered) {
        // Set before rendering, so a failure is not retried on each draw. Spaces, control
        // characters and characters the font lacks keep a null picture.
        g.rendered = true;
        if (cp > ' ' && TTF_GlyphIsProvided32(font_, cp)) {
            g.picture = Texture::from_surface(
                TTF_RenderGlyph32_Blended(font_, cp, SDL_Color{255, 255, 255, 255}));
            if (g.picture) ++state().pictures;
        }
    }
    return g.picture;
}

float Font::measure(std::string_view s) const {
    float width = 0;
    uint32_t previous = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = next_codepoint(s, i);
        width += kerning(previous, cp) + glyph(cp).advance;
        previous = cp;
    }
    return width;
}

namespace {

constexpr std::string_view ellipsis = "\u2026";

// The bytes of `text` up to `end`, with the ellipsis after them.
std::string with_ellipsis(std::string_view text, size_t end) {
    std::string out(text.substr(0, end));
    out += ellipsis;
    return out;
}

}  // namespace

// Without a font each character counts as half the font size. At size 20 and width 45 the ellipsis
// takes 10, so room is 35: "abcdef" reaches 30 after "c", the last end that fits, passes 45 at "e"
// and becomes "abc…". "abcd" needs 40 and is returned whole.
std::string elide_text(std::string_view text, const Font* font, int font_size, float width) {
    const auto advance = [&](uint32_t previous, uint32_t cp) {
        return font ? font->kerning(previous, cp) + font->glyph(cp).advance : float(font_size) / 2;
    };
    const float room = width - advance(0, 0x2026);
    float pen = 0;
    size_t fits = 0;  // the end of the characters that leave room for the ellipsis
    uint32_t previous = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = next_codepoint(text, i);
        // Only the first line is kept; a line break counts as cut text even when the line itself
        // fits.
        if (cp == '\n' || cp == '\r') return with_ellipsis(text, fits);
        pen += advance(previous, cp);
        previous = cp;
        // Between room and width nothing is decided yet: the text may still end in time and need
        // no ellipsis.
        if (pen <= room) fits = i;
        if (pen > width) return with_ellipsis(text, fits);
    }
    return std::string(text);
}

std::string elide_text(std::string_view text, int font_size, float width, FontStyle style) {
    return elide_text(text, Fonts::get(style, font_size), font_size, width);
}

std::string cut_text(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    // The limit counts bytes, and the ellipsis takes three. For "abédef" (7 bytes) and a limit of
    // 6, end is 3, in the middle of "é"; the loop steps back to 2 and the result is "ab…". A limit
    // of 3 or less leaves the ellipsis alone.
    size_t end = max_bytes > ellipsis.size() ? max_bytes - ellipsis.size() : 0;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return with_ellipsis(text, end);
}

void Fonts::set_font_dir(std::string dir) {
    auto& s = state();
    s.dir = std::move(dir);
    // Paths found under the old directory, and failed searches, are forgotten.
    s.files.clear();
}

// The first hit wins: the directory set by the program, DUEL_FONT_DIR, fontconfig where built in,
// then the usual system directories.
std::string Fonts::find_font_file(FontStyle style) {
    auto& s = state();
    if (auto it = s.files.find(int(style)); it != s.files.end()) return it->second;
    std::string found = in_dir(s.dir, style);
    if (found.empty()) {
        if (const char* env = std::getenv("DUEL_FONT_DIR")) found = in_dir(env, style);
    }
#ifdef DUEL_HAVE_FONTCONFIG
    if (found.empty()) found = from_fontconfig(style);
#endif
    static const char* usual[] = {"/usr/share/fonts/truetype/dejavu",
                                  "/usr/share/fonts/TTF",
                                  "/usr/share/fonts/dejavu",
                                  "/usr/share/fonts/truetype",
                                  "/usr/local/share/fonts",
                                  "/Library/Fonts",
                                  "/system/fonts"};
    for (const char* dir : usual) {
        if (!found.empty()) break;
        found = in_dir(dir, style);
    }
    // Failures are stored as well, so a missing face costs one search until set_font_dir() clears
    // the table.
    s.files[int(style)] = found;
    return found;
}

const Font* Fonts::get(FontStyle style, int size) {
    auto& s = state();
    // Clamped before the key is made, so sizes 0 and 1 share one entry.
    size = std::clamp(size, 1, 512);
    auto key = std::make_pair(int(style), size);
    if (auto it = s.fonts.find(key); it != s.fonts.end()) return it->second;
    // A failed start is not stored in s.fonts, so the next call tries again.
    if (!TTF_WasInit() && TTF_Init() != 0) {
        log_line(std::string("Fonts: could not start SDL_ttf: ") + TTF_GetError());
        return nullptr;
    }
    std::string file = find_font_file(style);
    TTF_Font* font = file.empty() ? nullptr : TTF_OpenFont(file.c_str(), size);
    if (!font) {
        // Logged once per style, not for each size asked for.
        if (!s.reported_missing[int(style)]) {
            s.reported_missing[int(style)] = true;
            log_line(std::string("Fonts: no font file for ") + file_name(style) +
                     " (set DUEL_FONT_DIR)");
        }
        // Bold or oblique missing: fall back to the regular face rather than to no text.
        const Font* fallback =
            style != FontStyle::Regular ? get(FontStyle::Regular, size) : nullptr;
        // The regular face is stored under the missing style's key, so two keys may share one
        // Font, which `owned` holds once. For the regular style itself null is stored, and callers
        // must expect it.
        s.fonts[key] = fallback;
        return fallback;
    }
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    s.owned.push_back(std::make_unique<Font>(font, size));
    s.fonts[key] = s.owned.back().get();
    return s.owned.back().get();
}

// A running total over all fonts, counting only pictures that were really made.
size_t Fonts::pictures_made() { return state().pictures; }

}  // namespace duel
