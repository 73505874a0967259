// The spell effects over the combatants on the virtual clock: each ends within a playback
// tick, leaves nothing of its own behind and puts back what it moved.
#include "scenes/game_effects.h"

#include "platform/test_harness.h"
#include "platform/texture.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

// Control pointers are borrowed from the tree under h_.root(). The layer sits inside area_, while
// target_ hangs directly below the root, so target_ stays in the tree when area_ gives up the
// layer.
class Effects : public ::testing::Test {
protected:
    Effects() {
        auto area = std::make_unique<Control>("area");
        // The offset tells global from local coordinates: a flight begun at x 200 but taken as
        // local would show near x 300, outside the tolerance of 40.
        area->set_position({100, 50});
        area->set_size({1000, 600});
        area_ = h_.root().add(std::move(area));
        effects_ = area_->add(std::make_unique<SpellEffects>());
        effects_->set_size({1000, 600});
        target_ = h_.root().add(std::make_unique<Control>("avatar"));
        target_->set_position({300, 400});
        target_->set_size({120, 120});
        h_.frame();
    }
    size_t pieces() const { return effects_->child_count(); }

    TestHarness h_;
    Control* area_ = nullptr;
    SpellEffects* effects_ = nullptr;
    Control* target_ = nullptr;
    std::shared_ptr<Texture> icon_ = Texture::create(96, 96, 0xff3366cc);
};

TEST_F(Effects, AFlyingIconTravelsFromCasterToTargetAndGoes) {
    effects_->fly(icon_, {200, 600}, {900, 150});
    ASSERT_EQ(pieces(), 1u);
    auto* piece = effects_->get_child(0)->as_control();
    const Rect start = piece->global_rect();
    EXPECT_NEAR(start.x + start.w / 2, 200, 40) << "it starts at the caster";
    // The two advances add up to 1.1 flight times. The piece pointer is read only before the
    // second one, because arrival releases the control.
    h_.advance_seconds(SpellEffects::fly_seconds * 0.6);
    const Rect mid = piece->global_rect();
    EXPECT_GT(mid.x, start.x + 300) << "well on its way";
    EXPECT_LT(mid.y, start.y - 200);
    EXPECT_GT(piece->get_modulate().a, 0.5f) << "visible in flight";
    h_.advance_seconds(SpellEffects::fly_seconds * 0.5);
    h_.frame();
    EXPECT_EQ(pieces(), 0u) << "released once it arrived";
    EXPECT_EQ(effects_->running(), 0u);
    EXPECT_FALSE(effects_->is_processing()) << "no per-frame work while nothing runs";
}

TEST_F(Effects, AShatteredIconFliesApartInShards) {
    effects_->shatter(icon_, {640, 300});
    EXPECT_EQ(pieces(), size_t(SpellEffects::shard_columns * SpellEffects::shard_rows));
    h_.advance_seconds(SpellEffects::shatter_seconds + 0.05);
    h_.frame();
    EXPECT_EQ(pieces(), 0u);
}

TEST_F(Effects, ShakeAndPulsePutTheElementBack) {
    effects_->shake(target_);
    effects_->pulse(target_);
    h_.advance_seconds(SpellEffects::shake_seconds / 3);
    EXPECT_NE(target_->get_position(), (Vec2{300, 400})) << "it moves while shaking";
    EXPECT_GT(target_->get_scale().x, 1.05f) << "it grows while pulsing";
    // The count stays at two because the new shake replaces the running one. Had it taken the
    // displaced position as its rest, the target would end away from {300, 400}.
    effects_->shake(target_);  // a second hit restarts, from the same rest position
    EXPECT_EQ(effects_->running(), 2u);
    h_.advance_seconds(SpellEffects::shake_seconds + 0.05);
    EXPECT_EQ(target_->get_position(), (Vec2{300, 400}));
    EXPECT_EQ(target_->get_scale(), (Vec2{1, 1}));
    EXPECT_EQ(effects_->running(), 0u);
}

TEST_F(Effects, LeavingTheTreeEndsEverythingAtOnce) {
    effects_->shake(target_);
    effects_->fly(icon_, {0, 0}, {500, 500});
    h_.advance_seconds(0.1);
    // Holding the returned pointer keeps the removed layer alive, so its count can still be read
    // after the removal.
    std::unique_ptr<Node> gone = area_->remove_child(effects_);
    EXPECT_EQ(target_->get_position(), (Vec2{300, 400}));
    EXPECT_EQ(static_cast<SpellEffects*>(gone.get())->running(), 0u);
}

TEST_F(Effects, AReleasedTargetIsDroppedQuietly) {
    effects_->pulse(target_);
    // Once the release is queued and a frame has run, target_ must not be read again, so the check
    // asks only the layer.
    target_->queue_free();
    h_.frame();
    h_.advance_seconds(0.1);
    EXPECT_EQ(effects_->running(), 0u);
}

}  // namespace
}  // namespace duel
