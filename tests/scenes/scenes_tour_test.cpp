// The screen tour's first pictures: the drifting background, and a change of screen both
// ways, entering, covering the view and leaving.
#include "scene_fixture.h"
#include "tour.h"

#include "components/transition_bg.h"
#include "platform/animation_player.h"
#include "platform/texture_rect.h"

#include <gtest/gtest.h>

namespace duel::test {
namespace {

// Runs on the real services and resources, so the pictures show the screens as players see them.
// The second change returns to the main screen, which gives both directions in one pass.
TEST(ScreensTour, TheBackgroundAndAChangeOfScreenBothWays) {
    RealServices env;
    TestHarness& h = env.h;
    h.advance_seconds(1.5);
    EXPECT_TRUE(tour_shot(h, "00-" + RealServices::main_screen() + "-background"));

    env.hold_a_duel();
    const std::string main = RealServices::main_screen(), other = RealServices::other_screen();
    struct Moment {
        std::string screen;
        bool backwards;
        const char* entering;
        const char* covering;
        const char* leaving;
    };
    // The covering picture is taken once, because the image covers the view at the same place both
    // ways; the null skips it on the way back.
    const Moment moments[] = {
        {other, false, "01-change-forward-entering", "02-change-covering",
         "03-change-forward-leaving"},
        {main, true, "04-change-backwards-entering", nullptr, "05-change-backwards-leaving"},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.screen);
        const std::string before = env.loader->current_scene->name();
        env.loader->goto_scene(m.screen, m.backwards);
        h.frames(10);
        const float x = env.loader->transition->texture_rect()->get_position().x;
        // Going forward the image comes from the right, so a left edge above zero leaves a strip
        // of the old screen at the left.
        EXPECT_TRUE(m.backwards ? x < 0 : x > 0) << "part of the old screen still shows";
        EXPECT_TRUE(tour_shot(h, m.entering));
        // The name changes at the swap, so the loop ends with the image over the view, ready for
        // the covering picture. The frame limit ends a change that hangs.
        while (env.loader->current_scene->name() == before && h.app().frame_count() < 2000)
            h.frames(1);
        if (m.covering) {
            EXPECT_TRUE(tour_shot(h, m.covering));
        }
        h.frames(12);
        EXPECT_TRUE(env.loader->is_changing());
        EXPECT_TRUE(tour_shot(h, m.leaving));
        // Lets the change end before the next round, which has to begin from an idle loader.
        env.reach(m.screen, m.backwards);
        EXPECT_EQ(env.loader->current_scene->name(), m.screen);
    }
}

}  // namespace
}  // namespace duel::test
