// Keyframe animations and the value tween.
#include "platform/animation_player.h"
#include "platform/test_harness.h"
#include "platform/tween.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace duel {
namespace {

// A control with a player below it; "move" slides position:x from 0 to 100 in one second.
struct Rig {
    // Declared first and so destroyed last. The box and the player belong to its tree, and the raw
    // pointers below are valid only while that tree keeps them.
    TestHarness h;
    Control* box = nullptr;
    AnimationPlayer* player = nullptr;
    // Names in the order reported. Stopped or replaced plays add nothing, so tests can compare the
    // whole list.
    std::vector<std::string> finished;

    explicit Rig(Interpolation interpolation) {
        box = h.root().emplace_child<Control>("box");
        box->emplace_child<Control>("child");
        player = box->emplace_child<AnimationPlayer>("player");
        Animation move(1.0);
        // The part before the first colon names a node, counted from the player's parent. Left
        // empty, as here, it means the box itself; "child:visible" would mean the box's child.
        const int x = move.add_track(":position:x", interpolation);
        move.insert_key(x, 0.0, 0.0);
        move.insert_key(x, 1.0, 100.0);
        player->add_animation("move", move);
        // The handler captures this, so a Rig must stay where it was built and not be copied or
        // moved.
        player->animation_finished.connect_unowned(
            [this](const std::string& n) { finished.push_back(n); });
    }
    float x() const { return box->get_position().x; }
};

TEST(AnimationTest, CubicWithTwoKeysFollowsTheEaseCurve) {
    // The share of the way after a share t of the time: 0.5t + 1.5t^2 - t^3.
    struct Case {
        // At t = 0.25 the terms are 0.125 + 0.09375 - 0.015625 = 0.203125. The curve is symmetric,
        // so 0.75 gives 1 - 0.203125.
        double t, share;
    } cases[] = {{0.0, 0.0}, {0.25, 0.203125}, {0.5, 0.5}, {0.75, 0.796875}, {1.0, 1.0}};
    Animation a(1.0);
    const int tr = a.add_track("value", Interpolation::CUBIC);
    a.insert_key(tr, 0.0, 10.0);
    a.insert_key(tr, 1.0, 30.0);
    for (const auto& c : cases) {
        auto v = value_number(a.sample(tr, c.t));
        ASSERT_TRUE(v);
        // The keys run from 10 to 30, so a share of 0.203125 gives 14.0625. Starting away from
        // zero also catches a curve that forgets the offset.
        EXPECT_NEAR(*v, 10.0 + 20.0 * c.share, 1e-9) << "t = " << c.t;
    }
}

TEST(AnimationTest, CubicBetweenInnerKeysUsesTheNeighbours) {
    Animation a(3.0);
    const int tr = a.add_track("value", Interpolation::CUBIC);
    // At the middle of a span the outer keys weigh -1/16 each and the inner ones 9/16: (-0 + 90 +
    // 270 - 30) / 16 = 20.625. A straight line would give 20.
    for (auto [t, v] : {std::pair{0.0, 0.0}, {1.0, 10.0}, {2.0, 30.0}, {3.0, 30.0}})
        a.insert_key(tr, t, v);
    // Halfway from 10 to 30, with 0 before and 30 after.
    EXPECT_NEAR(std::get<double>(a.sample(tr, 1.5)), 20.625, 1e-9);
    // Exactly on a key the curve returns the key's own value, whatever its neighbours are.
    EXPECT_NEAR(std::get<double>(a.sample(tr, 1.0)), 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(std::get<double>(a.sample(tr, -1.0)), 0.0) << "clamped to the first key";
    EXPECT_DOUBLE_EQ(std::get<double>(a.sample(tr, 9.0)), 30.0);
}

TEST(AnimationTest, PlayerAppliesCubicValuesOnTheClock) {
    Rig r(Interpolation::CUBIC);
    ASSERT_TRUE(r.player->play("move"));
    EXPECT_TRUE(r.player->is_playing());
    EXPECT_EQ(r.player->current_animation(), "move");
    // Play applies the first value itself, so the property is right before any frame has run.
    EXPECT_FLOAT_EQ(r.x(), 0.f);
    r.h.advance_ms(250);
    EXPECT_NEAR(r.x(), 20.3125, 1e-3);
    r.h.advance_ms(250);
    EXPECT_NEAR(r.x(), 50.0, 1e-3);
    EXPECT_TRUE(r.finished.empty());
    // Runs to 1100 ms, past the end: the value must rest on the last key and not overshoot, and
    // the end must be reported once.
    r.h.advance_ms(600);
    EXPECT_FLOAT_EQ(r.x(), 100.f);
    EXPECT_EQ(r.finished, (std::vector<std::string>{"move"}));
    EXPECT_FALSE(r.player->is_playing());
}

TEST(AnimationTest, LinearTrackAndPlayingBackwardsFromTheEnd) {
    Rig r(Interpolation::LINEAR);
    r.player->play("move");
    r.h.advance_ms(250);
    EXPECT_NEAR(r.x(), 25.0, 1e-3);
    // Replaces the forward play at 250 ms. That play never ended, so the list at the bottom holds
    // a single "move", from the backward one.
    ASSERT_TRUE(r.player->play_backwards("move"));
    EXPECT_FLOAT_EQ(r.x(), 100.f) << "backwards starts at the end";
    r.h.advance_ms(250);
    EXPECT_NEAR(r.x(), 75.0, 1e-3);
    // 990 ms into the backward play, where x is about 1: the end must not be reported early. The
    // next 20 ms carry it past zero.
    r.h.advance_ms(740);
    EXPECT_TRUE(r.finished.empty());
    EXPECT_GT(r.x(), 0.f);
    r.h.advance_ms(20);
    EXPECT_FLOAT_EQ(r.x(), 0.f);
    EXPECT_EQ(r.finished, (std::vector<std::string>{"move"}));
}

TEST(AnimationTest, CubicBackwardsMirrorsTheForwardCurve) {
    Rig r(Interpolation::CUBIC);
    r.player->play_backwards("move");
    r.h.advance_ms(250);  // position 0.75
    // Backwards samples the same curve at 1 - 0.25 = 0.75, so the share is 0.796875, not the
    // forward share counted down from the end in a straight line.
    EXPECT_NEAR(r.x(), 79.6875, 1e-3);
}

TEST(AnimationTest, KeyValuesRewrittenBeforeAPlayAreUsed) {
    Rig r(Interpolation::LINEAR);
    // The pointer reaches the player's own animation, so edits through it show in the next play
    // without adding the animation again.
    Animation* a = r.player->animation("move");
    ASSERT_NE(a, nullptr);
    const int tr = a->find_track(":position:x");
    ASSERT_GE(tr, 0);
    EXPECT_TRUE(a->set_key_value(tr, 0, 200.0));
    EXPECT_TRUE(a->set_key_value(tr, 1, 300.0));
    // The track has keys 0 and 1 only. A key or track that does not exist is refused with false
    // and leaves the values alone.
    EXPECT_FALSE(a->set_key_value(tr, 2, 1.0));
    EXPECT_FALSE(a->set_key_value(tr + 5, 0, 1.0));
    r.player->play("move");
    EXPECT_FLOAT_EQ(r.x(), 200.f);
    r.h.advance_ms(500);
    EXPECT_NEAR(r.x(), 250.0, 1e-3);
}

TEST(AnimationTest, TracksOnChildrenColoursAndDiscreteVisibility) {
    Rig r(Interpolation::LINEAR);
    Animation blink(1.0);
    // No interpolation is given here or for the tracks below. The bool keys still make this one
    // discrete, while the colour and number tracks blend.
    const int vis = blink.add_track("child:visible");
    blink.insert_key(vis, 0.0, true);
    blink.insert_key(vis, 0.5, false);
    const int col = blink.add_track("child:modulate");
    blink.insert_key(col, 0.0, Color{0, 0, 0, 0});
    blink.insert_key(col, 1.0, Color{1, 1, 1, 1});
    // Drives a single channel of the box's colour; the path goes one step deeper than the
    // property.
    const int alpha = blink.add_track(":self_modulate:a");
    blink.insert_key(alpha, 0.0, 1.0);
    blink.insert_key(alpha, 1.0, 0.0);
    EXPECT_TRUE(blink.track(vis)->discrete);
    r.player->add_animation("blink", blink);
    auto* child = r.box->get_node_as<Control>("child");
    r.player->play("blink");
    // A quarter of the way: green has risen to 0.25, alpha has dropped to 0.75, and the visibility
    // key at 0.5 s is not reached yet.
    r.h.advance_ms(250);
    EXPECT_TRUE(child->is_visible());
    EXPECT_NEAR(child->get_modulate().g, 0.25, 1e-3);
    EXPECT_NEAR(r.box->get_self_modulate().a, 0.75, 1e-3);
    r.h.advance_ms(300);
    EXPECT_FALSE(child->is_visible()) << "discrete: holds each key until the next";
}

TEST(AnimationTest, UnknownNameStopAndLoop) {
    Rig r(Interpolation::LINEAR);
    EXPECT_FALSE(r.player->play("nope"));
    // An unknown name is an ordinary failure: play returns false, logs the name and leaves the
    // player idle.
    EXPECT_TRUE(r.h.log().contains("no animation 'nope'"));
    EXPECT_FALSE(r.player->is_playing());
    r.player->play("move");
    r.h.advance_ms(300);
    r.player->stop();
    // Stopping leaves the property where it was, neither back at the first key nor on at the last.
    const float held = r.x();
    r.h.advance_ms(1000);
    EXPECT_FLOAT_EQ(r.x(), held);
    EXPECT_TRUE(r.finished.empty()) << "a stop reports nothing";
    r.player->animation("move")->set_loop(true);
    r.player->play("move");
    // 250 ms into the second round, so x is 25 again and the player is still running.
    r.h.advance_ms(1250);
    EXPECT_NEAR(r.x(), 25.0, 1e-3);
    EXPECT_TRUE(r.player->is_playing());
}

TEST(AnimationTest, AFinishedHandlerMayChainTheNextAnimation) {
    Rig r(Interpolation::LINEAR);
    Animation back(0.5);
    const int x = back.add_track(":position:x");
    back.insert_key(x, 0.0, 100.0);
    back.insert_key(x, 0.5, 50.0);
    r.player->add_animation("back", back);
    // Connected after the Rig's own handler. Play is called while the end of "move" is still being
    // reported, so the player must already be free for a new animation.
    r.player->animation_finished.connect_unowned([&](const std::string& n) {
        if (n == "move") r.player->play("back");
    });
    r.player->play("move");
    // Just the length of both, 1.0 s and 0.5 s, so the second must start without a gap.
    r.h.advance_ms(1500);
    EXPECT_EQ(r.finished, (std::vector<std::string>{"move", "back"}));
    EXPECT_FLOAT_EQ(r.x(), 50.f);
}

// What a finished() waiter gets, however the play ends.
TEST(AnimationTest, AFinishedWaiterAlwaysResumesWithTheNameOrDidNotFinish) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> after_half;  // at 0.5 s into "move"
        std::optional<std::string> want;
        // 500 means that the waiter resumes inside the call that ended the play, with no more time
        // needed. A queued release acts only later, so that row gets another 34 ms. Values below
        // 500 would wrap in the unsigned subtraction further down.
        uint64_t resumed_by_ms;  // the waiter has resumed once this much time has passed
    } cases[] = {
        {"ends", [](Rig&) {}, "move", 1000},
        {"stopped", [](Rig& r) { r.player->stop(); }, std::nullopt, 500},
        {"replaced", [](Rig& r) { r.player->play("move"); }, std::nullopt, 500},
        {"released", [](Rig& r) { r.player->queue_free(); }, std::nullopt, 534},
    };
    for (const auto& c : cases) {
        Rig r(Interpolation::LINEAR);
        std::vector<std::optional<std::string>> got;
        r.player->play("move");
        // Started on the box, so the task survives the release of the player. The lambda captures
        // nothing: its closure is gone after this statement, while its parameters live on in the
        // coroutine's frame.
        r.box->start(
            [](AnimationPlayer* p, std::vector<std::optional<std::string>>& out) -> Task<> {
                out.push_back(co_await p->finished());
            }(r.player, got));
        r.h.advance_ms(500);
        // Halfway through, the waiter must still be waiting; otherwise a row that expects no name
        // could pass by answering too early.
        EXPECT_TRUE(got.empty()) << c.what;
        c.after_half(r);
        r.h.advance_ms(c.resumed_by_ms - 500);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0], c.want) << c.what;
    }
}

TEST(AnimationTest, AnIdlePlayerAnswersAtOnceWithTheLastOutcome) {
    Rig r(Interpolation::LINEAR);
    std::vector<std::optional<std::string>> got;
    auto ask = [&] {
        r.box->start(
            [](AnimationPlayer* p, std::vector<std::optional<std::string>>& out) -> Task<> {
                out.push_back(co_await p->finished());
            }(r.player, got));
    };
    // With no play behind it, the answer is "did not finish" rather than a wait that could never
    // end.
    ask();  // never played
    r.player->play("move");
    r.h.advance_ms(1000);
    ask();  // ended
    r.player->play("move");
    // Stopping replaces the remembered outcome, so the last question gets nullopt although an
    // earlier play of "move" did end.
    r.player->stop();
    ask();  // stopped
    EXPECT_EQ(got, (std::vector<std::optional<std::string>>{std::nullopt, "move", std::nullopt}));
}

TEST(AnimationTest, AWaiterThatPlaysTheNextAnimationLeavesTheOtherWaitersTheirAnswer) {
    Rig r(Interpolation::LINEAR);
    std::vector<std::string> log;
    r.player->play("move");
    auto waiter = [](AnimationPlayer* p, std::vector<std::string>& l, bool chain) -> Task<> {
        auto first = co_await p->finished();
        l.push_back(first.value_or("did not finish"));
        if (!chain) co_return;
        // Runs while the other waiter may not have been answered yet. Starting anew must not turn
        // that waiter's "move" into "did not finish".
        p->play("move");
        auto second = co_await p->finished();
        l.push_back("chained " + second.value_or("did not finish"));
    };
    // The chaining waiter goes first on purpose, so its new play starts before the plain one is
    // served.
    r.box->start(waiter(r.player, log, true));
    r.box->start(waiter(r.player, log, false));
    r.h.advance_ms(1000);
    // The chained wait belongs to the new play and must not be answered by the end that has just
    // resumed it.
    EXPECT_EQ(log, (std::vector<std::string>{"move", "move"}));
    r.h.advance_ms(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"move", "move", "chained move"}));
}

TEST(TweenTest, ADoneWaiterAlwaysResumes) {
    struct Case {
        const char* what;
        std::function<void(Tween&, Control&)> at_half;
        // True only for a tween that ran its full length; stopping, replacing or releasing it
        // gives false.
        bool want;
        uint64_t resumed_by_ms;
    } cases[] = {
        {"ends", [](Tween&, Control&) {}, true, 1000},
        {"stopped", [](Tween& t, Control&) { t.stop(); }, false, 500},
        {"replaced",
         [](Tween& t, Control& b) { t.tween_property(&b, "position:x", 0.0, 5.0, 1.0); }, false,
         500},
        {"released", [](Tween& t, Control&) { t.queue_free(); }, false, 534},
    };
    for (const auto& c : cases) {
        TestHarness h;
        auto* box = h.root().emplace_child<Control>("box");
        auto* tween = h.root().emplace_child<Tween>("tween");
        // One second long, so the changes at 500 ms below fall in the middle of it.
        tween->tween_property(box, "modulate:a", 1.0, 0.0, 1.0);
        std::vector<bool> got;
        box->start([](Tween* t, std::vector<bool>& out) -> Task<> {
            out.push_back(co_await t->done());
        }(tween, got));
        h.advance_ms(500);
        EXPECT_TRUE(got.empty()) << c.what;
        c.at_half(*tween, *box);
        h.advance_ms(c.resumed_by_ms - 500);
        // Compares the whole list, so a waiter that resumed twice fails as well as one that never
        // did.
        EXPECT_EQ(got, std::vector<bool>{c.want}) << c.what;
    }
}

TEST(TweenTest, DoneAwaitedAfterTheEndAnswersAtOnce) {
    TestHarness h;
    auto* box = h.root().emplace_child<Control>("box");
    auto* tween = h.root().emplace_child<Tween>("tween");
    tween->tween_property(box, "modulate:a", 1.0, 0.0, 0.1);
    // Twice the tween's length, so it has ended before the first wait begins.
    h.advance_ms(200);
    std::vector<bool> got;
    box->start([](Tween* t, std::vector<bool>& out) -> Task<> {
        out.push_back(co_await t->done());
        out.push_back(co_await t->finished);  // awaiting the signal is the same wait
    }(tween, got));
    EXPECT_EQ(got, (std::vector<bool>{true, true}));
    // Awaited while it runs, the signal answers at the end, or false when stopped.
    box->start([](Tween* t, std::vector<bool>& out) -> Task<> {
        // The tween is idle at this point, so this answers at once with the earlier success and
        // gives the third true.
        out.push_back(co_await t->finished);
    }(tween, got));
    tween->tween_property(box, "modulate:a", 1.0, 0.0, 0.1);
    box->start([](Tween* t, std::vector<bool>& out) -> Task<> {
        // This one does wait, because a new tween has just started. The stop below resumes it with
        // false, without a frame in between.
        out.push_back(co_await t->finished);
    }(tween, got));
    tween->stop();
    EXPECT_EQ(got, (std::vector<bool>{true, true, true, false}));
}

TEST(TweenTest, MovesAPropertyLinearlyAndReportsTheEndOnce) {
    TestHarness h;
    auto* box = h.root().emplace_child<Control>("box");
    auto* tween = h.root().emplace_child<Tween>("tween");
    int ended = 0;
    tween->finished.connect_unowned([&] { ++ended; });
    tween->tween_property(box, "modulate:a", 1.0, 0.0, 0.5);
    EXPECT_FLOAT_EQ(box->get_modulate().a, 1.f) << "the first value at once";
    h.advance_ms(250);
    EXPECT_NEAR(box->get_modulate().a, 0.5, 1e-3);
    // 650 ms in all, past the end at 500. The extra frames would show an end reported more than
    // once or a value running below zero.
    h.advance_ms(400);
    EXPECT_FLOAT_EQ(box->get_modulate().a, 0.f);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(tween->is_running());
}

TEST(TweenTest, APairHandedToAFunctionAndATargetThatGoes) {
    TestHarness h;
    auto* tween = h.root().emplace_child<Tween>("tween");
    std::vector<Vec2> seen;
    // The callback gets each step as a Value holding the type of the end points, here a pair whose
    // parts move together: halfway is 50 and 15.
    tween->tween_method([&](const Value& v) { seen.push_back(std::get<Vec2>(v)); }, Vec2{0, 10},
                        Vec2{100, 20}, 0.1);
    h.advance_ms(50);
    ASSERT_FALSE(seen.empty());
    EXPECT_NEAR(seen.back().x, 50, 1e-3);
    EXPECT_NEAR(seen.back().y, 15, 1e-3);
    h.advance_ms(100);
    EXPECT_EQ(seen.back(), (Vec2{100, 20}));
    // A target released mid-way is simply no longer touched.
    auto* box = h.root().emplace_child<Control>("box");
    // Counted from here on, so the end of the first tween is not included.
    int ended = 0;
    tween->finished.connect_unowned([&] { ++ended; });
    tween->tween_property(box, "position", Vec2{0, 0}, Vec2{10, 10}, 0.2);
    // The tween hangs on the root and not on the box, so it outlives its target, runs its full
    // time and still reports the end.
    box->queue_free();
    h.advance_ms(300);
    EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace duel
