// The spell button: tap versus long press through the hit test, tooltips at once, the grey
// look, the padlocks and cost badge, and when `appear` plays.
#include "components/spell_button.h"
#include "component_fixture.h"
#include "components/hover_tooltip.h"
#include "platform/animation_player.h"
#include "platform/button.h"
#include "platform/label.h"
#include "platform/material.h"
#include "platform/resources.h"
#include "platform/texture_rect.h"
#include "platform/timer.h"

namespace duel {
namespace {

// Buttons come from the same factory the program uses and are put on screen at a fixed place, so
// taps go through the real hit test. `presses_` counts the `pressed` signals of every button made
// here.
class SpellButtonTest : public ComponentTest {
protected:
    SpellButton* make(const std::string& spell_id) {
        std::vector<std::unique_ptr<SpellButton>> made = global_.make_spell_buttons({spell_id});
        EXPECT_EQ(made.size(), 1u);
        SpellButton* b = h_.root().add(std::move(made[0]));
        b->set_position({200, 200});
        h_.frame();
        b->pressed.connect(b, [this] { ++presses_; });
        return b;
    }
    // The timer holds seconds, and adding 0.5 before the cast rounds to the nearest millisecond: a
    // wait that comes out as 399.9999 gives 400, where a plain cast would give 399.
    uint64_t long_press_ms(SpellButton* b) {
        return uint64_t(b->get_node_as<Timer>("timer")->get_wait_time() * 1000.0 + 0.5);
    }
    int presses_ = 0;
};

// The length of the hold picks the outcome. Short of the period, the release reports a press or,
// with tooltips at once, opens the tooltip and leaves it open. Past the period, the tooltip is
// already open, the release closes it and no press is reported.
TEST_F(SpellButtonTest, TapReportsPressedAndLongPressShowsTheTooltipWhileHeld) {
    struct Row {
        const char* what;
        // The offset is added to the period read from the button, so the rows follow a change in
        // the layout. With a period of 400, -350 holds for 50 ms and +60 for 460 ms.
        int64_t hold_from_period_ms;  // relative to the layout's long-press period
        bool immediately_show_tooltip;
        int presses;
        bool open_after;  // the tooltip is open once the finger is lifted
        size_t closes;
    };
    const Row rows[] = {
        {"a quick tap", -350, false, 1, false, 0},
        {"just short of the period", -40, false, 1, false, 0},
        {"past the period", +60, false, 0, false, 1},
        {"a tap with tooltips at once", -350, true, 0, true, 0},
        {"a long press with tooltips at once", +60, true, 0, false, 1},
    };
    const Spell* s = spell("bloodlust_1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        presses_ = 0;
        SpellButton* b = make("bloodlust_1");
        b->immediately_show_tooltip = row.immediately_show_tooltip;
        const uint64_t period = long_press_ms(b);
        ASSERT_GE(period, 300u) << "a long press must be told apart from a tap";
        // The counter runs on over all rows, so only its growth during this row is compared.
        const size_t closes_before = tooltip_closes();
        const Vec2 at = b->texture_button()->center();
        h_.press(at);
        // The period is unsigned and the offset may be negative, so the sum is formed in signed
        // numbers and converted back afterwards.
        h_.advance_ms(uint64_t(int64_t(period) + row.hold_from_period_ms));
        EXPECT_LT(b->texture_button()->get_scale().x, 1.f) << "held down, it looks pressed";
        if (row.hold_from_period_ms > 0) {
            EXPECT_TRUE(b->was_long_pressed);
            EXPECT_EQ(tooltip_text(), tooltip_of(s->get_name(), s->get_text()))
                << "the tooltip shows while the finger is still down";
            EXPECT_TRUE(tooltip_points_at(b));
        } else {
            // This holds for the tap with tooltips at once as well: its tooltip opens on the
            // release, not while the finger is down.
            EXPECT_EQ(tooltip_text(), "");
        }
        h_.release(at);
        EXPECT_EQ(presses_, row.presses);
        EXPECT_EQ(!tooltip_text().empty(), row.open_after);
        EXPECT_EQ(tooltip_closes() - closes_before, row.closes);
        EXPECT_FALSE(b->was_long_pressed);
        EXPECT_EQ(b->texture_button()->get_scale().x, 1.f);
        // The fourth row leaves its tooltip open; closing it by force keeps it out of the next
        // row, which expects none before the period.
        global_.close_tooltip(true);
        b->queue_free();
        // The next button is placed on the same spot, so this one has to be gone first or both
        // would lie under the finger.
        h_.advance_ms(1000);
    }
}

// The tooltip has been open for about 100 ms when the finger lifts, far less than the minimum of
// 5000, so the ordinary close on release leaves it open and no closing is counted.
TEST_F(SpellButtonTest, AMinimumOpenTimeHoldsTheTooltipAfterALongPress) {
    SpellButton* b = make("bloodlust_1");
    global_.tooltip_min_open_time = 5000;
    hold(b->texture_button(), long_press_ms(b) + 100);
    EXPECT_NE(tooltip_text(), "") << "the release closes unforced";
    EXPECT_EQ(tooltip_closes(), 0u);
}

// With a mouse, resting on a spell shows its tooltip after the delay and leaving closes it;
// passing over it, or a tutorial overlay, brings none (a touch hovers nothing: InputTest).
TEST_F(SpellButtonTest, AMouseRestingOnASpellShowsItsTooltipUntilItLeaves) {
    SpellButton* b = make("bloodlust_1");
    const Spell* s = b->get_spell();
    const Vec2 on = b->texture_button()->center();
    const uint64_t delay_ms = uint64_t(HoverTooltip::delay_seconds * 1000);
    h_.move({on.x, on.y});
    // The two waits straddle the delay: 100 ms short of it nothing shows, and another 200 ms put
    // the mouse 100 ms past it.
    h_.advance_ms(delay_ms - 100);
    EXPECT_EQ(tooltip_text(), "") << "not before the delay";
    h_.advance_ms(200);
    EXPECT_EQ(tooltip_text(), tooltip_of(s->get_name(), s->get_text()));
    EXPECT_TRUE(tooltip_points_at(b));
    EXPECT_EQ(presses_, 0);
    // The button was placed at {200, 200}, so this point lies well outside it.
    h_.move({5, 5});
    h_.frames(1);
    EXPECT_EQ(tooltip_text(), "") << "leaving closes it";

    // Passing over it without resting brings nothing.
    h_.move({on.x, on.y});
    // The mouse leaves before any time passes; the full delay that follows shows that the wait
    // ended with it.
    h_.move({5, 5});
    h_.advance_ms(delay_ms + 100);
    EXPECT_EQ(tooltip_text(), "") << "left before the delay";

    // While a tutorial overlay exists its lessons own the tooltips.
    auto overlay = std::make_unique<Control>("overlay");
    // A bare Control is enough, since what counts is that the reference is set. The root owns the
    // node and the weak reference only watches it, so the overlay has to be added to the tree to
    // stay alive.
    global_.tutorial_overlay = WeakRef<Node>(h_.root().add(std::move(overlay)));
    h_.move({on.x, on.y});
    h_.advance_ms(delay_ms + 100);
    EXPECT_EQ(tooltip_text(), "");
}

TEST_F(SpellButtonTest, OnLongPressShowsTheTooltipWithTheButtonAsTarget) {
    SpellButton* b = make("tricks_2");
    // Called directly, without a press or the timer, so the button has to find its spell and the
    // tooltip's target by itself.
    b->on_long_press();
    const Spell* s = spell("tricks_2");
    EXPECT_EQ(tooltip_text(), tooltip_of(s->get_name(), s->get_text()));
    EXPECT_TRUE(tooltip_points_at(b));
}

TEST_F(SpellButtonTest, DisabledIsGreyButStillReportsPressed) {
    SpellButton* b = make("bloodlust_2");
    auto* name = b->get_node_as<Label>("ui/vbox/label");
    auto* icon = b->get_node_as<TextureRect>("ui/cost/mp_icon");
    // Remembered before the button is disabled, so the last line can prove that enabling restores
    // the very same colour.
    const Color normal = name->get_font_color();
    EXPECT_EQ(b->texture_button()->get_material(), nullptr);

    b->set_enabled(false);
    ASSERT_NE(b->texture_button()->get_material(), nullptr);
    EXPECT_EQ(b->texture_button()->get_material()->kind(), Material::Kind::Greyscale);
    ASSERT_NE(icon->get_material(), nullptr);
    EXPECT_EQ(name->get_font_color(), (Color{0.75f, 0.75f, 0.75f, 1}));

    hold(b->texture_button(), 50);
    EXPECT_EQ(presses_, 1) << "the grey look does not block presses";
    // The whole list is compared, so the tap must make exactly one sound, even on a grey button.
    EXPECT_EQ(effects(), std::vector<std::string>{"sound/button.wav"}) << "before it acts";

    b->set_enabled(true);
    EXPECT_EQ(b->texture_button()->get_material(), nullptr);
    EXPECT_EQ(name->get_font_color(), normal);
}

// A name wraps only between its words, and every line stays inside the button's own slot
// (its width plus half the gap on each side in a list), so names never run into each other.
TEST_F(SpellButtonTest, EveryNameWrapsBetweenWordsWithinItsSlot) {
    SpellButton* b = make("bloodlust_1");
    auto* name = b->get_node_as<Label>("ui/vbox/label");
    const float picture_width = b->texture_button()->get_size().x;
    const Rect slot = b->texture_button()->global_rect();
    int names = 0;
    // One button is given every spell of every book in turn, so a new spell with a name that does
    // not fit is caught without touching the test.
    for (const Book& book : global_.get_rules()->get_books()) {
        for (const std::string& id : book.get_spells()) {
            const Spell* s = spell(id);
            ASSERT_NE(s, nullptr) << id;
            b->set_spell(s);
            // The label's lines are read from its layout, so a frame passes after each change of
            // spell.
            h_.frame();
            SCOPED_TRACE(s->get_name());
            ASSERT_EQ(name->get_text(), s->get_name());
            std::string joined;
            for (const TextLine& line : name->layout().lines) {
                std::string text;
                for (const TextRun& run : line.runs) text += run.text;
                while (!text.empty() && text.back() == ' ') text.pop_back();
                while (!text.empty() && text.front() == ' ') text.erase(0, 1);
                ASSERT_FALSE(text.empty());
                // The trimmed lines are joined with one space and compared with the name. "Ice
                // Storm" broken after "Ice" gives the same text again, while a break inside the
                // second word would give "Ice Sto rm" and fail.
                joined += (joined.empty() ? "" : " ") + text;
                const float left = name->global_rect().x + line.x;
                // Within its own slot: beside a neighbour's name there is always a gap.
                EXPECT_GE(left, slot.x) << text;
                EXPECT_LE(left + line.width, slot.x + picture_width) << text;
            }
            EXPECT_EQ(joined, s->get_name()) << "a line break fell inside a word";
            // A name may not need more lines than the label can show, or its end would be cut off.
            EXPECT_LE(name->line_count(), name->visible_line_count());
            ++names;
        }
    }
    // Guards against an empty rule set, with which the loops above would check nothing and still
    // pass.
    EXPECT_GT(names, 20);
}

TEST_F(SpellButtonTest, DrawsNameCostPadlocksAndPicture) {
    struct Row {
        bool show_stats, locked, unlockable;
        bool cost_visible, lock_visible;
        const char* padlock;
    };
    // The cost badge depends on `show_stats` alone and the padlock on `locked` alone; `unlockable`
    // only chooses between the two padlock pictures. The last row sets it on an unlocked button,
    // where it must have no effect.
    const Row rows[] = {
        {false, false, false, false, false, nullptr},
        {true, false, false, true, false, nullptr},
        {true, true, false, true, true, "art-built/spell-lock.png"},
        {false, true, true, false, true, "art-built/spell-lock-unlockable.png"},
        {false, false, true, false, false, nullptr},
    };
    SpellButton* b = make("conjuration_3");
    const Spell* s = spell("conjuration_3");
    EXPECT_EQ(b->get_node_as<Label>("ui/vbox/label")->get_text(), s->get_name());
    EXPECT_EQ(b->get_node_as<Label>("ui/cost/mp_label")->get_text(), std::to_string(s->get_cost()));
    EXPECT_EQ(b->texture_button()->get_texture_normal(),
              Global::get_spell_texture("conjuration_3"));
    EXPECT_EQ(b->get_node_as<TextureRect>("ui/vbox/texture_button/glow_texture")->get_texture(),
              Global::get_spell_texture("conjuration_3"));
    for (const Row& row : rows) {
        b->show_stats = row.show_stats;
        b->locked = row.locked;
        b->unlockable = row.unlockable;
        // The three fields are plain data, so nothing changes on screen until redraw() reads them.
        b->redraw();
        EXPECT_EQ(b->get_node_as<Control>("ui/cost")->is_visible(), row.cost_visible);
        EXPECT_EQ(b->get_node_as<Control>("ui/unlock")->is_visible(), row.lock_visible);
        // Rows without a padlock skip the picture, because the texture of a hidden node says
        // nothing.
        if (row.padlock) {
            EXPECT_EQ(b->get_node_as<TextureRect>("ui/unlock/padlock")->get_texture(),
                      Resources::texture(row.padlock));
        }
    }
    EXPECT_GE(b->texture_button()->get_size().x, 72.f) << "a touch target for a phone";
    EXPECT_GE(b->texture_button()->get_size().y, 72.f);
    EXPECT_TRUE(layout_errors().empty());
}

// Both conditions are needed. The button starts with tricks_3, so giving it tricks_3 again plays
// nothing despite the flag, and a real change to tricks_1 plays nothing without it.
TEST_F(SpellButtonTest, AppearPlaysOnlyForAChangedSpellWithAppearAnim) {
    struct Row {
        bool appear_anim;
        const char* next;
        bool plays;
    };
    const Row rows[] = {
        {true, "tricks_1", true}, {true, "tricks_3", false}, {false, "tricks_1", false}};
    for (const Row& row : rows) {
        SpellButton* b = make("tricks_3");
        AnimationPlayer* player = b->animation_player();
        // Ends whatever might still be running, so that a playing animation below can only come
        // from set_spell().
        player->stop();
        b->appear_anim = row.appear_anim;
        b->set_spell(spell(row.next));
        EXPECT_EQ(player->is_playing() && player->current_animation() == "appear", row.plays)
            << row.appear_anim << " " << row.next;
        b->queue_free();
        h_.frame();
    }
}

TEST_F(SpellButtonTest, EnteringTheScreenPlaysAppearWhenAsked) {
    std::vector<std::unique_ptr<SpellButton>> made =
        global_.make_spell_buttons({"tricks_1", "tricks_2"}, false, true);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(made[0]->has_elements()) << "not on screen yet: the redraw waits";
    SpellButton* b = h_.root().add(std::move(made[0]));
    // Checked without a frame in between: joining the tree must itself start the animation.
    EXPECT_EQ(b->animation_player()->current_animation(), "appear");
    EXPECT_TRUE(b->animation_player()->is_playing());
}

TEST_F(SpellButtonTest, FlashAndCounteredPlayTheirAnimations) {
    SpellButton* b = make("bloodlust_3");
    b->flash();
    EXPECT_EQ(b->animation_player()->current_animation(), "glow");
    h_.advance_ms(2000);
    b->countered();
    EXPECT_EQ(b->animation_player()->current_animation(), "countered");
    // By now the animation is over, so the mark seen below is a lasting state and not one of its
    // passing frames.
    h_.advance_ms(2000);
    auto* mark = b->get_node_as<Control>("ui/vbox/texture_button/counter_mark");
    EXPECT_TRUE(mark->is_visible_in_tree()) << "a countered spell stays visibly broken";
    // A different spell is given, and this alone has to clear the mark, since nothing else resets
    // it here.
    b->set_spell(spell("bloodlust_4"));
    EXPECT_FALSE(mark->is_visible()) << "a new spell is whole again";
}

}  // namespace
}  // namespace duel
