// Rich-text parsing (tags, nesting, text kept for bad tags) and line layout (wrapping, counts).
#include <gtest/gtest.h>

#include "platform/font.h"
#include "platform/log.h"
#include "platform/rich_text.h"

namespace duel {
namespace {

struct SpanCase {
    const char* input;
    const char* plain;  // what the spans show
    size_t spans;
    unsigned bold = 0;    // bit k set: span k is bold
    unsigned italic = 0;  // bit k set: span k is oblique
};

TEST(RichTextParse, TagsAreAppliedOrKeptAsText) {
    const SpanCase cases[] = {
        {"plain", "plain", 1},
        {"[b]Fireball[/b]", "Fireball", 1, 0b1},
        {"a [b]b[/b] c", "a b c", 3, 0b010},
        {"[b][i]both[/i][/b]", "both", 1, 0b1, 0b1},
        {"[i]x[b]y[/b]z[/i]", "xyz", 3, 0b010, 0b111},
        // Unknown, unclosed, stray closing and malformed tags stay as written.
        {"[u]under[/u]", "[u]under[/u]", 1},
        {"[b]never closed", "[b]never closed", 1},
        {"stray[/b] close", "stray[/b] close", 1},
        {"[color=red]x[/color]", "[color=red]x[/color]", 1},
        {"[color=#12345]x[/color]", "[color=#12345]x[/color]", 1},
        {"[b=1]x[/b]", "[b=1]x[/b]", 1},
        {"half [ open", "half [ open", 1},
        {"[[b]x[/b]]", "[x]", 3, 0b010},
        {"", "", 0},
        // An inner tag skipped by an outer close is left as text; the outer pair still works.
        {"[b][i]x[/b]", "[i]x", 1, 0b1},
    };
    for (const auto& c : cases) {
        auto spans = parse_bbcode(c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(plain_text(spans), c.plain);
        ASSERT_EQ(spans.size(), c.spans);
        for (size_t k = 0; k < spans.size(); ++k) {
            EXPECT_EQ(spans[k].bold, bool(c.bold >> k & 1)) << "span " << k;
            EXPECT_EQ(spans[k].italic, bool(c.italic >> k & 1)) << "span " << k;
        }
    }
}

TEST(RichTextParse, ColoursNestAndCentreMarksSpans) {
    auto spans = parse_bbcode("[color=#DC0000]red [color=#00ff00]green[/color] red[/color] none");
    ASSERT_EQ(spans.size(), 4u);
    ASSERT_TRUE(spans[0].color && spans[1].color && spans[2].color);
    EXPECT_NEAR(spans[0].color->r, 220 / 255.f, 1e-4);
    EXPECT_EQ(spans[0].color->g, 0.f);
    EXPECT_EQ(spans[1].color->g, 1.f);
    EXPECT_EQ(*spans[2].color, *spans[0].color);
    EXPECT_FALSE(spans[3].color);

    auto centred = parse_bbcode("top\n[center]middle[/center]\nbottom");
    ASSERT_EQ(centred.size(), 3u);
    EXPECT_FALSE(centred[0].center);
    EXPECT_TRUE(centred[1].center);
    EXPECT_EQ(centred[1].text, "middle");

    EXPECT_EQ(parse_hex_color("#80FF0040")->a, 64 / 255.f);
    EXPECT_FALSE(parse_hex_color("#GG0000"));
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        font_ = Fonts::get(FontStyle::Regular, 18);
        ASSERT_NE(font_, nullptr) << "DejaVu Sans is needed (fonts-dejavu-core)";
    }
    float w(const char* text) const { return font_->measure(text); }
    const Font* font_ = nullptr;
};

TEST_F(TextLayoutTest, LineCountsForKnownTextsAndWidths) {
    const float space = font_->glyph(' ').advance;
    struct Case {
        const char* text;
        float width;
        size_t lines;
        int paragraphs;
    };
    const Case cases[] = {
        {"alpha beta gamma", 10000, 1, 1},
        // Exactly two words fit; the third wraps.
        {"alpha beta gamma", w("alpha") + space + w("beta") + 0.5f, 2, 1},
        // One word a line.
        {"alpha beta gamma", w("gamma") + 1, 3, 1},
        {"one\ntwo\n\nfour", 10000, 4, 4},
        // A word longer than the box breaks between characters: "abcdefgh" at ~3 letters.
        {"abcdefgh", w("abc") + 0.5f, 3, 1},
        {"", 100, 0, 0},
        // Tags take no room: the bold word wraps like plain text would.
        {"[b]alpha[/b] beta", 10000, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TextLayout layout = layout_text(parse_bbcode(c.text), 18, c.width, true, HAlign::Left);
        EXPECT_EQ(layout.lines.size(), c.lines);
        EXPECT_EQ(layout.paragraphs, c.paragraphs);
        for (const auto& line : layout.lines) EXPECT_LE(line.width, c.width + 0.01f);
    }
}

TEST_F(TextLayoutTest, WrappingKeepsEveryWordAndWidthLimit) {
    const char* text =
        "The [b]fireball[/b] deals [color=#DC0000]five damage[/color] to the opponent and "
        "[i]burns[/i] for three turns, unless a shield absorbs it first.";
    auto spans = parse_bbcode(text);
    std::string expected_words;
    for (char ch : plain_text(spans))
        if (ch != ' ') expected_words += ch;
    size_t previous_lines = 0;
    for (float width : {1000.f, 400.f, 250.f, 120.f, 60.f}) {
        SCOPED_TRACE(width);
        TextLayout layout = layout_text(spans, 18, width, true, HAlign::Left);
        std::string words;
        for (const auto& line : layout.lines) {
            EXPECT_LE(line.width, width + 0.01f);
            for (const auto& run : line.runs)
                for (char ch : run.text)
                    if (ch != ' ') words += ch;
            // No line starts with a blank after a wrap.
            ASSERT_FALSE(line.runs.empty());
            EXPECT_NE(line.runs.front().text.front(), ' ');
        }
        EXPECT_EQ(words, expected_words);
        EXPECT_GE(layout.lines.size(), previous_lines);  // narrower never needs fewer lines
        previous_lines = layout.lines.size();
        EXPECT_FLOAT_EQ(layout.height(), layout.line_height * float(layout.lines.size()));
    }
}

TEST_F(TextLayoutTest, AlignmentAndVisibleLines) {
    float box = 400;
    auto layout =
        layout_text(parse_bbcode("left\n[center]mid[/center]"), 18, box, true, HAlign::Left);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].x, 0.f);
    EXPECT_NEAR(layout.lines[1].x, (box - w("mid")) / 2, 1.0);
    auto right = layout_text(parse_bbcode("r"), 18, box, false, HAlign::Right);
    EXPECT_NEAR(right.lines[0].x + right.lines[0].width, box, 0.01);

    auto four = layout_text(parse_bbcode("a\nb\nc\nd"), 18, box, true, HAlign::Left);
    float lh = four.line_height;
    EXPECT_GT(lh, 18.f);
    EXPECT_EQ(four.lines_within(lh * 2), 2);
    EXPECT_EQ(four.lines_within(lh * 2 + 1), 3);  // a line partly inside counts
    EXPECT_EQ(four.lines_within(lh * 10), 4);
    EXPECT_EQ(four.lines_within(0), 4);
}

// Text from outside cut to a box: what is kept is a prefix at a character boundary, the
// whole line fits, and the ellipsis shows exactly when something was cut.
TEST_F(TextLayoutTest, ElidedTextFitsItsWidthOnOneLine) {
    const std::string ellipsis = "\u2026";
    const std::string mega(1 << 20, 'W');
    struct Case {
        std::string text;
        float width;
        bool cut;
    };
    const Case cases[] = {
        {"Rook", 200, false},
        {"Rook", w("Rook"), false},  // exactly as wide as the box
        {"Grandmaster of the Northern Tower", 120, true},
        {mega, 300, true},
        // Two-, three- and four-byte characters are never split.
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 40, true},
        {"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", 40, true},
        {"\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525\U0001F525", 30, true},
        // A line break ends the one line, however much room is left.
        {"two\nlines", 1000, true},
        {"\nleading", 1000, true},
        // A box narrower than the ellipsis keeps the ellipsis alone.
        {"Rook", 2, true},
        {"", 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " at " + std::to_string(c.width));
        const std::string out = elide_text(c.text, 18, c.width);
        const bool ends_cut =
            out.size() >= ellipsis.size() &&
            out.compare(out.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0;
        EXPECT_EQ(ends_cut, c.cut);
        const std::string kept = c.cut ? out.substr(0, out.size() - ellipsis.size()) : out;
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << "not a prefix";
        if (kept.size() < c.text.size()) {
            size_t i = kept.size();
            EXPECT_NE(static_cast<unsigned char>(c.text[i]) & 0xC0, 0x80) << "split character";
        }
        EXPECT_EQ(out.find('\n'), std::string::npos);
        if (c.width >= font_->measure(ellipsis)) {
            EXPECT_LE(font_->measure(out), c.width + 0.01f);
        } else {
            EXPECT_EQ(out, ellipsis);
        }
    }
    // As much as fits is kept: one character more would not have fitted with the ellipsis.
    const std::string name = "Grandmaster of the Northern Tower";
    const std::string out = elide_text(name, 18, 120);
    const size_t kept = out.size() - ellipsis.size();
    EXPECT_GT(font_->measure(name.substr(0, kept + 1) + ellipsis), 120.f);
}

TEST(CutText, CutsAtACharacterBoundaryWithinTheBound) {
    const std::string euros = "\u20ac\u20ac\u20ac\u20ac";  // 12 bytes
    struct Case {
        std::string text;
        size_t bound;
        std::string expected;
    };
    const Case cases[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"eleven byte", 10, "eleven \u2026"},
        {euros, 10, "\u20ac\u20ac\u2026"},  // 7 bytes of room: two whole euros
        {euros, 2, "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " to " + std::to_string(c.bound));
        EXPECT_EQ(cut_text(c.text, c.bound), c.expected);
    }
}

TEST(Fonts, StylesAreDistinctAndCachedPerSize) {
    const Font* regular = Fonts::get(FontStyle::Regular, 20);
    const Font* bold = Fonts::get(FontStyle::Bold, 20);
    ASSERT_TRUE(regular && bold);
    EXPECT_EQ(regular, Fonts::get(FontStyle::Regular, 20));
    EXPECT_NE(regular, Fonts::get(FontStyle::Regular, 21));
    EXPECT_GT(bold->measure("Fireball"), regular->measure("Fireball"));
    EXPECT_NE(Fonts::find_font_file(FontStyle::Italic), Fonts::find_font_file(FontStyle::Regular));
    // A glyph picture is made once, however often it is asked for.
    size_t before = Fonts::pictures_made();
    const Glyph& g = regular->glyph('Q');
    regular->picture(g, 'Q');
    regular->picture(g, 'Q');
    EXPECT_EQ(Fonts::pictures_made(), before + 1);
}

TEST(Utf8, DecodesAndReplacesBadBytes) {
    std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\xA5\xC3";
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < s.size();) cps.push_back(next_codepoint(s, i));
    EXPECT_EQ(cps, (std::vector<uint32_t>{'a', 0xE9, 0x20AC, 0x1F525, 0xFFFD}));
}

}  // namespace
}  // namespace duel
