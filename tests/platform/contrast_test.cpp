// Text colours against a ground: the ratio follows the usual definition, and a colour too dark
// for the dark panel is lightened just enough, keeping its hue.
#include "platform/contrast.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

TEST(Contrast, RatioAndReadableColours) {
    const Color black{0, 0, 0, 1}, white{1, 1, 1, 1}, panel{30 / 255.f, 32 / 255.f, 61 / 255.f, 1};
    EXPECT_NEAR(contrast_ratio(black, white), 21.f, 0.01f);
    EXPECT_NEAR(contrast_ratio(white, white), 1.f, 0.001f);
    EXPECT_FLOAT_EQ(contrast_ratio(panel, white), contrast_ratio(white, panel));
    struct Case {
        const char* what;
        Color text;
        bool changes;
    };
    const Case cases[] = {
        {"a deep red (Bloodlust)", {192 / 255.f, 57 / 255.f, 43 / 255.f, 1}, true},
        {"a dark blue", {0.1f, 0.15f, 0.5f, 1}, true},
        {"gold", {0.95f, 0.83f, 0.54f, 1}, false},
        {"white", white, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Color out = readable_on(c.text, panel);
        EXPECT_GE(contrast_ratio(out, panel), 4.5f);
        EXPECT_EQ(!(out == c.text), c.changes);
        if (c.changes) {
            // Lighter, with its strongest channel still the strongest.
            EXPECT_GT(relative_luminance(out), relative_luminance(c.text));
            const bool red_first = c.text.r >= c.text.g && c.text.r >= c.text.b;
            EXPECT_EQ(out.r >= out.g && out.r >= out.b, red_first);
        }
    }
}

}  // namespace
}  // namespace duel
