// `Tweener` and `tween` on the virtual clock: the cubic path, `done` once at the end, the
// player released afterwards, and an early release that never emits.
#include "global/tweener.h"
#include "global/global.h"
#include "platform/animation_player.h"
#include "platform/test_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

// The share of the way after a share t of the time, for a two-key cubic track.
double cubic_share(double t) { return 0.5 * t + 1.5 * t * t - t * t * t; }

// Looks at direct children only, which is enough because the tweens here put their player right
// under the root.
size_t players_under(const Node& root) {
    size_t count = 0;
    for (const auto& c : root.children())
        count += dynamic_cast<AnimationPlayer*>(c.get()) != nullptr;
    return count;
}

// The box sits two levels down, at /root/panel/box, so a test can tell the element's own path from
// the root that holds the player.
class TweenerTest : public ::testing::Test {
protected:
    TweenerTest() : global_(temp_.path(), DUEL_TEST_RES_DIR) {
        panel_ = h_.root().emplace_child<Control>("panel");
        box_ = panel_->emplace_child<Control>("box");
        box_->set_position({40, 20});
    }
    test::TempDir temp_;
    Global global_;
    TestHarness h_;
    Control* panel_;
    Control* box_;
};

TEST_F(TweenerTest, FollowsTheCubicCurveAndEmitsDoneOnceAtTheEnd) {
    const Vec2 start{40, 20}, goal{240, 420};
    std::unique_ptr<Tweener> tweener = global_.tween(box_, goal, 1.0);
    ASSERT_NE(tweener, nullptr);
    int done = 0;
    tweener->done.connect_unowned([&done] { ++done; });
    EXPECT_EQ(box_->get_position(), start) << "tween returns before the element moves";
    EXPECT_EQ(tweener->root(), &h_.root());
    ASSERT_EQ(players_under(h_.root()), 1u);

    // At a quarter of the time the share is 0.125 + 0.09375 - 0.015625 = 0.203125, which puts the
    // box at (80.625, 101.25). At half time it is 0.5, at (140, 220).
    for (double t : {0.25, 0.5}) {
        SCOPED_TRACE(t);
        h_.advance_ms(250);
        const double share = cubic_share(t);
        EXPECT_NEAR(box_->get_position().x, start.x + share * (goal.x - start.x), 0.01);
        EXPECT_NEAR(box_->get_position().y, start.y + share * (goal.y - start.y), 0.01);
        EXPECT_EQ(done, 0);
    }
    // 250 + 250 + 483 = 983 ms, just short of the one second; the next 17 ms complete it.
    h_.advance_ms(483);
    EXPECT_EQ(done, 0) << "not before the duration has passed";
    h_.advance_ms(17);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(box_->get_position(), goal);
    EXPECT_EQ(players_under(h_.root()), 0u) << "the player is released at the end of the frame";
    // Half a second more shows that `done` does not fire again while the Tweener itself is still
    // held.
    h_.advance_ms(500);
    EXPECT_EQ(done, 1);
}

TEST_F(TweenerTest, AnimationIsNamedAfterThePath) {
    std::unique_ptr<Tweener> tweener = global_.tween(box_, {0, 0}, 0.3);
    auto* player = dynamic_cast<AnimationPlayer*>(h_.root().find_child("Tweener"));
    ASSERT_NE(player, nullptr);
    // Each slash of the element's path becomes a dash, including the leading one.
    const std::string expected = "-root-panel-box";
    EXPECT_EQ(box_->path(), "/root/panel/box");
    EXPECT_EQ(Tweener::animation_name(box_), expected);
    EXPECT_EQ(player->animation_names(), std::vector<std::string>{expected});
}

TEST_F(TweenerTest, ReleasedEarlyItNeverEmitsAndTakesItsPlayer) {
    std::unique_ptr<Tweener> tweener = global_.tween(box_, {500, 500}, 0.3);
    int done = 0;
    tweener->done.connect_unowned([&done] { ++done; });
    h_.advance_ms(100);
    // Released 100 ms into a 300 ms tween. The 400 ms that follow pass the time at which `done`
    // would have fired.
    tweener.reset();
    h_.advance_ms(400);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(players_under(h_.root()), 0u);
}

TEST_F(TweenerTest, AnElementOutsideTheTreeIsRefused) {
    Control loose("loose");
    LogCapture log;
    // An element outside the tree and a null one are refused alike: null comes back and one line
    // is logged for each, hence the count of two.
    EXPECT_EQ(global_.tween(&loose, {1, 1}, 0.3), nullptr);
    EXPECT_EQ(global_.tween(nullptr, {1, 1}, 0.3), nullptr);
    EXPECT_EQ(log.count("not in the element tree"), 2u);

    // A Tweener on another root that does not hold the element still lets waiters go.
    Tweener stray(panel_);
    int done = 0;
    stray.done.connect_unowned([&done] { ++done; });
    // Refusal is reported twice: by the false result at once, and by `done`, which has fired once
    // when the next frame is over. Code that waits only on the signal therefore does not hang.
    EXPECT_FALSE(stray.tween_to(&loose, {1, 1}, 0.3));
    h_.frame();
    EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace duel
