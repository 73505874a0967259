// The tooltip: placement above or below the target, the triangle kept off the sides, the
// layout's passes, the minimum open time, and closes that come during the layout or appear.
#include "components/tooltip.h"
#include "overlay_fixture.h"
#include "platform/animation_player.h"
#include "platform/rich_text_label.h"
#include "platform/texture_rect.h"
#include "rules/game_rules.h"

namespace duel::test {
namespace {

// Summons tooltips on plain coloured targets, moves the harness clock forward and then checks
// placement, size, animation and reported closes. A summon runs as a task on the screen: the task
// waits on the global object, which holds the open tooltip, and bumps a counter once its wait is
// over. Closes arrive through a signal and are stored in order. Geometry is read after the layout
// and appear have had time to finish, except where a test looks at those stages themselves. Tests
// that reuse a target force the old tooltip shut and let it disappear before measuring the next.
Task<> await_summon(Global& g, Control* target, std::string text, int* completions) {
    // The text is a by-value parameter, so it lives in the coroutine's frame across the wait. The
    // target and the counter are raw pointers and must outlive the task.
    co_await g.summon_tooltip(target, std::move(text));
    ++*completions;
}

class TooltipTest : public OverlayTest {
protected:
    TooltipTest() {
        // Closes are kept as a list rather than a count, so a test can prove both which text was
        // reported and that it came only once.
        global_.tooltip_closed.connect(
            &closer_, [this](const std::string& content) { closed_.push_back(content); });
    }
    // Summons on the target from a task of the screen, counting its completion.
    Tooltip* summon(Control* target, const std::string& text) {
        // The task runs at once up to its first wait, which is why the tooltip can be read
        // straight after this without a frame in between.
        screen_->start(await_summon(global_, target, text, &completions_));
        // Returns whichever tooltip is open now. If a close listener summoned its own, that is not
        // the one asked for. The pointer is unowned and dangles once the tooltip is released, so
        // later checks use a WeakRef.
        return global_.tooltip.get();
    }
    // Frames until the open tooltip has laid out and appeared.
    void settle() { h_.advance_ms(400); }
    Rect panel(Tooltip* t) { return t->background()->global_rect(); }

    Object closer_;
    std::vector<std::string> closed_;
    // Goes up when a summon's wait ends, whether the tooltip appeared or was closed first.
    int completions_ = 0;
};

TEST_F(TooltipTest, GoesBelowATargetAtTop100AndAboveOneAt101) {
    struct Row {
        float top;
        bool above;
    };
    // Rows 100 and 101 pin the limit from both sides: a top of exactly 100 still puts the tooltip
    // below. Rows 0 and 500 check that nothing flips further out.
    for (Row row : {Row{100, false}, Row{101, true}, Row{0, false}, Row{500, true}}) {
        SCOPED_TRACE(row.top);
        ColorRect* b = target({600, row.top, 80, 60});
        Tooltip* t = summon(b, "A line");
        ASSERT_NE(t, nullptr);
        settle();
        EXPECT_EQ(t->point_down, row.above);
        // The middle of the target: 600 + 80 / 2.
        EXPECT_FLOAT_EQ(t->x, 640);
        const Rect p = panel(t);
        // The triangle's tip touches the target's edge; the panel covers none of it.
        const Rect tri = t->triangle()->global_rect();
        if (row.above) {
            EXPECT_FLOAT_EQ(tri.bottom(), row.top) << "the tip ends at the target's top edge";
            EXPECT_GT(tri.bottom(), p.bottom()) << "the triangle reaches below the panel";
            EXPECT_LT(p.bottom(), row.top);
        } else {
            // 60 is the target's height, so for a top of 100 the tip starts at 160.
            EXPECT_FLOAT_EQ(tri.y, row.top + 60) << "the tip starts at the target's bottom edge";
            EXPECT_LT(tri.y, p.y) << "the triangle reaches above the panel";
            EXPECT_GT(p.y, row.top + 60);
        }
        // Forced, so a minimum open time could not refuse it. The 300 ms then let disappear finish
        // before the next row summons.
        global_.close_tooltip(true);
        h_.advance_ms(300);
        b->queue_free();
    }
}

TEST_F(TooltipTest, TriangleKeeps25PixelsFromBothSidesWhileThePanelStays) {
    struct Row {
        float left;
        float expected_triangle_left;
    };
    // The triangle is 40 wide: centred on the target's middle unless that is too near a side.
    for (Row row : {Row{0, 25}, Row{1260, 1280 - 25 - 40}, Row{620, 630 - 20}}) {
        SCOPED_TRACE(row.left);
        ColorRect* b = target({row.left, 300, 20, 40});
        Tooltip* t = summon(b, "Side");
        settle();
        const Rect tri = t->triangle()->global_rect();
        // Left 0 has its middle at 10, so centring gives -10 and the margin lifts it to 25. Left
        // 1260 would give 1250 and is held at 1215. Left 620 has room on both sides and gets 610.
        EXPECT_FLOAT_EQ(tri.x, row.expected_triangle_left);
        EXPECT_FLOAT_EQ(tri.w, 40);
        EXPECT_FLOAT_EQ(panel(t).x, 0) << "the panel does not move sideways";
        EXPECT_FLOAT_EQ(panel(t).w, 1280);
        global_.close_tooltip(true);
        h_.advance_ms(300);
    }
}

TEST_F(TooltipTest, HeightIsTwentySixPixelsALineAfterTheLayout) {
    ColorRect* b = target({600, 400, 80, 60});
    Tooltip* one = summon(b, "One line");
    settle();
    // Copied out now, because this tooltip is closed and released before the taller one is
    // measured.
    const float one_line = panel(one).h;
    global_.close_tooltip(true);
    h_.advance_ms(300);
    // Three explicit lines measure as 3 + 3 - 1 = 5, a single one as 1 + 1 - 1 = 1. The difference
    // is four lines, 104 pixels, and the margins cancel out.
    Tooltip* three = summon(b, "One\nTwo\nThree");
    settle();
    // Explicit lines count twice in the measure (line count + visible count - 1).
    EXPECT_FLOAT_EQ(panel(three).h - one_line, 4 * 26);
    EXPECT_EQ(three->passes_run(), 1) << "the second pass measured the same and stopped";
    EXPECT_GE(three->label()->get_size().y, three->label()->content_height())
        << "the whole text fits";
}

TEST_F(TooltipTest, SummonWhileOpenClosesTheOldOneWithItsOwnTextEvenInsideTheMinimum) {
    global_.tooltip_min_open_time = 500;
    ColorRect* b = target({600, 400, 80, 60});
    Tooltip* first = summon(b, "first");
    h_.advance_ms(100);
    WeakRef<Tooltip> old(first);
    // Only 100 of the 500 ms have passed, so an unforced close would be refused here; a replacing
    // summon must get through all the same.
    Tooltip* second = summon(b, "second");
    EXPECT_NE(first, second);
    EXPECT_EQ(closed_, std::vector<std::string>{"first"});
    EXPECT_EQ(old->animation_player()->current_animation(), "disappear");
    settle();
    EXPECT_FALSE(old) << "the old one is released after disappearing";
    EXPECT_EQ(global_.tooltip.get(), second);
    // The first wait ends when its tooltip has disappeared, the second when its own has appeared;
    // a replaced summon must not leave its task hanging.
    EXPECT_EQ(completions_, 2);
}

TEST_F(TooltipTest, MinimumOpenTimeRefusesUnforcedClosesOnly) {
    global_.tooltip_min_open_time = 500;
    ColorRect* b = target({600, 400, 80, 60});
    Tooltip* t = summon(b, "held");
    h_.advance_ms(200);
    const Vec2 on_panel = t->background()->center();
    h_.click(on_panel);
    EXPECT_EQ(global_.tooltip.get(), t) << "a press 200 ms after the summon leaves it open";
    EXPECT_TRUE(closed_.empty());
    // Brings the total to 600 ms, past the minimum of 500.
    h_.advance_ms(400);
    // The centre is read again because the panel may have moved since the first press while
    // appearing.
    h_.click(t->background()->center());
    EXPECT_EQ(global_.tooltip.get(), nullptr) << "a press at 600 ms closes it";
    EXPECT_EQ(closed_, std::vector<std::string>{"held"});

    Tooltip* forced = summon(b, "forced");
    // One frame after the summon is well inside the minimum, so only the force flag can let this
    // close through.
    h_.frame();
    global_.close_tooltip(true);
    EXPECT_EQ(global_.tooltip.get(), nullptr) << "a forced close is never refused";
    EXPECT_EQ(closed_.back(), "forced");
    (void)forced;
}

TEST_F(TooltipTest, APressOnADisappearingTooltipLeavesTheNewOneOpen) {
    // A top of 500 puts the panel above its target and a top of 20 puts the other below, so the
    // two panels lie far apart and the press can only meet the old one.
    ColorRect* low = target({600, 500, 80, 60}, "low");
    ColorRect* high = target({600, 20, 80, 60}, "high");
    Tooltip* old = summon(low, "old");
    settle();
    const Vec2 on_old = old->background()->center();
    Tooltip* fresh = summon(high, "new");
    // No time passes between the summon and this press, so the old tooltip is still in the tree
    // playing disappear.
    h_.click(on_old);
    EXPECT_EQ(global_.tooltip.get(), fresh);
    EXPECT_EQ(closed_, std::vector<std::string>{"old"});
}

TEST_F(TooltipTest, CloseWithoutATooltipReportsNothing) {
    global_.close_tooltip();
    global_.close_tooltip(true);
    EXPECT_TRUE(closed_.empty());
}

TEST_F(TooltipTest, ClosedDuringTheLayoutCompletesAfterItWithoutAppearing) {
    ColorRect* b = target({600, 400, 80, 60});
    Tooltip* t = summon(b, "short-lived");
    // No frame has run since the summon, so the layout cannot be over. The close is unforced and
    // works only because this test sets no minimum open time.
    global_.close_tooltip();
    EXPECT_EQ(closed_, std::vector<std::string>{"short-lived"}) << "reported at once";
    EXPECT_EQ(completions_, 0) << "the layout is still running";
    WeakRef<Tooltip> ref(t);
    h_.frames(3);
    EXPECT_EQ(completions_, 1) << "completes once the layout is over";
    // The wait ends before the tooltip is released, so it can still be asked for its animation
    // here.
    ASSERT_TRUE(ref);
    EXPECT_EQ(t->animation_player()->current_animation(), "disappear") << "appear never played";
    h_.advance_ms(300);
    EXPECT_FALSE(ref);
}

TEST_F(TooltipTest, ClosedDuringAppearCompletesWhenDisappearEnds) {
    ColorRect* b = target({600, 400, 80, 60});
    Tooltip* t = summon(b, "appearing");
    h_.frames(3);  // the layout: two passes, then appear starts
    ASSERT_EQ(t->animation_player()->current_animation(), "appear");
    ASSERT_TRUE(t->animation_player()->is_playing());
    global_.close_tooltip();
    EXPECT_EQ(completions_, 0);
    // Disappear must take more than 100 ms and at most 200, or one of the two checks around this
    // fails.
    h_.advance_ms(100);
    EXPECT_EQ(completions_, 0) << "disappear is still playing";
    h_.advance_ms(100);
    EXPECT_EQ(completions_, 1);
}

// A listener of the close summons its own tooltip (the tutorial going on to its next lesson
// when a press replaced its tooltip): that one stays open and shows; the press's summon gives
// way, and no tooltip is left in the tree unseen and taking presses.
TEST_F(TooltipTest, ASummonMadeByTheCloseListenerWinsAndNoneIsLeftBehind) {
    ColorRect* first = target({600, 400, 80, 60});
    ColorRect* lesson = target({200, 400, 80, 60});
    summon(first, "first");
    settle();
    Object listener;
    // The scoped connection is declared after the listener and goes first, so the lambda cannot
    // run once the locals it refers to are gone.
    ScopedConnection next = global_.tooltip_closed.connect(&listener, [&](const std::string& c) {
        // Only the close of "first" summons; answering every close would make the listener replace
        // its own tooltip again and again.
        if (c == "first") summon(lesson, "next lesson");
    });
    // Closing "first" runs the listener inside this call, so the lesson's tooltip is already open
    // when the outer summon carries on.
    summon(first, "pressed again");
    settle();
    h_.advance_ms(400);
    ASSERT_NE(global_.tooltip.get(), nullptr);
    EXPECT_EQ(global_.tooltip->shown_text(), "next lesson");
    EXPECT_FLOAT_EQ(global_.tooltip->background()->get_modulate().a, 1.0f) << "it appeared";
    // Counts tooltips among the root's children, since the global pointer alone would not show one
    // left behind.
    int in_tree = 0;
    for (const auto& child : h_.root().children())
        in_tree += dynamic_cast<Tooltip*>(child.get()) != nullptr;
    EXPECT_EQ(in_tree, 1) << "one tooltip in the tree: the open one";
}

TEST_F(TooltipTest, AppearMovesThePanelUpTwentyPixelsIntoPlaceAndFadesIn) {
    ColorRect* b = target({600, 400, 80, 60});
    Tooltip* t = summon(b, "moving");
    EXPECT_FLOAT_EQ(t->background()->get_modulate().a, 0) << "hidden during the layout";
    h_.frames(3);
    ASSERT_TRUE(t->animation_player()->is_playing());
    const float placed_bottom = 400 - 20;  // the triangle's 20 px reach above the target
    // Appear starts 20 pixels low, at 400, and the tolerance of 3 covers the movement already made
    // when the frames end.
    EXPECT_NEAR(panel(t).bottom(), placed_bottom + 20, 3);
    settle();
    EXPECT_FLOAT_EQ(panel(t).bottom(), placed_bottom);
    EXPECT_FLOAT_EQ(t->background()->get_modulate().a, 1);
}

TEST_F(TooltipTest, ALineCountThatChangesOnEveryPassStopsAfterThree) {
    ColorRect* b = target({600, 400, 80, 60});
    Tooltip* t = summon(b, "1");  // pass one has measured one line
    RichTextLabel* label = t->label();
    label->set_text("1\n2");  // pass two measures 2 + 2 - 1 = 3
    h_.frame();
    label->set_text("1\n2\n3");  // pass three measures 5
    h_.frame();
    label->set_text("1\n2\n3\n4");  // never measured: the layout is over
    h_.frame();
    EXPECT_EQ(t->passes_run(), 3);
    // Comes to 16 on each side, so the third pass gives 5 * 26 + 32 = 162. Had the four-line text
    // been measured, it would be 7 * 26 + 32 = 214.
    const float margin = 14 + 0 + 2;
    EXPECT_FLOAT_EQ(panel(t).h, 5 * 26 + 2 * margin) << "the third pass's height";
}

TEST_F(TooltipTest, SpellTooltipShowsTheNameInBoldAboveTheDescription) {
    global_.load();
    auto rules = global_.get_rules();
    ASSERT_NE(rules, nullptr);
    const Spell* spell = rules->get_spell("bloodlust_tech");
    ASSERT_NE(spell, nullptr);
    ColorRect* b = target({600, 400, 80, 60});
    // Called directly rather than from a task, so nothing awaits this tooltip; the last check
    // proves that it still lays out and appears.
    global_.summon_spell_tooltip(b, *spell);
    Tooltip* t = global_.tooltip.get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->shown_text(), "[b]" + spell->get_name() + "[/b]\n" + spell->get_text());
    // Parsing the shown text proves that the markup is well formed and that the bold ends with the
    // name, which comparing strings would not.
    const auto& spans = parse_bbcode(t->shown_text());
    ASSERT_FALSE(spans.empty());
    EXPECT_TRUE(spans[0].bold);
    EXPECT_EQ(spans[0].text, spell->get_name());
    settle();
    EXPECT_FLOAT_EQ(t->background()->get_modulate().a, 1) << "it appears without a waiter";
}

}  // namespace
}  // namespace duel::test
