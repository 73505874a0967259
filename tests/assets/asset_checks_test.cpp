// The measurements of the asset tests, tried on small made-up images and sounds whose
// faults are known, so that a check that passes on the real assets can also fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "asset_checks.h"

namespace duel::test {
namespace {

// A w x h image: a filled disc of radius r, with or without a soft (one pixel) edge.
Pixels disc(int w, int h, double r, bool soft) {
    Pixels p;
    p.w = w;
    p.h = h;
    p.rgba.assign(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
            double a = soft ? std::clamp(r - d + 0.5, 0.0, 1.0) : (d < r ? 1.0 : 0.0);
            uint8_t* o = &p.rgba[(size_t(y) * w + x) * 4];
            o[0] = 200, o[1] = 40, o[2] = 40, o[3] = uint8_t(std::lround(a * 255));
        }
    return p;
}

TEST(AssetChecks, EdgesAndCorners) {
    Pixels soft = disc(32, 32, 12, true), hard = disc(32, 32, 12, false),
           full = disc(32, 32, 40, false);
    EXPECT_TRUE(corners_clear(soft));
    EXPECT_FALSE(corners_clear(full));
    EXPECT_GT(soft_edge_share(soft), 0.6);
    EXPECT_LT(soft_edge_share(hard), 0.1);
    EXPECT_EQ(alpha_stats(full).opaque, 1.0);
}

TEST(AssetChecks, ColourAndDifference) {
    Pixels red = disc(32, 32, 12, true);
    EXPECT_LT(hue_distance(hue_degrees(mean_colour(red, 10, 10, 22, 22)), 0.0), 1.0);
    EXPECT_NEAR(hue_degrees(*parse_hex_colour("#00FF00")), 120.0, 1e-9);
    EXPECT_NEAR(hue_distance(350, 10), 20.0, 1e-9);
    EXPECT_FALSE(parse_hex_colour("#12345"));
    EXPECT_FALSE(parse_hex_colour("#GG0000"));
    EXPECT_EQ(differing_share(red, red), 0.0);
    EXPECT_GT(differing_share(red, disc(32, 32, 6, true)), 0.1);
}

TEST(AssetChecks, WrapJumpSeesAnEdgeThatDoesNotRepeat) {
    auto tile = [](bool seamless) {
        Pixels p;
        p.w = p.h = 64;
        p.rgba.assign(64 * 64 * 4, 255);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // a wave that fits the tile a whole number of times, or a ramp that does not
                double v =
                    seamless ? 128 + 60 * std::sin(x * 2 * M_PI / 64) * std::cos(y * 2 * M_PI / 32)
                             : 2.0 * x + y;
                uint8_t* o = &p.rgba[(size_t(y) * 64 + x) * 4];
                o[0] = o[1] = o[2] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
        return p;
    };
    EXPECT_LT(wrap_jump_ratio(tile(true)), 1.5);
    EXPECT_GT(wrap_jump_ratio(tile(false)), 5.0);
}

Sound tone(double hz, double seconds, double amp) {
    Sound s;
    s.rate = 44100;
    s.channels = 1;
    size_t n = size_t(seconds * s.rate + 0.5);
    for (size_t i = 0; i < n; ++i)
        s.samples.push_back(float(amp * std::sin(2 * M_PI * hz * double(i) / s.rate)));
    return s;
}

TEST(AssetChecks, SeamLevelAndBrightness) {
    Sound whole = tone(441, 1.0, 0.5);            // 441 whole periods: joins cleanly
    Sound cut = tone(441, 44125.0 / 44100, 0.5);  // stops a quarter into a period
    EXPECT_LT(seam_ratio(whole), 1.5);
    EXPECT_GT(seam_ratio(cut), 5.0);
    EXPECT_NEAR(peak(whole), 0.5, 1e-3);
    EXPECT_NEAR(rms(whole, 0, whole.frames()), 0.5 / std::sqrt(2.0), 1e-3);
    EXPECT_LT(brightness(tone(1000, 0.2, 0.5)), 0.2);
    Sound noise = tone(1000, 0.2, 0.5);
    uint32_t state = 12345;
    for (auto& v : noise.samples) {
        state = state * 1664525u + 1013904223u;
        v = float(state >> 8) / float(1u << 24) - 0.5f;
    }
    EXPECT_GT(brightness(noise), 1.0);
}

}  // namespace
}  // namespace duel::test
