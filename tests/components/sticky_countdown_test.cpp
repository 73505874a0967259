// Sticky displays and lists (numbers, amount deltas, the remembered list after a removal,
// the tooltip on a press) and the countdown (the bang, `finished` exactly once).
#include "component_fixture.h"
#include "components/countdown_timer.h"
#include "components/sticky_display.h"
#include "components/sticky_list.h"
#include "platform/animation_player.h"
#include "platform/label.h"
#include "platform/timer.h"

namespace duel {
namespace {

using StickyTest = ComponentTest;

// Fills in just the sticky and the amount; the other fields keep the defaults of StickyInstance.
StickyInstance instance(const Sticky* s, int amount) {
    StickyInstance i;
    i.sticky = s;
    i.amount = amount;
    return i;
}

TEST_F(StickyTest, NumberShownOnlyForAmountsOfStickiesThatDoNotStack) {
    struct Row {
        const char* sticky;
        int amount;
        const char* text;
    };
    // "mirror" stacks; "bleed" does not.
    const Row rows[] = {{"bleed", 3, "3"}, {"bleed", 0, ""}, {"mirror", 4, ""}, {"mirror", 0, ""}};
    // The rows rest on these two properties of the card data. If the data changes, the test stops
    // here instead of failing with puzzling labels.
    ASSERT_TRUE(sticky("mirror")->get_stacks());
    ASSERT_FALSE(sticky("bleed")->get_stacks());
    for (const Row& row : rows) {
        StickyDisplay* d = add<StickyDisplay>("components/sticky_display");
        h_.frame();
        d->set_sticky_instance(instance(sticky(row.sticky), row.amount));
        d->redraw();
        EXPECT_EQ(d->duration_label()->get_text(), row.text) << row.sticky << " " << row.amount;
        d->queue_free();
        h_.frame();
    }
}

TEST_F(StickyTest, AmountDeltasInBlackAfterTheFirstDrawing) {
    StickyDisplay* d = add<StickyDisplay>("components/sticky_display");
    h_.frame();
    // A redraw before any sticky is set must be harmless, and it must not count as the first
    // drawing, or the amount 2 below would show up as a delta.
    d->redraw();  // no sticky: nothing
    d->set_sticky_instance(instance(sticky("bleed"), 2));
    d->redraw();
    d->set_sticky_instance(instance(sticky("bleed"), 3));
    d->redraw();
    d->redraw();
    d->set_sticky_instance(instance(sticky("bleed"), 1));
    d->redraw();
    // The first drawing, of 2, gives no delta. 2 to 3 gives +1, the repeated redraw at 3 gives
    // nothing, and 3 to 1 gives -2.
    EXPECT_EQ(deltas_on(d->duration_label()), (std::vector<int>{1, -2}));
    EXPECT_EQ(delta_colors_on(d->duration_label()), std::vector<Color>(2, Color{0, 0, 0, 1}));
}

TEST_F(StickyTest, APressShowsTheStickyTooltip) {
    StickyDisplay* d = add<StickyDisplay>("components/sticky_display", {300, 300});
    h_.frame();
    hold(d, 30);
    EXPECT_EQ(tooltip_text(), "") << "no sticky yet";
    d->set_sticky_instance(instance(sticky("poison"), 2));
    d->redraw();
    // This press starts on the inner texture, yet the tooltip has to point at the whole display,
    // as the last check says.
    hold(d->texture(), 30);
    const Sticky* s = sticky("poison");
    EXPECT_EQ(tooltip_text(), tooltip_of(s->get_name(), s->get_text()));
    EXPECT_TRUE(tooltip_points_at(d));
}

TEST_F(StickyTest, ListOperationsKeepTheRememberedDisplaysInStep) {
    StickyList* list = add<StickyList>("components/sticky_list", {40, 400});
    h_.frame();
    std::vector<StickyInstance> three = {
        instance(sticky("bleed"), 1), instance(sticky("poison"), 2), instance(sticky("chill"), 3)};
    list->redraw(three);
    ASSERT_EQ(list->sticky_displays().size(), 3u);
    for (StickyDisplay* d : list->sticky_displays())
        EXPECT_EQ(d->animation_player()->current_animation(), "appear");

    // Kept as a pointer because the index shifts: chill's display is at 2 now and at 1 once poison
    // is removed.
    StickyDisplay* third = list->sticky_displays()[2];
    // The list drops entry 1 from its remembered displays, and the caller erases the same entry
    // from its own vector. Both must happen, or later calls would pair amounts with the wrong
    // displays.
    list->redraw_remove(1);
    three.erase(three.begin() + 1);
    EXPECT_EQ(list->sticky_displays().size(), 2u);
    EXPECT_EQ(list->grid()->child_count(), 3u) << "the faded display stays until the next redraw";
    h_.advance_ms(1000);
    // Grid child 1 is still poison's faded display, although index 1 of the remembered list is now
    // chill.
    hold(list->grid()->get_child(1)->as_control(), 30);
    EXPECT_EQ(tooltip_text(), "") << "a faded-out sticky shows no tooltip";
    // The index counts remembered displays, not grid children. Index 1 therefore makes chill's
    // display glow and passes over the faded one.
    list->flash_sticky(1);
    EXPECT_EQ(third->animation_player()->current_animation(), "glow");
    EXPECT_TRUE(third->animation_player()->is_playing());

    three.push_back(instance(sticky("iceberg"), 5));
    // Takes the whole list, with the new sticky as its last entry. The new display comes in with
    // "fadein", while a full redraw uses "appear".
    list->redraw_append(three);
    ASSERT_EQ(list->sticky_displays().size(), 3u);
    EXPECT_EQ(list->sticky_displays()[2]->sticky, sticky("iceberg"));
    EXPECT_EQ(list->sticky_displays()[2]->animation_player()->current_animation(), "fadein");

    three[1].amount = 1;  // chill from 3 to 1
    // Updates the displays in place: chill's display is the same object as before, remembers 3,
    // and so shows 1 - 3 = -2.
    list->redraw_update(three);
    EXPECT_EQ(deltas_on(third->duration_label()), std::vector<int>{-2});

    list->flash_sticky(9);  // out of step: logged, nothing flashes
    EXPECT_TRUE(h_.log().contains("Sticky list: flash_sticky of index 9"));

    // The grid held four children, three remembered displays and the faded one. A full redraw
    // starts over, and after the frame three are left.
    list->redraw(three);
    h_.frame();
    EXPECT_EQ(list->grid()->child_count(), 3u);
    EXPECT_TRUE(layout_errors().empty());
}

// finished_ counts the reports of the timer from make, so a test can tell no report, one report
// and a repeated one apart.
class CountdownTest : public ComponentTest {
protected:
    CountdownTimer* make() {
        CountdownTimer* c = add<CountdownTimer>("components/countdown_timer", {600, 20});
        h_.frame();
        c->finished.connect(c, [this] { ++finished_; });
        return c;
    }
    int finished_ = 0;
};

TEST_F(CountdownTest, FromThreeTheBangShowsAndFinishedComesOnce) {
    CountdownTimer* c = make();
    // Turns the timer's seconds into whole milliseconds. Adding 0.5 before the cast rounds to the
    // nearest, so a wait time a hair under 1 second still gives 1000 and not 999.
    const uint64_t period = uint64_t(c->get_node_as<Timer>("timer")->get_wait_time() * 1000 + 0.5);
    EXPECT_EQ(period, 1000u);
    c->set_seconds(3);
    EXPECT_EQ(c->label()->get_text(), "3");
    EXPECT_TRUE(c->bang()->is_visible());
    auto* player = c->get_node_as<AnimationPlayer>("animation_player");
    EXPECT_EQ(player->current_animation(), "bounce_bang");
    // One entry per tick. The third tick goes from 1 to 0 and reports; the last two must neither
    // go below 0 nor report again.
    const char* shown[] = {"2", "1", "0", "0", "0"};
    const int finished[] = {0, 0, 1, 1, 1};
    for (int tick = 0; tick < 5; ++tick) {
        h_.advance_ms(period);
        EXPECT_EQ(c->label()->get_text(), shown[tick]) << tick;
        EXPECT_EQ(finished_, finished[tick]) << tick;
    }
    // Going back to a high number has to undo the last-seconds look: the bang is hidden and its
    // animation stops.
    c->set_seconds(20);
    EXPECT_FALSE(c->bang()->is_visible());
    EXPECT_FALSE(player->is_playing());
}

TEST_F(CountdownTest, SettingRestartsTheTicksAndZeroReportsNothing) {
    CountdownTimer* c = make();
    c->set_seconds(10);
    // 700 ms before the second set_seconds and 700 ms after it are 1400 ms together. Without the
    // restart a tick would have come at 1000 ms and the label would show 9.
    h_.advance_ms(700);
    c->set_seconds(10);  // the first tick comes a full period after this
    h_.advance_ms(700);
    EXPECT_EQ(c->label()->get_text(), "10");
    h_.advance_ms(300);
    EXPECT_EQ(c->label()->get_text(), "9");
    // finished belongs to a count that runs down to zero. Setting zero directly shows "0" and the
    // bang but reports nothing, however long it stays.
    c->set_seconds(0);
    h_.advance_ms(3000);
    EXPECT_EQ(finished_, 0);
    EXPECT_EQ(c->label()->get_text(), "0");
    EXPECT_TRUE(c->bang()->is_visible());
}

// A time left that is no whole number of seconds (a turn's time from the game server).
TEST_F(CountdownTest, ATimeLeftInMillisecondsReachesZeroWhenItIsUp) {
    CountdownTimer* c = make();
    // The first tick comes after the odd 300 ms and the rest 1000 ms apart, so the label changes
    // at 300, 1300 and 2300 ms. The steps below look just before or after those moments: 290, 310,
    // 2270 and 2310 ms.
    c->set_time_left_ms(2300);
    EXPECT_EQ(c->label()->get_text(), "3") << "rounded up";
    h_.advance_ms(290);
    EXPECT_EQ(c->label()->get_text(), "3");
    h_.advance_ms(20);
    EXPECT_EQ(c->label()->get_text(), "2") << "after the part of a second";
    h_.advance_ms(1960);
    EXPECT_EQ(c->label()->get_text(), "1");
    EXPECT_EQ(finished_, 0);
    h_.advance_ms(40);  // 2310 ms in all
    EXPECT_EQ(c->label()->get_text(), "0");
    EXPECT_EQ(finished_, 1);
    c->set_time_left_ms(0);
    h_.advance_ms(2000);
    EXPECT_EQ(c->label()->get_text(), "0");
    EXPECT_EQ(finished_, 1) << "nothing left: no second report";
    // Whole seconds tick a whole period after again.
    c->set_time_left_ms(5000);
    h_.advance_ms(990);
    EXPECT_EQ(c->label()->get_text(), "5");
    // Set 10 ms before the next tick, this starts a full period again: still "5" after another 990
    // ms and "4" at 1010 ms.
    c->set_seconds(5);
    h_.advance_ms(990);
    EXPECT_EQ(c->label()->get_text(), "5");
    h_.advance_ms(20);
    EXPECT_EQ(c->label()->get_text(), "4");
}

TEST_F(CountdownTest, NoTicksBeforeSecondsIsFirstSet) {
    CountdownTimer* c = make();
    // Three periods pass and the layout's 60 stays, so the ticks are started by setting the
    // seconds and not by entering the tree.
    h_.advance_ms(3000);
    EXPECT_EQ(c->get_seconds(), 60);
    EXPECT_EQ(c->label()->get_text(), "60");
}

TEST_F(CountdownTest, SecondsSetBeforeEnteringTickOnceOnScreen) {
    // Built by hand because the seconds have to be set while the node is still outside the tree.
    std::unique_ptr<Node> node = Layouts::instantiate("components/countdown_timer");
    auto* c = dynamic_cast<CountdownTimer*>(node.get());
    ASSERT_NE(c, nullptr);
    c->set_seconds(4);
    // Ownership goes to the root but the node itself stays where it is in memory, so c remains
    // valid.
    h_.root().add_child(std::move(node));
    EXPECT_EQ(c->label()->get_text(), "4");
    EXPECT_TRUE(c->bang()->is_visible());
    // One period takes off exactly one second. A count started both by set_seconds and on entering
    // the tree could show "2" here.
    h_.advance_ms(1000);
    EXPECT_EQ(c->label()->get_text(), "3");
}

}  // namespace
}  // namespace duel
