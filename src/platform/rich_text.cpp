/*
 * Turns tagged text into styled spans and places those spans as lines in a box. parse_bbcode()
 * works in passes: tokenize() cuts the text up, pair_tags() decides which tags count, and a last
 * walk over the tokens keeps the running style. layout_text() gathers words from the spans and
 * feeds them to a LineBuilder, which breaks lines and records runs; alignment comes last because
 * it may need the widest line. Tokens and words are string views, so their source text has to stay
 * alive and unchanged meanwhile.
 */
#include "platform/rich_text.h"

#include <cmath>

namespace duel {

namespace {

enum class TokenKind { Text, Open, Close };

// One piece of the input. raw views the characters to show if the token ends up as plain text, as
// a tag does when paired stays false.
struct Token {
    TokenKind kind = TokenKind::Text;
    std::string name;  // b, i, center, color
    Color color;
    std::string_view raw;
    bool paired = false;
};

bool known_tag(std::string_view name) {
    return name == "b" || name == "i" || name == "center" || name == "color";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "[...]" at `at` as a tag token; nullopt when it is not a tag we know.
std::optional<Token> read_tag(std::string_view inner, std::string_view raw) {
    Token t;
    t.raw = raw;
    if (!inner.empty() && inner[0] == '/') {
        t.kind = TokenKind::Close;
        // The whole rest is the name, so "[/color=#FF0000]" is no known tag and stays text.
        t.name = std::string(inner.substr(1));
        if (!known_tag(t.name)) return std::nullopt;
        return t;
    }
    t.kind = TokenKind::Open;
    size_t eq = inner.find('=');
    t.name = std::string(inner.substr(0, eq));
    if (!known_tag(t.name)) return std::nullopt;
    // A color tag needs a readable value and the other tags must have none: "[color]",
    // "[color=red]" and "[b=1]" are all rejected.
    if (t.name == "color") {
        if (eq == std::string_view::npos) return std::nullopt;
        auto c = parse_hex_color(inner.substr(eq + 1));
        if (!c) return std::nullopt;
        t.color = *c;
    } else if (eq != std::string_view::npos) {
        return std::nullopt;
    }
    return t;
}

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    auto add_text = [&](std::string_view raw) {
        if (raw.empty()) return;
        // Text that directly continues the previous token in memory extends its view. What follows
        // "[lb]" is not adjacent to the kept "[", so it becomes a token of its own.
        if (!tokens.empty() && tokens.back().kind == TokenKind::Text &&
            tokens.back().raw.data() + tokens.back().raw.size() == raw.data()) {
            tokens.back().raw =
                std::string_view(tokens.back().raw.data(), tokens.back().raw.size() + raw.size());
        } else {
            Token t;
            t.raw = raw;
            tokens.push_back(t);
        }
    };
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('[', i);
        if (open == std::string_view::npos) {
            add_text(text.substr(i));
            break;
        }
        add_text(text.substr(i, open - i));
        size_t close = text.find_first_of("[]", open + 1);
        // A second '[' before any ']' means the first opens no tag: in "[[b]" only the first
        // bracket becomes text and the scan resumes at "[b]".
        if (close == std::string_view::npos || text[close] == '[') {
            add_text(text.substr(open, 1));
            i = open + 1;
            continue;
        }
        std::string_view raw = text.substr(open, close - open + 1);
        if (raw == "[lb]") {
            add_text(text.substr(open, 1));  // the escape of a literal "["
        } else if (auto tag = read_tag(text.substr(open + 1, close - open - 1), raw)) {
            tokens.push_back(*tag);
        } else {
            add_text(raw);
        }
        i = close + 1;
    }
    return tokens;
}

// Pairs each closing tag with the nearest open tag of its name; tags left unpaired (and open
// tags skipped over by a closing tag further out) stay plain text.
void pair_tags(std::vector<Token>& tokens) {
    std::vector<size_t> stack;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind == TokenKind::Open) {
            stack.push_back(k);
        } else if (tokens[k].kind == TokenKind::Close) {
            for (size_t d = stack.size(); d-- > 0;) {
                if (tokens[stack[d]].name == tokens[k].name) {
                    tokens[stack[d]].paired = tokens[k].paired = true;
                    // Drops the match and everything opened inside it. In "[b][i]x[/b]y[/i]" the
                    // [i] leaves the stack unpaired and the later [/i] finds no partner, so paired
                    // tags always nest properly.
                    stack.resize(d);
                    break;
                }
            }
        }
    }
}

}  // namespace

// Each pair of digits becomes (hi * 16 + lo) / 255: "#FF8000" gives 1, 128/255 and 0. With six
// digits the loop runs three times and alpha keeps its initial 1.
std::optional<Color> parse_hex_color(std::string_view s) {
    if (!s.empty() && s[0] == '#') s.remove_prefix(1);
    if (s.size() != 6 && s.size() != 8) return std::nullopt;
    float c[4] = {1, 1, 1, 1};
    for (size_t k = 0; k < s.size() / 2; ++k) {
        int hi = hex_digit(s[2 * k]), lo = hex_digit(s[2 * k + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        c[k] = float(hi * 16 + lo) / 255.f;
    }
    return Color{c[0], c[1], c[2], c[3]};
}

std::vector<TextSpan> parse_bbcode(std::string_view text) {
    std::vector<Token> tokens = tokenize(text);
    pair_tags(tokens);
    std::vector<TextSpan> spans;
    // Depths rather than flags, so in "[b]a[b]b[/b]c[/b]" the c is still bold. Pairing keeps them
    // from dropping below zero.
    int bold = 0, italic = 0, center = 0;
    // The innermost open colour is at the back; closing it brings back the one around it.
    std::vector<Color> colors;
    auto append = [&](std::string_view raw) {
        TextSpan look;
        look.bold = bold > 0;
        look.italic = italic > 0;
        look.center = center > 0;
        if (!colors.empty()) look.color = colors.back();
        // Extending the last span keeps neighbours different in look even where "[lb]" or an
        // unpaired tag split the tokens.
        if (!spans.empty()) {
            TextSpan& last = spans.back();
            if (last.bold == look.bold && last.italic == look.italic &&
                last.center == look.center && last.color == look.color) {
                last.text += raw;
                return;
            }
        }
        look.text = std::string(raw);
        spans.push_back(std::move(look));
    };
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::Text || !t.paired) {
            append(t.raw);
            continue;
        }
        int step = t.kind == TokenKind::Open ? 1 : -1;
        if (t.name == "b")
            bold += step;
        else if (t.name == "i")
            italic += step;
        else if (t.name == "center")
            center += step;
        else if (step > 0)
            colors.push_back(t.color);
        else if (!colors.empty())
            colors.pop_back();
    }
    return spans;
}

std::string plain_text(const std::vector<TextSpan>& spans) {
    std::string out;
    for (const auto& s : spans) out += s.text;
    return out;
}

int TextLayout::lines_within(float box_height) const {
    if (box_height <= 0 || line_height <= 0) return int(lines.size());
    int fit = int(std::ceil(box_height / line_height - 1e-3f));
    return std::clamp(fit, 0, int(lines.size()));
}

namespace {

// Builds lines run by run; one instance per layout call.
class LineBuilder {
public:
    LineBuilder(const std::vector<TextSpan>& spans, int size, float box, bool wrap)
        : spans_(spans), size_(size), box_(box), wrap_(wrap && box > 0) {}

    TextLayout out;
    // One entry per line in out.lines, in the same order; layout_text() indexes both together.
    std::vector<bool> centered;

    const Font* font(size_t span) const { return Fonts::get(spans_[span].style(), size_); }

    void add_text(size_t span, std::string_view piece, float width) {
        if (line_.runs.empty()) line_center_ = spans_[span].center;
        const TextSpan& s = spans_[span];
        // last_span_ means something only once the line has a run, so a new line starts a new run
        // even when the span goes on.
        if (!line_.runs.empty() && last_span_ == span) {
            line_.runs.back().text += piece;
            line_.runs.back().width += width;
        } else {
            TextRun run;
            run.text = std::string(piece);
            run.style = s.style();
            run.color = s.color;
            run.x = x_;
            run.width = width;
            line_.runs.push_back(std::move(run));
            last_span_ = span;
        }
        x_ += width;
        line_.width = x_;
        trailing_space_ = 0;
    }

    void add_space(size_t span, std::string_view piece, float width) {
        if (wrapped_ && line_.runs.empty()) return;  // no leading blanks after a wrap
        add_text(span, piece, width);
        trailing_space_ += width;
    }

    void add_word(const std::vector<std::pair<size_t, std::string_view>>& parts, float width) {
        // Moves the whole word down when it does not fit: at x 70 in a box of 100, a word 40 wide
        // starts a new line. The 0.01 allows for rounding in summed widths.
        if (wrap_ && !line_.runs.empty() && x_ + width > box_ + 0.01f) new_line(true);
        if (wrap_ && width > box_ + 0.01f) {
            // Longer than the box: break between characters.
            for (auto& [span, text] : parts) {
                const Font* f = font(span);
                for (size_t i = 0; i < text.size();) {
                    size_t start = i;
                    uint32_t cp = next_codepoint(text, i);
                    float w = f ? f->glyph(cp).advance : 0;
                    // A line takes at least one character even if the box is narrower than the
                    // glyph, so no blank lines appear in between.
                    if (!line_.runs.empty() && x_ + w > box_ + 0.01f) new_line(true);
                    add_text(span, text.substr(start, i - start), w);
                }
            }
            return;
        }
        for (auto& [span, text] : parts) {
            const Font* f = font(span);
            add_text(span, text, f ? f->measure(text) : 0);
        }
    }

    // Closes the current line, even one without runs, which is how blank lines arise. Only an
    // explicit break advances the paragraph number, and only after a wrap does add_space() drop
    // leading blanks.
    void new_line(bool wrapped) {
        if (trailing_space_ > 0 && !line_.runs.empty()) line_.width -= trailing_space_;
        line_.paragraph = paragraph_;
        out.lines.push_back(std::move(line_));
        centered.push_back(line_center_);
        line_ = TextLine{};
        x_ = 0;
        trailing_space_ = 0;
        wrapped_ = wrapped;
        if (!wrapped) ++paragraph_;
    }

    void finish() {
        // The last line has no "\n" to close it, so it is closed here; "a\nb" ends with two lines
        // and a paragraph_ of 2.
        new_line(false);
        out.paragraphs = paragraph_;
    }

private:
    const std::vector<TextSpan>& spans_;
    int size_;
    float box_;
    bool wrap_;
    TextLine line_;
    float x_ = 0, trailing_space_ = 0;
    size_t last_span_ = 0;
    bool wrapped_ = false, line_center_ = false;
    int paragraph_ = 0;
};

}  // namespace

TextLayout layout_text(const std::vector<TextSpan>& spans, int font_size, float box_width,
                       bool wrap, HAlign align) {
    LineBuilder b(spans, font_size, box_width, wrap);
    bool empty = true;
    for (const auto& s : spans) empty = empty && s.text.empty();
    if (!empty) {
        // A word may cross spans ("[b]Fire[/b]ball"): gather its parts before placing it.
        std::vector<std::pair<size_t, std::string_view>> word;
        float word_width = 0;
        auto flush_word = [&] {
            if (!word.empty()) b.add_word(word, word_width);
            word.clear();
            word_width = 0;
        };
        for (size_t si = 0; si < spans.size(); ++si) {
            std::string_view text = spans[si].text;
            const Font* f = b.font(si);
            size_t i = 0;
            while (i < text.size()) {
                char c = text[i];
                if (c == '\n') {
                    flush_word();
                    b.new_line(false);
                    ++i;
                } else if (c == ' ' || c == '\t') {
                    flush_word();
                    b.add_space(si, " ", f ? f->glyph(' ').advance : 0);
                    ++i;
                } else {
                    size_t end = text.find_first_of(" \t\n", i);
                    if (end == std::string_view::npos) end = text.size();
                    std::string_view part = text.substr(i, end - i);
                    // The end of a span does not flush, so the next span can continue this word; a
                    // blank, a line break or the end of the text does.
                    word.emplace_back(si, part);
                    word_width += f ? f->measure(part) : 0;
                    i = end;
                }
            }
        }
        flush_word();
        b.finish();
    }
    TextLayout out = std::move(b.out);
    out.font_size = font_size;
    const Font* regular = Fonts::get(FontStyle::Regular, font_size);
    out.line_height = regular ? regular->line_skip() : float(font_size);
    for (auto& line : out.lines) out.width = std::max(out.width, line.width);
    float box = box_width > 0 ? box_width : out.width;
    for (size_t k = 0; k < out.lines.size(); ++k) {
        TextLine& line = out.lines[k];
        HAlign a = b.centered[k] ? HAlign::Center : align;
        line.x = a == HAlign::Left     ? 0
                 : a == HAlign::Center ? std::floor((box - line.width) / 2)
                                       : box - line.width;
        line.y = float(k) * out.line_height;
    }
    return out;
}

}  // namespace duel
