// The software renderer's pixels: fills, clipping, nine-patch borders, tiling with an offset,
// greyscale copies, the spotlight hole, text placement; and the logical view's mapping.
#include <gtest/gtest.h>

#include "platform/rich_text.h"
#include "platform/sdl_renderer.h"

namespace duel {
namespace {

constexpr uint32_t kBlack = 0xff000000u;

int red(uint32_t p) { return int((p >> 16) & 0xff); }
int green(uint32_t p) { return int((p >> 8) & 0xff); }
int blue(uint32_t p) { return int(p & 0xff); }

class SoftwareRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        r_ = SdlRenderer::create_software(320, 200);
        ASSERT_NE(r_, nullptr);
        r_->view().set_view_size({320, 200});
        r_->begin_frame(Color{0, 0, 0, 1});
    }
    uint32_t at(int x, int y) {
        r_->end_frame();
        return r_->pixel(x, y);
    }
    std::unique_ptr<SdlRenderer> r_;
};

TEST_F(SoftwareRendererTest, FillsClipsAndTransforms) {
    r_->fill_rect({10, 10, 20, 20}, Color{1, 0, 0, 1});
    r_->push_clip({100, 100, 10, 10});
    r_->fill_rect({90, 90, 40, 40}, Color{0, 1, 0, 1});
    r_->push_clip({0, 0, 105, 105});  // nested: only the overlap of both stays open
    r_->fill_rect({100, 100, 20, 20}, Color{0, 0, 1, 1});
    r_->pop_clip();
    r_->pop_clip();
    r_->set_transform({2, 2}, {200, 20});
    r_->fill_rect({0, 0, 10, 10}, Color{1, 1, 1, 1});  // lands at 200..220, 20..40
    EXPECT_EQ(at(15, 15), 0xffff0000u);
    EXPECT_EQ(at(9, 15), kBlack);
    EXPECT_EQ(at(95, 95), kBlack);         // outside the clip
    EXPECT_EQ(at(108, 108), 0xff00ff00u);  // inside the clip, outside the inner one
    EXPECT_EQ(at(102, 102), 0xff0000ffu);
    EXPECT_EQ(at(219, 39), 0xffffffffu);
    EXPECT_EQ(at(221, 39), kBlack);
}

// A 12x12 frame picture: 4-pixel red corners, green edges, a blue centre.
std::shared_ptr<Texture> nine_patch_picture() {
    auto t = Texture::create(12, 12, 0xff0000ffu);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            bool edge_x = x < 4 || x >= 8, edge_y = y < 4 || y >= 8;
            if (edge_x && edge_y)
                t->set_pixel(x, y, 0xffff0000u);
            else if (edge_x || edge_y)
                t->set_pixel(x, y, 0xff00ff00u);
        }
    return t;
}

TEST_F(SoftwareRendererTest, NinePatchCornersStayUnscaled) {
    auto t = nine_patch_picture();
    r_->draw_nine_patch(*t, {20, 20, 200, 100}, {4, 4, 4, 4}, Color{});
    struct Probe {
        int x, y;
        uint32_t want;
    };
    const Probe probes[] = {
        {20, 20, 0xffff0000u},   {23, 23, 0xffff0000u},  // top-left corner: 4 pixels, not more
        {24, 20, 0xff00ff00u},   {20, 24, 0xff00ff00u},  // edges start right after it
        {219, 119, 0xffff0000u}, {216, 116, 0xffff0000u},
        {215, 119, 0xff00ff00u}, {120, 70, 0xff0000ffu},  // stretched centre
        {120, 21, 0xff00ff00u},  {19, 20, kBlack},
    };
    for (const auto& p : probes) EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(SoftwareRendererTest, TilingRepeatsFromTheOffset) {
    // 4x4 tile: the left half white, the right half red.
    auto t = Texture::create(4, 4, 0xffffffffu);
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x) t->set_pixel(x, y, 0xffff0000u);
    r_->draw_texture_tiled(*t, {10, 10, 20, 8}, {-1, 0}, Color{});
    // Shifted one pixel left: columns 10 is the tile's x=1 (white), 11..12 red, 13 white.
    EXPECT_EQ(at(10, 12), 0xffffffffu);
    EXPECT_EQ(at(11, 12), 0xffff0000u);
    EXPECT_EQ(at(12, 12), 0xffff0000u);
    EXPECT_EQ(at(13, 12), 0xffffffffu);
    EXPECT_EQ(at(29, 17), 0xffffffffu);  // last column: tile x = (29 - 10 + 1) % 4 = 0
    EXPECT_EQ(at(30, 12), kBlack);       // nothing beyond the box
    EXPECT_EQ(at(12, 18), kBlack);
}

TEST_F(SoftwareRendererTest, GreyscaleCopyIsGreyAndCached) {
    auto t = Texture::create(3, 1, 0);
    t->set_pixel(0, 0, 0xffdc3010u);
    t->set_pixel(1, 0, 0x8020f040u);
    t->set_pixel(2, 0, 0xff0000ffu);
    auto grey = t->greyscale();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey, t->greyscale());
    for (int x = 0; x < 3; ++x) {
        uint32_t p = grey->pixel(x, 0);
        EXPECT_EQ(red(p), green(p));
        EXPECT_EQ(green(p), blue(p));
        EXPECT_EQ(p >> 24, t->pixel(x, 0) >> 24);  // alpha kept
    }
    EXPECT_GT(red(grey->pixel(0, 0)), red(grey->pixel(2, 0)));  // bright red is lighter than blue
    r_->draw_texture(*grey, {}, {0, 0, 30, 10}, Color{});
    uint32_t drawn = at(5, 5);
    EXPECT_EQ(red(drawn), green(drawn));
    EXPECT_EQ(green(drawn), blue(drawn));
    EXPECT_GT(red(drawn), 0);
}

TEST_F(SoftwareRendererTest, SpotlightDimsAllButTheRoundedHole) {
    r_->fill_rect({0, 0, 320, 200}, Color{1, 1, 1, 1});
    Color dim{0, 0, 0, 0.5f};
    r_->draw_spotlight({0, 0, 320, 200}, dim, {160, 100}, {60, 40}, 10);
    uint32_t lit = at(160, 100), dimmed = at(10, 10);
    EXPECT_EQ(lit, 0xffffffffu);
    EXPECT_NEAR(red(dimmed), 128, 2);
    EXPECT_EQ(at(100, 60), dimmed);  // the hole's corner pixels are rounded off
    EXPECT_EQ(at(101, 61), dimmed);
    EXPECT_EQ(at(218, 138), dimmed);
    EXPECT_EQ(at(110, 80), lit);  // inside the corner's arc
    EXPECT_EQ(at(130, 61), lit);  // along the straight top edge
    EXPECT_EQ(at(130, 59), dimmed);
    EXPECT_EQ(at(219, 100), lit);
    EXPECT_EQ(at(221, 100), dimmed);
}

TEST_F(SoftwareRendererTest, SpotlightWithRadiusZeroCutsNoHole) {
    r_->fill_rect({0, 0, 320, 200}, Color{1, 1, 1, 1});
    r_->draw_spotlight({0, 0, 320, 200}, Color{0, 0, 0, 0.5f}, {160, 100}, {60, 40}, 0);
    EXPECT_EQ(at(160, 100), at(10, 10));
    EXPECT_NEAR(red(at(160, 100)), 128, 2);
}

TEST_F(SoftwareRendererTest, TextIsDrawnInsideItsLinesOnly) {
    auto layout =
        layout_text(parse_bbcode("Hello [color=#ff0000]red[/color]"), 20, 0, false, HAlign::Left);
    ASSERT_EQ(layout.lines.size(), 1u);
    r_->draw_text(layout, {40, 50}, Color{1, 1, 1, 1}, Color{});
    int white = 0, reds = 0, outside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint32_t p = at(x, y);
            if (p == kBlack) continue;
            bool inside =
                x >= 40 && x <= 40 + layout.width + 2 && y >= 50 && y < 50 + layout.line_height;
            if (!inside) ++outside;
            if (red(p) > 200 && green(p) > 200) ++white;
            if (red(p) > 200 && green(p) < 60 && x > 40 + layout.lines[0].runs[1].x) ++reds;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(white, 30);
    EXPECT_GT(reds, 20);
}

TEST(LogicalViewTest, ScalesWithAspectKeptAndMapsPointers) {
    struct Case {
        Vec2 output;
        float scale;
        Vec2 offset;
    };
    const Case cases[] = {
        {{1280, 720}, 1, {0, 0}},     {{2560, 1440}, 2, {0, 0}},
        {{1280, 1000}, 1, {0, 140}},  // tall window: bars above and below
        {{1920, 720}, 1, {320, 0}},   // wide window: bars left and right
        {{640, 720}, 0.5f, {0, 180}},
    };
    for (const auto& c : cases) {
        LogicalView v({1280, 720}, c.output);
        EXPECT_FLOAT_EQ(v.scale(), c.scale);
        EXPECT_EQ(v.offset(), c.offset);
        // The view's centre maps back to itself from the output's centre.
        Vec2 centre = v.window_to_view({c.output.x / 2, c.output.y / 2}, c.output);
        EXPECT_NEAR(centre.x, 640, 1e-3);
        EXPECT_NEAR(centre.y, 360, 1e-3);
    }
    // A window of 1000x500 points drawn at 2000x1000 pixels (high density).
    LogicalView dense({1280, 720}, {2000, 1000});
    Vec2 p = dense.window_to_view({500, 250}, {1000, 500});
    EXPECT_NEAR(p.x, 640, 1e-3);
    EXPECT_NEAR(p.y, 360, 1e-3);
    Vec2 corner = dense.window_to_view({dense.offset().x / 2, 0}, {1000, 500});
    EXPECT_NEAR(corner.x, 0, 1e-3);
}

TEST(NullRendererTest, MeasuresLikeTheOthersAndDrawsNothing) {
    NullRenderer null;
    null.begin_frame(Color{});
    auto t = Texture::create(4, 4, 0xffffffffu);
    null.draw_texture(*t, {}, {0, 0, 4, 4}, Color{});
    null.fill_rect({0, 0, 4, 4}, Color{});
    EXPECT_FALSE(null.draws());
    EXPECT_EQ(null.draw_calls(), 2u);  // calls are counted, pixels go nowhere
}

}  // namespace
}  // namespace duel

namespace duel {
namespace {

// The software surface's own copy: nearest samples when scaled, flips, tints and blending.
TEST_F(SoftwareRendererTest, CopiesScaleFlipTintAndBlend) {
    auto t = Texture::create(2, 2, 0);
    t->set_pixel(0, 0, 0xffff0000u);
    t->set_pixel(1, 0, 0xff00ff00u);
    t->set_pixel(0, 1, 0xff0000ffu);
    t->set_pixel(1, 1, 0x80ffffffu);  // half-transparent white
    r_->fill_rect({0, 0, 320, 200}, Color{0, 0, 0, 1});
    r_->draw_texture(*t, {}, {10, 10, 8, 8}, Color{});                         // scaled 4x
    r_->draw_texture(*t, {}, {30, 10, 8, 8}, Color{}, true, false);            // mirrored
    r_->draw_texture(*t, {}, {50, 10, 8, 8}, Color{0.5f, 1, 1, 1});            // red halved
    r_->draw_texture(*t, {1, 0, 1, 1}, {70, 10, 5, 5}, Color{1, 1, 1, 0.5f});  // half green
    struct Probe {
        int x, y;
        uint32_t want;
    };
    const Probe probes[] = {
        {10, 10, 0xffff0000u}, {13, 13, 0xffff0000u}, {14, 10, 0xff00ff00u}, {17, 13, 0xff00ff00u},
        {10, 14, 0xff0000ffu}, {17, 17, 0xff808080u},  // white at half over black
        {30, 10, 0xff00ff00u}, {37, 10, 0xffff0000u}, {30, 17, 0xff808080u}, {50, 10, 0xff800000u},
        {54, 10, 0xff00ff00u}, {72, 12, 0xff008000u}, {75, 12, 0xff000000u},
    };
    for (const auto& p : probes) EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
}

}  // namespace
}  // namespace duel

namespace duel {
namespace {

TEST_F(SoftwareRendererTest, NegativeScaleMirrorsAboutTheOrigin) {
    auto t = Texture::create(2, 1, 0xffff0000u);
    t->set_pixel(1, 0, 0xff00ff00u);
    r_->set_transform({-1, 1}, {100, 10});  // mirrored horizontally about x = 100
    r_->draw_texture(*t, {}, {0, 0, 20, 10}, Color{});
    r_->fill_rect({0, 20, 10, 5}, Color{0, 0, 1, 1});
    // Lands on 80..100 x 10..20, the picture's right half on the left.
    EXPECT_EQ(at(81, 15), 0xff00ff00u);
    EXPECT_EQ(at(98, 15), 0xffff0000u);
    EXPECT_EQ(at(101, 15), 0xff000000u);
    EXPECT_EQ(at(95, 32), 0xff0000ffu);  // the fill: 90..100 x 30..35
    EXPECT_EQ(at(89, 32), 0xff000000u);
    EXPECT_EQ(at(105, 32), 0xff000000u);
}

}  // namespace
}  // namespace duel
