// The drifting background and the flick-scrolling area.
#include "platform/test_harness.h"
#include "platform/texture.h"
#include "scripts/background.h"
#include "scripts/scroll_container_draggable.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

Background* add_background(TestHarness& h, int texture_px) {
    auto bg = std::make_unique<Background>();
    bg->set_full_rect();
    bg->set_texture(Texture::create(texture_px, texture_px, 0xff336699));
    return h.root().add(std::move(bg));
}

TEST(BackgroundDrift, FiveSecondsWithA256PixelTextureWrapToAnOffsetOf44) {
    TestHarness h;
    Background* bg = add_background(h, 256);
    EXPECT_EQ(bg->texture_size, Vec2(256, 256));
    EXPECT_EQ(bg->ofs, Vec2(0, 0));
    h.advance_seconds(5);
    EXPECT_NEAR(bg->ofs.x, 44.f, 1e-3);
    EXPECT_NEAR(bg->ofs.y, 44.f, 1e-3);
    EXPECT_NEAR(bg->get_offset().x, -212.f, 1e-3);
    EXPECT_NEAR(bg->get_offset().y, -212.f, 1e-3);
    EXPECT_TRUE(bg->is_region_enabled());
}

TEST(BackgroundDrift, TheRegionCoversTheViewPlusOneTextureAndGrowsOnResize) {
    TestHarness h;
    Background* bg = add_background(h, 256);
    EXPECT_EQ(bg->get_region_rect(), (Rect{0, 0, VIEW_WIDTH + 256, VIEW_HEIGHT + 256}));
    // The drawing covers [ofs - size, view + ofs] at every moment: never an edge in view.
    for (int i = 0; i < 120; ++i) {
        h.frames(1);
        const Rect r = bg->get_region_rect();
        const Vec2 o = bg->get_offset();
        ASSERT_LE(r.x + o.x, 0.f);
        ASSERT_LE(r.y + o.y, 0.f);
        ASSERT_GE(r.x + o.x + r.w, h.root().get_size().x);
        ASSERT_GE(r.y + o.y + r.h, h.root().get_size().y);
    }
    h.root().set_size({1600, 1000});
    h.app().push_event(AppEvent::resized(1600, 1000));
    h.frames(1);
    EXPECT_EQ(bg->get_region_rect(), (Rect{0, 0, 1600 + 256, 1000 + 256}));
}

TEST(BackgroundDrift, ATextureWithoutSizeDoesNotDriftOrHang) {
    TestHarness h;
    Background* bg = add_background(h, 256);
    bg->texture_size = {0, 0};  // as a missing image would leave it
    h.advance_seconds(1);
    EXPECT_EQ(bg->ofs, Vec2(0, 0));
}

TEST(FlickScrolling, WorkedFlicks) {
    struct Case {
        float movement;  // pixels in the last 100 ms, to the left
        double duration;
        float further;  // beyond the release offset
    };
    const Case cases[] = {
        {100, 0.1, 150}, {200, 0.2, 600}, {300, 0.3, 1350}, {600, 0.3, 2700}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movement);
        // A sample older than the window does not count.
        const std::vector<uint64_t> times{1000, 1800, 1900, 2000};
        const std::vector<Vec2> positions{{0, 0}, {900, 300}, {900, 300}, {900 - c.movement, 300}};
        const auto f = ScrollContainerDraggable::flick_for({500, 40}, times, positions, 2000);
        EXPECT_NEAR(f.duration, c.duration, 1e-9);
        EXPECT_NEAR(f.target.x, 500 + c.further, 1e-3);
        EXPECT_NEAR(f.target.y, 40, 1e-3);
    }
}

class FlickArea : public ::testing::Test {
protected:
    FlickArea() {
        auto area = std::make_unique<ScrollContainerDraggable>();
        area->set_rect({0, 0, 1000, 600});
        auto content = std::make_unique<Control>("content");
        content->set_custom_minimum_size({3000, 2000});
        button_ = content->emplace_child<Control>("button");
        button_->set_rect({1100, 300, 200, 100});  // takes presses (STOP)
        area->add_child(std::move(content));
        area_ = h_.root().add(std::move(area));
        h_.frames(1);
        area_->set_h_scroll(1000);
        area_->set_v_scroll(500);
    }
    // Each event at an exact time on the clock.
    void at(uint64_t ms, AppEvent e) {
        h_.clock().set(ms);
        h_.app().push_event(e);
        h_.frame();
    }
    TestHarness h_{1000};
    ScrollContainerDraggable* area_ = nullptr;
    Control* button_ = nullptr;
};

TEST_F(FlickArea, TheContentFollowsThePointerAndAFlickCarriesIt150PixelsFurther) {
    // The press lands on a button inside the area: the area scrolls all the same.
    at(1000, AppEvent::press({200, 350}));
    EXPECT_TRUE(area_->swiping);
    at(1100, AppEvent::motion({200, 350}, true));
    at(1150, AppEvent::motion({130, 350}, true));
    EXPECT_FLOAT_EQ(area_->get_h_scroll(), 1070);
    at(1200, AppEvent::motion({100, 350}, true));
    EXPECT_FLOAT_EQ(area_->get_h_scroll(), 1100) << "dragging 100 px left raises the offset by 100";
    at(1200, AppEvent::release({100, 350}));
    EXPECT_FALSE(area_->swiping);
    // 100 px in the last 100 ms: 0.1 s, to 1100 + 150.
    h_.clock().set(1250);
    h_.frame();
    EXPECT_NEAR(area_->get_h_scroll(), 1175, 1.0);
    h_.clock().set(1300);
    h_.frame();
    EXPECT_FLOAT_EQ(area_->get_h_scroll(), 1250);
    EXPECT_FLOAT_EQ(area_->get_v_scroll(), 500);
    h_.frames(2);
    EXPECT_EQ(area_->find_child("flick"), nullptr) << "the glide is released once done";
}

TEST_F(FlickArea, NoFlickAfterHoldingStillOrWithoutMovement) {
    at(1000, AppEvent::press({500, 300}));
    at(1050, AppEvent::motion({380, 300}, true));
    EXPECT_FLOAT_EQ(area_->get_h_scroll(), 1120) << "120 px left";
    at(1300, AppEvent::release({380, 300}));  // held still for 250 ms
    h_.advance_ms(500);
    EXPECT_FLOAT_EQ(area_->get_h_scroll(), 1120);
    at(3000, AppEvent::press({500, 300}));
    at(3010, AppEvent::release({500, 300}));
    h_.advance_ms(500);
    EXPECT_FLOAT_EQ(area_->get_h_scroll(), 1120);
    EXPECT_EQ(area_->find_child("flick"), nullptr);
}

TEST_F(FlickArea, DragsAndFlicksAreClampedAtBothEnds) {
    const Vec2 max = area_->scroll_max();
    ASSERT_EQ(max, Vec2(2000, 1400));
    // A hard flick right and down: the offsets stop at 0.
    at(1000, AppEvent::press({100, 100}));
    at(1050, AppEvent::motion({500, 400}, true));
    at(1100, AppEvent::release({900, 500}));
    h_.advance_ms(400);
    EXPECT_FLOAT_EQ(area_->get_h_scroll(), 0);
    EXPECT_FLOAT_EQ(area_->get_v_scroll(), 0);
    // And left and up: they stop at the largest offsets.
    at(2000, AppEvent::press({900, 500}));
    at(2050, AppEvent::motion({500, 300}, true));
    at(2100, AppEvent::release({100, 100}));
    h_.advance_ms(400);
    EXPECT_FLOAT_EQ(area_->get_h_scroll(), max.x);
    EXPECT_FLOAT_EQ(area_->get_v_scroll(), max.y);
}

}  // namespace
}  // namespace duel
